// Settings: the engine's settings, their defaults, and where they are read from and written to.
// Loading the settings from the cluster object at start-up.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/enginesleep.h"
#include "settings/settingsdefaults.h"
#include "core/shutdownflag.h"
#include "documents/common.h"
#include "directory/attrs.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"
#include "zub/zubxml.h"
#include "zubeng/registration.h"
#include "zubeng/directory.h"
#include "zubeng/settings.h"

namespace {

// The directory may still be starting when the daemon starts: it is asked
// again every 10 seconds for up to 300 seconds of waiting.
constexpr int kRetrySeconds = 10;
constexpr int kBudgetSeconds = 300;

// The text of `key` inside the zubSettings element of `document`, references
// resolved; false when either element is missing. Each look-up scans its own
// copy, because the scanner rewrites the content it reads.
bool FindSetting(const CDsmlString& document, const char* key, std::string* value) {
  // Stored like the engine's own documents, the element may come inside a
  // CDATA wrapper, whose text the scanner would not look into.
  const std::string unwrapped = ZubEng::UnwrapCdata(document.GetString(), document.GetLength());
  std::vector<char> text(unwrapped.begin(), unwrapped.end());
  if (text.empty()) return false;
  const char* last = text.data() + text.size() - 1;
  XXMLELEMENT root, entry;
  if (ZUBLIB_XML_GetTagElement("zubSettings", text.data(), last, &root) != 0) return false;
  if (root.nContentLength == 0) return false;
  if (ZUBLIB_XML_GetTagText(key, root.pszContentStart, root.pszContentEnd, &entry) != 0)
    return false;
  value->assign(entry.pszContentStart, static_cast<size_t>(entry.nContentLength));
  return true;
}

}  // namespace

int CZubSettings::ReadConfig() {
  CDsmlEntry entry;
  uint32_t rc;
  int budget = kBudgetSeconds;
  while ((rc = ZUBLIB_ReadEntry(g_strClusterDN.Get().GetString(), false, &entry)) ==
         ERR_DIRECTORY_READ) {
    if (budget <= 0 || ZubEng::IsShutdownRequested()) break;
    ZUBLIB_Log(LOG_INFO, "Settings(186.r862): Waiting for LDAP to initialize...");
    budget -= static_cast<int>(ZubEng::SleepSeconds(kRetrySeconds));
  }
  if (rc != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_CRIT, "Settings(192.r862): Could not read settings from LDAP.");
    return static_cast<int>(rc);
  }

  Init();
  try {
    CDsmlString document = entry.GetAttribute(ZubEng::AttrName(ZubEng::ATTR_SETTINGS)).GetStringValue();
    if (document.GetLength() != 0) {
      std::string value;
      for (const XZUBSETTINGDEFAULT& d : g_axZubSettingDefaults) {
        if (FindSetting(document, d.key, &value)) SetStringSetting(d.key, value.c_str());
      }
    }
  } catch (std::exception& e) {
    // Only memory can run short here; the defaults then stand.
    ZUBLIB_Log(LOG_ERR, "Settings(214.r862): Settings from LDAP not applied: %s", e.what());
  }
  DumpToFile();
  return ERR_SUCCESS;
}
