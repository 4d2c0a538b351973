// How the engine's services read their settings.
//
// The settings object of the engine is not part of the library yet; until it
// is, the keys below answer their built-in defaults. Each call reads the value
// anew, so a value changed while the daemon runs is seen at the next use.
#pragma once

#include <string>

namespace ZubEng {

// The text of a setting; "" for a key without value.
std::string GetSetting(const char* key);

// Replaces the value of a key for this process; null restores the default.
void SetSetting(const char* key, const char* value);

}  // namespace ZubEng
