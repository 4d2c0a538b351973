// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// Loading the control-file library by a given name, so that tests can load
// stand-ins; ZUBENG_StartVfs passes "libzubvfs.so".
#pragma once

#include <cstdint>

namespace ZubEng {
uint32_t StartVfsLibrary(const char* library);
}
