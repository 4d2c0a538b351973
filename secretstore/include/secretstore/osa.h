/* OS abstraction layer: the small set of operating-system services that the
 * crypto services shim and the crypto configuration functions rely on, with
 * C linkage. Unless said otherwise a function returns 0 for success. */
#ifndef SECRETSTORE_OSA_H
#define SECRETSTORE_OSA_H

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- module and contexts ---- */

typedef struct OSA_CONTEXT {
  uint64_t marker; /* OSA_CONTEXT_MARKER */
  uint32_t id;
} OSA_CONTEXT;
#define OSA_CONTEXT_MARKER 0x11111111u

int32_t OSA_Initialize(void* handleAddress);
int32_t OSA_Deinitialize(void* handleAddress); /* -2 when not initialised */
uint64_t OSA_GetModuleHandle(void* p);         /* the handle when p is null, else 0 */
int32_t OSA_CreateContext(uint32_t id, OSA_CONTEXT** out);
int32_t OSA_DestroyContext(OSA_CONTEXT* context);
int32_t OSA_DisableShutDownEvents(uint32_t flags);
int32_t OSA_Delay(void);
int32_t OSA_WriteAlertMessage(int32_t a, int32_t b, int32_t c, const char* text);
char* OSA_Get_TOLQ_SystemPath(void);
char* OSA_Get_TOLQ_UserPath(void);

/* ---- synchronisation and threads ---- */

typedef pthread_mutex_t OSA_MUTEX;
int32_t OSA_mutex_init(OSA_MUTEX* m); /* an error-checking mutex */
int32_t OSA_mutex_lock(OSA_MUTEX* m);
int32_t OSA_mutex_trylock(OSA_MUTEX* m);
int32_t OSA_mutex_unlock(OSA_MUTEX* m);
int32_t OSA_mutex_destroy(OSA_MUTEX* m);

/* Atomically stores *value into *flag; returns the old content. A flag is
 * free while it holds 1. */
int32_t OSA_test_and_set(volatile int32_t* flag, const int32_t* value, int32_t ignored);
int32_t OSA_clear_set(volatile int32_t* flag);
int32_t OSA_YieldExecution(int32_t n); /* yields when n is 2 */

typedef struct OSA_SemaphoreBody* OSA_SEMAPHORE;
int32_t OSA_AllocSemaphore(int32_t ignored, int32_t a, int32_t b, int32_t initial,
                           OSA_SEMAPHORE* out);
/* Destroys the semaphore, frees it and clears *s. */
int32_t OSA_FreeSemaphore(OSA_SEMAPHORE* s);
int32_t OSA_PostSemaphore(OSA_SEMAPHORE s);
/* -1 waits without limit; otherwise at most `milliseconds`; ETIMEDOUT then. */
int32_t OSA_WaitOnSemaphore(OSA_SEMAPHORE s, int32_t milliseconds);
int32_t OSA_WaitForeverOnSemaphore(OSA_SEMAPHORE s);
int32_t OSA_QuerySemaphore(OSA_SEMAPHORE s, int32_t* count);

/* Reader/writer lock whose exclusive part may be released by a thread other
 * than the one that took it (the last reader out). */
typedef struct OSA_RWLOCK {
  pthread_mutex_t exclusiveMutex; /* with exclusiveCond and exclusiveHeld: a */
  pthread_cond_t exclusiveCond;   /* semaphore with one permit */
  int32_t exclusiveHeld;
  pthread_mutex_t guard;
  int32_t readers;
  int32_t writerHeld;
} OSA_RWLOCK;
int32_t OSA_rw_init(OSA_RWLOCK* l);
int32_t OSA_rw_destroy(OSA_RWLOCK* l);
int32_t OSA_rw_rdlock(OSA_RWLOCK* l);
int32_t OSA_rw_wrlock(OSA_RWLOCK* l);
int32_t OSA_rw_unlock(OSA_RWLOCK* l);
int32_t OSA_rw_wr2rdlock(OSA_RWLOCK* l);

int32_t OSA_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                           void* (*start)(void*), void* arg);
int32_t OSA_pthread_join(pthread_t thread, void** result);
void OSA_pthread_exit(void* result);
pthread_t OSA_pthread_self(void);
int32_t OSA_pthread_equal(pthread_t a, pthread_t b);
int32_t OSA_pthread_kill(pthread_t thread, int32_t signal);

/* ---- time and random data ---- */

unsigned long OSA_GetTODULong(void* ignored);
/* *seconds: whole seconds since the epoch; *second: ten times that. */
uint32_t OSA_GetSecMsec(uint32_t* seconds, uint32_t* second);
/* Bytes from the kernel's CSPRNG; -1 when it cannot give them (the buffer is
 * then cleared). A null buffer or size 0 does nothing. */
int32_t OSA_GetRandom(void* buffer, uint32_t size);

/* ---- byte strings ---- */

void* OSA_memchr(const void* data, int32_t c, size_t n);
int32_t OSA_memcmp(const void* a, const void* b, size_t n);
void* OSA_memmove(void* destination, const void* source, size_t n);
void* OSA_memcpy(void* destination, const void* source, size_t n);
void* OSA_memset(void* destination, int32_t c, size_t n);
uint32_t OSA_UnicodeSize(const uint16_t* text);   /* bytes with the terminator */
uint32_t OSA_UnicodeLength(const uint16_t* text); /* units without it */

/* ---- files ---- */

#define OSA_PATH_MAX 256
#define OSA_FILE_READONLY 0x01 /* shared lock; else read-write, exclusive lock */
#define OSA_FILE_CREATE 0x40   /* create (mode 0644) and truncate */

typedef struct OSA_FILE {
  char path[OSA_PATH_MAX];
  int fd;
} OSA_FILE;

/* Copies path to out (capacity `length`, terminated); -1 when it does not
 * fit, out then holds as much as fits. */
int32_t OSA_ExpandPath(const char* path, char* out, uint32_t length);
int32_t OSA_OpenFile(const char* path, uint32_t flags, OSA_FILE* file);
int32_t OSA_CreateFile(const char* path, uint32_t flags, OSA_FILE* file);
int32_t OSA_CloseFile(OSA_FILE* file);
int32_t OSA_ReadBytes(OSA_FILE* file, uint32_t offset, void* buffer, uint32_t size,
                      uint32_t* count);
int32_t OSA_WriteBytes(OSA_FILE* file, uint32_t offset, const void* data, uint32_t length,
                       uint32_t* count);
int32_t OSA_FileExist(const char* path); /* 0 when it opens read-only, else -1 */
int32_t OSA_GetFileSize(const char* path, uint32_t* size);
/* Reads the whole file into a new buffer that the caller frees with free(). */
int32_t OSA_ReadFile(const char* path, void** data, uint32_t* size);
/* Replaces the file: writes a temporary file beside it and renames it. */
int32_t OSA_WriteFile(const char* path, const void* data, uint32_t length);
int32_t OSA_CopyFile(const char* destination, const char* source); /* -17: no buffer */
int32_t OSA_Mkdir(const char* path);                               /* mode 0700 */
int32_t OSA_DeleteFile(const char* path);
/* Runs the configuration's "MkUserDir" command; its status, the errno of a
 * configuration file that does not open, or 2 when the key is missing. */
int32_t OSA_MkUserdir(void* ignored);

/* ---- trace log ---- */

extern int32_t OSA_SyslogInitialized;
extern int32_t OSA_TraceEnabled;
extern const char* OSA_TraceIdent;
extern char OSA_TraceFileName[128];
extern OSA_MUTEX OSA_LogMutex;

int32_t OSA_openlog(const char* ident, int32_t a, int32_t b);
int32_t OSA_closelog(void);
int32_t OSA_syslog(int32_t ignored, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif

#endif
