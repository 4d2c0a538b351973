/* Process utilities of the base library: the settings-file reader, the
 * daemon's pid file and running check, temporary files, identifier text, the
 * start-up and privilege hooks and the shared pseudo-random generator.
 *
 * Every fixed path lies under the installation root (zub/zubroot.h):
 *   settings file  /etc/opt/tarvex/zub/zubsettings.xml
 *   pid file       /var/run/zubd.pid
 *   temporary      /tmp/.zubd_<name>-XXXXXX */
#ifndef ZUB_ZUBPROC_H
#define ZUB_ZUBPROC_H

#include <stddef.h>
#include <stdint.h>

/* The shared identifier record (four unsigned 32-bit words, 16 bytes) is
 * declared with the shared records; these functions only need its name. */
struct _XZUBGUID;

#define ZUBLIB_SETTINGS_FILE "/etc/opt/tarvex/zub/zubsettings.xml"
#define ZUBLIB_PID_FILE "/var/run/zubd.pid"
/* The buffer handed to ZUBLIB_CreateTempFile must hold this many bytes. */
#define ZUBLIB_TEMP_PATH_MAX 4097
/* Room for the text form of an identifier and its NUL. */
#define ZUBLIB_GUID_STRING_SIZE 36

#ifdef __cplusplus
extern "C" {
#endif

/* Reseeds the random generator from the clock; 0. */
uint32_t ZUBLIB_Init(void);
/* Nothing to release; 0. */
uint32_t ZUBLIB_Deinit(void);
/* Hooks for dropping group and user privileges: they do nothing and return 1
 * (success). */
int ZUBLIB_DownGroup(void);
int ZUBLIB_DownUser(void);

/* One value of the settings file. 0 with *value a heap copy of the key's text
 * (free it); 1006 for a NULL argument, 1023 for an empty file or a missing
 * key, 1007 when memory runs out, or the translated errno of the file access
 * (1008 for a missing file). */
uint32_t ZUBLIB_GetStringSetting(const char* key, char** value);
/* The key's text as a decimal number (strtoul / strtol, base 10): status as
 * above, and 1023 for an empty value; *value is left alone on failure. */
uint32_t ZUBLIB_GetUInt32Setting(const char* key, uint32_t* value);
uint32_t ZUBLIB_GetLongSetting(const char* key, long* value);

/* Writes the daemon's pid in decimal (mode 0444, no line end): 0 or the raw
 * errno of the failing open or write. */
int ZUBLIB_CreatePidFile(void);
/* Unlinks the pid file: 0 or -1. */
int ZUBLIB_RemovePidFile(void);
/* The pid of the running daemon, or -1 (no pid file, an unreadable or invalid
 * one, or a process that is not the daemon). */
int ZUBLIB_CheckRunning(void);

/* Creates and opens "<root>/tmp/.zubd_<name>-XXXXXX" (mode 0600). On success
 * writes the full path back into name, which must hold ZUBLIB_TEMP_PATH_MAX
 * bytes, and returns the open descriptor; -1 on failure, name unchanged. */
int ZUBLIB_CreateTempFile(char* name);

/* Non-zero when guid is not NULL and all four words are non-zero. */
int ZUBLIB_IsGuidValid(const struct _XZUBGUID* guid);
/* "%08x:%08x:%08x:%08x" into buffer: 0; 1006 for a NULL buffer or guid, 1009
 * when size is 35 or less. */
uint32_t ZUBLIB_GuidToString(char* buffer, size_t size, const struct _XZUBGUID* guid);

#ifdef __cplusplus
}

/* The shared pseudo-random generator (a subtractive generator of 55 words).
 * It is seeded with 161803398 when the library is loaded, so a process that
 * never reseeds draws a fixed sequence. It takes no lock: callers serialise
 * their draws. */
uint32_t ZUBLIB_InitRNG();    /* reseeds from time(NULL); 0 */
uint32_t ZUBLIB_DeinitRNG();  /* 0 */
/* The next value modulo n (0 for n == 0). */
unsigned int ZUBLIB_Random(unsigned int n);
/* The next value modulo 0xFFFFFFFF. */
unsigned int ZUBLIB_Random();

/* The generator's state, process-wide. */
class CZubRng {
 public:
  void Seed(uint32_t seed);
  uint32_t Next();

  uint32_t m_auWords[55];
  uint32_t m_uNext;
  uint32_t m_uNextPrime;
};
extern CZubRng g_cxRng;

/* The steps of the system's pid files and other small files, whoever owns
 * the file. */
namespace zub {
/* Writes this process's pid in decimal, with no line end: 0, or the errno of
 * the failed write (EIO for a short one). */
int WritePid(int fd);
/* Reads fd into buf until its end or `size` bytes, going on after an
 * interruption: the count read (`size`: the file may hold more). */
size_t ReadUpTo(int fd, void* buf, size_t size);
/* Writes all `size` bytes, going on after an interruption and a short write:
 * false with errno set (EIO for a write that took nothing) on failure. */
bool WriteAll(int fd, const void* data, size_t size);
}  // namespace zub
#endif

#endif
