// The provider's one setting: how long a privilege-cache entry lives.
#pragma once

#include <stdint.h>

class CProviderSettings {
 public:
  // 300 seconds unless the settings file's "authorizationCacheTTL" says
  // otherwise; read once, when the library is loaded.
  CProviderSettings();
  ~CProviderSettings();

  uint32_t m_dwAuthorizationCacheTTL;
};

extern CProviderSettings g_cxProviderSettings;
