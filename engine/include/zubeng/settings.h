// The engine's settings: name/value texts with built-in defaults, overridden
// by the cluster object's "vEKZUBSettings" value and written to the settings
// file "/etc/opt/tarvex/zub/zubsettings.xml" for the other programs.
#pragma once

#include <pthread.h>

#include <map>
#include <string>

#include "zubeng/polymorph.h"

// Where the settings file lies (under the installation root).
#define ZUBENG_SETTINGS_FILE "/etc/opt/tarvex/zub/zubsettings.xml"

// The wait for a resource's online or offline, in seconds, when
// "resourceOnlineTimeout" or "resourceOfflineTimeout" holds no usable value.
#define ZUBENG_RESOURCE_TIMEOUT_DEFAULT 300u

class CZubSettings : public CPolymorph {
 public:
  // Keys ordered byte by byte, as the file lists them.
  using SettingsMap = std::map<std::string, std::string>;

  // Allocates the map (std::bad_alloc when memory is short) and sets the
  // defaults.
  CZubSettings();
  ~CZubSettings() override;
  CZubSettings(const CZubSettings&) = delete;
  CZubSettings& operator=(const CZubSettings&) = delete;

  const char* Name() const override { return "CZubSettings"; }
  // Logs every entry at LOG_INFO.
  void Dump(void* context) const override;

  // Every key of the table back to its default; other keys stay.
  void Init();
  // Reads the cluster object's settings (waiting while the directory is not
  // ready), then writes the settings file: 0, or the read's status code.
  int ReadConfig();
  // Writes the settings file from the map. A failure is logged and leaves the
  // previous file in place.
  void DumpToFile();
  // The value's text, owned by the map (valid until the value changes). An
  // unknown key is added with the empty value and gives "".
  const char* GetStringSetting(const char* key) const;
  // The value read with strtoul in base 10 (0 for text that is no number).
  unsigned GetUInt32Setting(const char* key) const;
  // A time-out in whole seconds: the value when it is a positive decimal
  // number, else `fallback` (so "0", "-5" or "abc" never mean "wait for
  // ever").
  unsigned GetSecondsSetting(const char* key, unsigned fallback) const;
  // Removes every entry.
  void Deinit();

  // Sets one value (the directory's values; tests).
  void SetStringSetting(const char* key, const char* value);

 private:
  // The whole settings document, as DumpToFile writes it.
  std::string BuildDocument() const;

  SettingsMap* m_pMap;
  // Guards the map's shape: a look-up of an unknown key adds it, and that may
  // happen on any thread.
  mutable pthread_mutex_t m_hMutex = PTHREAD_MUTEX_INITIALIZER;
};

// The engine's single settings object.
extern CZubSettings g_cxSettings;
