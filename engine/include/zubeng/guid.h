// Identifiers of transformation rules, resource scripts and script-run keys.
// Words in order: this node's number plus one, the time in seconds, a random
// number plus one, and a per-process counter.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "zub/zubguid.h"

extern "C" {

// The counter of the next identifier; 1 after initialisation.
extern uint32_t g_nGuidCounter;

// Sets the counter to 1; 0.
uint32_t ZUBENG_InitializeGuidSubSystem(void);
// Fills a new identifier: 0, 1006 for a null argument, 1013 when the
// identifier mutex cannot be taken.
uint32_t ZUBENG_CreateGuid(_XZUBGUID* id);
// Sets all 16 bytes to 0: 0, or 1006 for a null argument.
uint32_t ZUBENG_ClearGuid(_XZUBGUID* id);
// 1 when both identifiers are valid and equal, else 0.
int ZUBENG_CompareGuid(const _XZUBGUID* a, const _XZUBGUID* b);
// Parses "xxxxxxxx:xxxxxxxx:xxxxxxxx:xxxxxxxx" (length 35): 1006 for a bad
// argument or form, leaving id alone; otherwise the words are stored and the
// result is 0, or 1000 when a word is 0.
uint32_t ZUBENG_StringToGuid(_XZUBGUID* id, const char* text, size_t length);
}
