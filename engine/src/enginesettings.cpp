/*
 * Answers a setting lookup first from a per-process table of overrides, then from a fixed list of
 * built-in defaults for the work queue's keys, and with an empty string for any other key.
 * SetSetting adds, replaces or removes overrides under the same mutex that GetSetting takes, so a
 * removed key falls back to its default at the next lookup.
 */
#include "enginesettings.h"

#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Default {
  const char* key;
  const char* value;
};

// The work queue's keys with their built-in defaults.
const Default kDefaults[] = {
    {"initialNormalThreads", "3"},   {"minimumPriorityThreads", "2"},
    {"maximumPriorityThreads", "20"}, {"initialPriorityThreads", "2"},
    {"idlePriorityThreshold", "3"},
};

std::mutex g_settingsMutex;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> overrides;
  return overrides;
}

}  // namespace

std::string ZubEng::GetSetting(const char* key) {
  if (!key) return std::string();
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    auto& overrides = Overrides();
    if (!overrides.empty()) {
      auto it = overrides.find(key);
      if (it != overrides.end()) return it->second;
    }
  }
  // The defaults never change, so they are searched after the lock is released.
  for (const Default& d : kDefaults) {
    if (std::strcmp(d.key, key) == 0) return d.value;
  }
  return std::string();
}

void ZubEng::SetSetting(const char* key, const char* value) {
  if (!key) return;
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  if (value) {
    Overrides()[key] = value;
  } else {
    Overrides().erase(key);
  }
}
