// Cluster: registration with the cluster services, this node's membership, and their events.
// The list of the cluster's resources from the cluster services.
#include <string.h>

#include <exception>
#include <string>
#include <vector>

#include "clusterservices.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/vekhandle.h"

namespace {

// Appends to `names` without clearing it; an allocation failure partway through the copy leaves
// the elements pushed so far.
uint32_t List(std::list<XZUBRESOURCENAME>* names, bool withRevisions) {
  ZubClu::IServices& services = ZubClu::Services();
  // The refresh status is only logged: a failed refresh does not stop the listing.
  int status = services.RefreshConfiguration();
  if (g_nLogLevel > 0) ZUBLIB_Log(LOG_DEBUG, "Resource(931.r862): VEK config daemon forced update (%d)", status);

  uint32_t count = 0;
  _VEK_RETURN rc = services.NumberResources(&count);
  if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, "Resource(968.r862):");
  std::vector<VEK_RESOURCE> records;
  std::vector<VEK_RESOURCE*> pointers;
  try {
    records.resize(count);
    pointers.resize(count);
  } catch (std::bad_alloc& e) {
    ZUB_CHECK("Resource(962.r862):", false);
    return ZUBENG_TranslateStdException(e, "Resource(963.r862):");
  }
  // ListResources fills caller-owned records through this pointer array.
  for (uint32_t i = 0; i < count; ++i) pointers[i] = &records[i];
  // A count of zero skips the call and returns success with nothing appended.
  if (count) {
    rc = services.ListResources(count, pointers.data());
    if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, "Resource(957.r862):");
  }
  try {
    for (const VEK_RESOURCE& r : records) {
      XZUBRESOURCENAME element;
      memset(&element, 0, sizeof element);
      // The element was zeroed and the copy stops one byte short, so a long name is truncated but
      // always terminated.
      strncpy(element.szName, r.name, sizeof element.szName - 1);
      if (withRevisions) {
        VEK_RESOURCE query;
        memset(&query, 0, sizeof query);
        memcpy(query.name, element.szName, sizeof element.szName);
        query.targetNode = -1;
        query.state = VEK_STATE_UNKNOWN;
        // A resource gone between the listing and the query has no revision
        // to report: it stays 0.
        if (services.Control(VEK_OP_QUERY, &query) == VEK_OK) element.dwRevision = query.revision;
      }
      names->push_back(element);
    }
  } catch (std::bad_alloc& e) {
    ZUB_CHECK("Resource(1006.r862):", false);
    return ZUBENG_TranslateStdException(e, "Resource(1007.r862):");
  }
  return ERR_SUCCESS;
}
}  // namespace

uint32_t ZUBENG_GetResourceNames(std::list<XZUBRESOURCENAME>* names, bool withRevisions) {
  // Rejected before any call to the services.
  if (!names) return ERR_INVALID_PARAMETER;
  uint32_t eErr;
  try {
    // Catches exceptions that List does not handle itself, such as those from the services' calls.
    eErr = List(names, withRevisions);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Resource(1007.r862):");
  }
  // Only records a failure; the code is returned unchanged.
  ZUB_CHECK("Resource(1016.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
