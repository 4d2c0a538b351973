// The CIM client library's start-up and shut-down hooks, until that library
// is part of the build.
#pragma once

#include <cstdint>

extern "C" {
uint32_t ZUBCIM_Init(void);
uint32_t ZUBCIM_Deinit(void);
}
