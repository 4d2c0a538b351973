// Minimal resource list: the cluster services' list and revisions, without
// the configuration script that resource control runs first.
#include "pending_resourcenames.h"

#include <string.h>

#include <vector>

#include "zub/zuberror.h"
#include "zubeng/errors.h"
#include "zubeng/vekhandle.h"

uint32_t ZUBENG_GetResourceNames(std::list<XZUBRESOURCENAME>* names, bool withRevisions) {
  if (!names) return ERR_INVALID_PARAMETER;
  uint32_t count = 0;
  _VEK_RETURN rc = VEK_NumberResources(g_hVekLib, &count);
  if (rc != 0) return ZUBLIB_TranslateVekError(rc, "Resource(968.r862):");
  if (count == 0) return ERR_SUCCESS;
  std::vector<VEK_RESOURCE> records(count);
  std::vector<VEK_RESOURCE*> pointers(count);
  for (uint32_t i = 0; i < count; ++i) pointers[i] = &records[i];
  rc = VEK_ListResources(g_hVekLib, count, pointers.data());
  if (rc != 0) return ZUBLIB_TranslateVekError(rc, "Resource(957.r862):");
  for (const VEK_RESOURCE& r : records) {
    XZUBRESOURCENAME element;
    memset(&element, 0, sizeof element);
    strncpy(element.szName, r.name, sizeof element.szName - 1);
    if (withRevisions) {
      VEK_RESOURCE query;
      memset(&query, 0, sizeof query);
      memcpy(query.name, element.szName, sizeof element.szName);
      query.state = VEK_STATE_UNKNOWN;
      // A resource that went between the listing and the query has no
      // revision to report: it stays 0.
      if (VEK_ResourceControl(g_hVekLib, VEK_OP_QUERY, &query, 0) == 0) element.dwRevision = query.revision;
    }
    names->push_back(element);
  }
  return ERR_SUCCESS;
}
