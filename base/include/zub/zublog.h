/* The one logging function of the system. Every module writes its lines
 * ("Unit(line.r862): text") through ZUBLIB_Log, which hands them to syslog;
 * tests install a hook to see each line and its priority instead. */
#ifndef ZUB_ZUBLOG_H
#define ZUB_ZUBLOG_H

#include <stdarg.h>
#include <syslog.h>

#ifdef __cplusplus
extern "C" {
#endif

void ZUBLIB_Log(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ZUBLIB_VLog(int priority, const char* format, va_list args);

/* A hook receives every formatted line; while one is installed the lines do
 * not go to syslog. NULL removes it. */
typedef void (*ZUBLIB_LogHook)(int priority, const char* line, void* context);
void ZUBLIB_SetLogHook(ZUBLIB_LogHook hook, void* context);

#ifdef __cplusplus
}
#endif

#endif
