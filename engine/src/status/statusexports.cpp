// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The status engine's exported functions.
#include <exception>

#include "zub/zuberror.h"
#include "zubeng/errors.h"
#include "zubeng/status.h"

extern "C" {

uint32_t ZUBLIB_SetClusterInfo(const _XZUBCLUSTER* cluster) { return g_cxStatus.SetClusterInfo(cluster); }

uint32_t ZUBLIB_DisableAff(void) { return g_cxStatus.DisableAff(); }

uint32_t ZUBLIB_SetResourceInfo(const _XZUBRESOURCE* resource) {
  try {
    return g_cxStatus.SetResourceInfo(resource);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(1120.r862):");
  }
}

uint32_t ZUBLIB_GetRules(_XZUBRULE** rules) { return g_cxStatus.GetRules(rules); }

uint32_t ZUBLIB_GetMonitors(_XZUBMONITOR** monitors) { return g_cxStatus.GetMonitors(monitors); }
}
