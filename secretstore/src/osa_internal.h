// State the OS layer shares with the crypto configuration functions.
#pragma once

#include <mutex>
#include <string>

#include "secretstore/osa.h"

namespace osa {
// The product's system and per-user directories (filled by the
// configuration functions, handed out by OSA_Get_TOLQ_*Path).
extern char g_szSystemPath[OSA_PATH_MAX];
extern char g_szUserPath[OSA_PATH_MAX];
// Guards the two paths and their loaded flag.
extern std::mutex g_xDirectoryMutex;

// The configuration file, resolved under the installation root.
std::string ConfigFilePath();
// A fixed system path resolved under the installation root ("" when it does
// not fit).
std::string RootPath(const char* path);
}  // namespace osa
