// The engine's entry point and the calls around it: the daemon program runs
// ZUBENG_Main in its main thread for the whole life of the daemon.
#pragma once

#include <stdint.h>

extern "C" {

// Opens syslog, prepares the process (session, working directory, pid file,
// signal and terminate handlers), starts the engine's services in order, runs
// the status engine's timer loop until a shutdown is requested and stops the
// services in reverse. 0 after a shutdown; -5, -6 or -10 when preparing the
// process failed; otherwise the code of the start-up step that failed.
int32_t ZUBENG_Main(void);

// Sets the shutdown flag and logs; installed as the terminate handler.
void ZUBENG_TerminateHandler(void);

// The SDK layer's start and stop: nothing to do; 0.
uint32_t ZUBENG_InitSDK(void);
uint32_t ZUBENG_DeinitSDK(void);
}

// Installs ZUBENG_SignalHandler for SIGHUP, SIGTERM and SIGINT: 0, or the
// status code of the first sigaction that failed.
uint32_t ZUBENG_SetupSignalHandling();
// SIGINT and SIGTERM set the shutdown flag; every other signal is ignored.
void ZUBENG_SignalHandler(int signal);

// Loads the control-file library ("libzubvfs.so") and registers the control
// files: 0, or 1000 when the library, its registration function or the
// registration fails (a loaded library stays loaded for ZUBENG_StopVfs).
uint32_t ZUBENG_StartVfs();
// Unregisters the control files and unloads the library: 0, or 1000 without
// a loaded library or when unregistering fails.
uint32_t ZUBENG_StopVfs();

// The loaded control-file library; null while none is loaded.
extern void* g_hVfsLib;
