// Settings: the engine's settings, their defaults, and where they are read from and written to.
// The settings map with its built-in defaults.
#include "zubeng/settings.h"

#include <cstdlib>
#include <new>

#include "settings/settingsdefaults.h"
#include "zub/zublog.h"

const XZUBSETTINGDEFAULT g_axZubSettingDefaults[ZUB_SETTINGS_COUNT] = {
    {"initialNormalThreads", "3"},     {"minimumPriorityThreads", "2"},
    {"maximumPriorityThreads", "20"},  {"initialPriorityThreads", "2"},
    {"idlePriorityThreshold", "3"},    {"scanForNewDevicesDelay", "5"},
    {"adminGroupName", "zubgroup"},    {"cimConnectTimeout", "15"},
    {"cimSendTimeout", "15"},          {"cimReceiveTimeout", "15"},
    {"ipcResponseTimeout", "45"},      {"resourceOnlineTimeout", "300"},
    {"resourceOfflineTimeout", "300"}, {"authorizationCacheTTL", "300"},
    // Peers: the CA file that HTTPS certificates are verified against (empty:
    // $CIMXML_CA_FILE, else the system's trust store), and whether
    // credentials may go to a peer over plain HTTP (1) or not (0).
    {"cimCaFile", ""},                 {"cimAllowPlainHttp", "0"},
};

CZubSettings g_cxSettings;

namespace {
// Holds the map's mutex for one scope.
class CMapLock {
 public:
  explicit CMapLock(pthread_mutex_t* mutex) : m_pMutex(mutex) { pthread_mutex_lock(m_pMutex); }
  ~CMapLock() { pthread_mutex_unlock(m_pMutex); }
  CMapLock(const CMapLock&) = delete;
  CMapLock& operator=(const CMapLock&) = delete;

 private:
  pthread_mutex_t* m_pMutex;
};
}  // namespace

CZubSettings::CZubSettings() : m_pMap(static_cast<SettingsMap*>(std::malloc(sizeof(SettingsMap)))) {
  if (!m_pMap) throw std::bad_alloc();
  new (m_pMap) SettingsMap();
  Init();
}

// The mutex is never destroyed: a thread that still asks for a value while
// the library unloads finds an empty map instead of a destroyed lock.
CZubSettings::~CZubSettings() {
  CMapLock lock(&m_hMutex);
  m_pMap->~SettingsMap();
  std::free(m_pMap);
  m_pMap = nullptr;
}

void CZubSettings::Init() {
  CMapLock lock(&m_hMutex);
  if (!m_pMap) return;
  for (const XZUBSETTINGDEFAULT& d : g_axZubSettingDefaults) (*m_pMap)[d.key] = d.value;
}

void CZubSettings::Deinit() {
  CMapLock lock(&m_hMutex);
  if (m_pMap) m_pMap->clear();
}

void CZubSettings::SetStringSetting(const char* key, const char* value) {
  if (!key) return;
  CMapLock lock(&m_hMutex);
  if (m_pMap) (*m_pMap)[key] = value ? value : "";
}

const char* CZubSettings::GetStringSetting(const char* key) const {
  if (!key) return "";
  CMapLock lock(&m_hMutex);
  if (!m_pMap) return "";
  // Nodes of a map never move, so the text stays where it is until its value
  // is replaced.
  return (*m_pMap)[key].c_str();
}

unsigned CZubSettings::GetUInt32Setting(const char* key) const {
  return static_cast<unsigned>(std::strtoul(GetStringSetting(key), nullptr, 10));
}

unsigned CZubSettings::GetSecondsSetting(const char* key, unsigned fallback) const {
  std::string text = GetStringSetting(key);
  size_t first = text.find_first_not_of(" \t\r\n");
  size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return fallback;
  text = text.substr(first, last - first + 1);
  if (text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10) return fallback;
  unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
  return value == 0 || value > 0xFFFFFFFFull ? fallback : static_cast<unsigned>(value);
}

void CZubSettings::Dump(void*) const {
  CMapLock lock(&m_hMutex);
  if (!m_pMap) return;
  for (const auto& entry : *m_pMap)
    ZUBLIB_Log(LOG_INFO, "Settings(376.r862): %s: %s\n", entry.first.c_str(), entry.second.c_str());
}
