// Resources: a resource's online and offline through the cluster services, and resource queries.
// The pool resource that a virtual server belongs to, from the cluster
// services' pool records.
#include <string.h>
#include <strings.h>
#include <wchar.h>

#include <climits>

#include <exception>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/resources.h"
#include "zubeng/vekhandle.h"

namespace {
// The prefix of a pool's virtual server in its dotted distinguished name.
constexpr char kServerPrefix[] = ".CN=";
// Room for the virtual server's text in any multibyte encoding.
constexpr size_t kServerTextSize = VEK_NAME_SIZE * MB_LEN_MAX;

// The pool's virtual server as a multibyte string; false when a character
// has no multibyte form.
bool ServerText(const VEK_POOL& pool, char (&text)[kServerTextSize]) {
  wchar_t wide[VEK_NAME_SIZE];
  wmemcpy(wide, pool.serverDN, VEK_NAME_SIZE);
  wide[VEK_NAME_SIZE - 1] = L'\0';
  const wchar_t* from = wide;
  mbstate_t state;
  memset(&state, 0, sizeof state);
  size_t n = wcsrtombs(text, &from, sizeof text - 1, &state);
  if (n == static_cast<size_t>(-1) || from != nullptr) return false;
  text[n] = '\0';
  return true;
}

// `resource` holds more than 128 characters: any pool resource name fits.
uint32_t Find(const char* serverName, char* resource) {
  uint32_t count = 0;
  _VEK_RETURN rc = VEK_NumPools(g_hVekLib, &count);
  if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, "Resource(593.r862):");
  std::vector<VEK_POOL> pools;
  try {
    pools.resize(count);
  } catch (std::bad_alloc&) {
    ZUB_CHECK("Resource(587.r862):", false);
    return ERR_NO_MEMORY;
  }
  rc = VEK_WherePools(g_hVekLib, count, pools.data());
  if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, "Resource(580.r862):");
  const size_t nameLength = strlen(serverName);
  for (const VEK_POOL& pool : pools) {
    char text[kServerTextSize];
    if (!ServerText(pool, text) || strncmp(text, kServerPrefix, sizeof kServerPrefix - 1) != 0) continue;
    const char* server = text + sizeof kServerPrefix - 1;
    const char* end = strchr(server, '.');
    size_t length = end ? static_cast<size_t>(end - server) : strlen(server);
    if (length != nameLength || strncasecmp(server, serverName, length) != 0) continue;
    size_t copy = strnlen(pool.resourceName, sizeof pool.resourceName - 1);
    memcpy(resource, pool.resourceName, copy);
    resource[copy] = '\0';
    return ERR_SUCCESS;
  }
  return ERR_INVALID_OBJECT;
}
}  // namespace

extern "C" uint32_t ZUBLIB_FindResource(const char* serverName, int kind, char* resource, unsigned long size) {
  if (!serverName || !*serverName || kind != 0 || !resource || size <= ZUB_NAME_SIZE - 1)
    return ERR_INVALID_PARAMETER;
  uint32_t eErr;
  try {
    eErr = Find(serverName, resource);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Resource(595.r862):");
  }
  ZUB_CHECK("Resource(596.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
