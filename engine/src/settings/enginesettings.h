// Settings: the engine's settings, their defaults, and where they are read from and written to.
// How the engine's services read their settings.
//
// Values come from the settings object g_cxSettings; a test may override a
// key for the process. Each call reads the value anew.
#pragma once

#include <string>

namespace ZubEng {

// The text of a setting; "" for a key without value.
std::string GetSetting(const char* key);

// Overrides the value of a key for this process (tests); null removes the
// override.
void SetSetting(const char* key, const char* value);

}  // namespace ZubEng
