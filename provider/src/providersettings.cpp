/*
 * Fills the global privilege-cache lifetime during static initialization; a nonzero return from
 * the settings lookup keeps 300 seconds.
 */
#include "providersettings.h"

#include "zub/zubproc.h"

CProviderSettings g_cxProviderSettings;

CProviderSettings::CProviderSettings() : m_dwAuthorizationCacheTTL(300) {
  uint32_t ttl = 0;
  if (ZUBLIB_GetUInt32Setting("authorizationCacheTTL", &ttl) == 0) m_dwAuthorizationCacheTTL = ttl;
}

CProviderSettings::~CProviderSettings() { m_dwAuthorizationCacheTTL = 0; }
