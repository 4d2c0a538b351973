// Settings: the engine's settings, their defaults, and where they are read from and written to.
// The setting readers, with the overrides tests set for the process.
#include "settings/enginesettings.h"

#include <map>
#include <mutex>

#include "zubeng/settings.h"

namespace {

std::mutex g_overridesMutex;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> overrides;
  return overrides;
}

}  // namespace

std::string ZubEng::GetSetting(const char* key) {
  if (!key) return std::string();
  {
    std::lock_guard<std::mutex> lock(g_overridesMutex);
    auto& overrides = Overrides();
    if (!overrides.empty()) {
      auto it = overrides.find(key);
      if (it != overrides.end()) return it->second;
    }
  }
  return g_cxSettings.GetStringSetting(key);
}

void ZubEng::SetSetting(const char* key, const char* value) {
  if (!key) return;
  std::lock_guard<std::mutex> lock(g_overridesMutex);
  if (value) {
    Overrides()[key] = value;
  } else {
    Overrides().erase(key);
  }
}
