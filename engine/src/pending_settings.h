// The engine's settings object as start-up and shutdown use it, until the
// settings are read from the directory and written to the settings file.
#pragma once

#include <map>
#include <string>

#include "zubeng/polymorph.h"

class CZubSettings : public CPolymorph {
 public:
  CZubSettings();
  const char* Name() const override { return "CZubSettings"; }
  void Dump(void* context) const override;

  // Succeeds without reading the directory; the defaults stay.
  int ReadConfig();
  // Removes every entry.
  void Deinit();
  // The value's text, owned by the object; a key without a value is added
  // with the empty value.
  const char* GetStringSetting(const char* key) const;

 private:
  mutable std::map<std::string, std::string> m_xValues;
};

extern CZubSettings g_cxSettings;
