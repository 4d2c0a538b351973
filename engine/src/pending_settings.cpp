// Minimal settings: only the administrative group that start-up hands to the
// IPC server, at its built-in default; ReadConfig succeeds without reading
// the directory or writing the settings file. The real settings replace this
// file.
#include "pending_settings.h"

#include "zub/zublog.h"

CZubSettings g_cxSettings;

CZubSettings::CZubSettings() { m_xValues["adminGroupName"] = "zubgroup"; }

void CZubSettings::Dump(void*) const {
  for (const auto& entry : m_xValues)
    ZUBLIB_Log(LOG_INFO, "Settings(376.r862): %s: %s\n", entry.first.c_str(), entry.second.c_str());
}

int CZubSettings::ReadConfig() { return 0; }

void CZubSettings::Deinit() { m_xValues.clear(); }

const char* CZubSettings::GetStringSetting(const char* key) const {
  if (!key) return "";
  return m_xValues[key].c_str();
}
