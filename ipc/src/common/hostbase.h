// What the IPC libraries take from the host process's base library beyond
// the functions they call directly (ZUBLIB_Log, ZUBLIB_TranslateStdError,
// ZUBLIB_RootPath): the daemon's running check and the settings reader.
#pragma once

#include <stdint.h>

namespace zubipc {

// The pid of the running daemon, or -1 (ZUBLIB_CheckRunning).
int CheckRunning();

// One numeric value of the settings file (ZUBLIB_GetLongSetting): 0 with
// *value set, or a status code.
uint32_t GetLongSetting(const char* key, long* value);

}  // namespace zubipc
