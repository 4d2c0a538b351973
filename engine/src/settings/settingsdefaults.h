// Settings: the engine's settings, their defaults, and where they are read from and written to.
// The keys of the engine's settings with their built-in defaults.
#pragma once

struct XZUBSETTINGDEFAULT {
  const char* key;
  const char* value;
};

// In the order in which the defaults are set.
constexpr int ZUB_SETTINGS_COUNT = 16;
extern const XZUBSETTINGDEFAULT g_axZubSettingDefaults[ZUB_SETTINGS_COUNT];
