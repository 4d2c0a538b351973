// Resources: a resource's online and offline through the cluster services, and resource queries.
// The engine's resource queries: copies of what the status engine caches.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <list>
#include <new>

#include "../ipc/dualname.h"
#include "cluster/takeover.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/resources.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

namespace {

// Unknown goes with busy: an asker that knows only the busy bit waits.
constexpr uint32_t kUnknown = ZUB_RESDATA_UNKNOWN | ZUB_RESDATA_BUSY;

// The record's place as this cluster's services show it now; false when
// they cannot tell. A change under way reads busy.
bool PlaceLive(_XZUBRESOURCEDATA* d, const char* own) {
  const int state = ZUBENG_LiveResourceState(d->xResource.szName);
  if (state < 0) return false;
  if (ZubEng::IsChangingState(state) || ZubEng::MayRestartHere(d->xResource.szName, state)) {
    d->dwState |= ZUB_RESDATA_BUSY;
  } else if (state == VEK_STATE_RUNNING) {
    d->xResource.dwFlags &= ~ZUB_RESOURCE_SECONDARY;
    snprintf(d->szLocation, sizeof d->szLocation, "%s", own);
  } else {
    d->xResource.dwFlags |= ZUB_RESOURCE_SECONDARY;
    if (zub::SameName(d->szLocation, own)) d->szLocation[0] = '\0';
  }
  return true;
}

// What a peer asks through the object manager is where the resource runs
// now: this cluster's part of each answer comes from its cluster services,
// not from the cache (a lost record, a lagging refresh). A resource whose
// place the services cannot give (or every one, while this daemon is no
// member) is named unknown rather than answered from the cache; for the
// whole list, a resource the services have and the cache not yet is added
// with its live place unless it is offline. The cache's other fields stay
// as they are. A resource this engine itself is onlining or offlining
// (its busy flag) is changing whatever its services show: a peer that took
// it for unknown would owe this cluster the offline and start its own copy
// beside the one starting here.
void OverlayLive(_XZUBRESOURCEDATA* data, bool all) {
  const bool member = g_bMember.load() != 0;
  CDsmlString own = g_strClusterName;
  const char* name = own.GetString() ? own.GetString() : "";
  _XZUBRESOURCEDATA* last = nullptr;
  for (_XZUBRESOURCEDATA* d = data; d; d = d->pNext) {
    last = d;
    if (member && PlaceLive(d, name)) continue;
    bool busy = false;
    if (member && g_cxStatus.CheckBusyFlag(d->xResource.szName, busy) == ERR_SUCCESS && busy)
      d->dwState |= ZUB_RESDATA_BUSY;
    else
      d->dwState |= kUnknown;
  }
  if (!all || !member || !last) return;
  std::list<XZUBRESOURCENAME> names;
  if (ZUBENG_GetResourceNames(&names, false) != ERR_SUCCESS) return;
  for (const XZUBRESOURCENAME& n : names) {
    bool cached = false;
    for (const _XZUBRESOURCEDATA* d = data; d && !cached; d = d->pNext)
      cached = zub::SameName(d->xResource.szName, n.szName);
    if (cached) continue;
    _XZUBRESOURCEDATA* added = ZUBLIB_AllocResourceData();
    if (!added) throw std::bad_alloc();
    snprintf(added->xResource.szName, sizeof added->xResource.szName, "%s", n.szName);
    added->xResource.dwFlags = ZUB_RESOURCE_SECONDARY;
    if (!PlaceLive(added, name)) added->dwState |= kUnknown;
    // One that is offline here reads so without a record. The others go as
    // group resources, which the object manager serves the statuses of: a
    // copy running here must not read as offline to the peers.
    if ((added->xResource.dwFlags & ZUB_RESOURCE_SECONDARY) && !(added->dwState & ZUB_RESDATA_BUSY)) {
      ZUBLIB_FreeResourceData(added, 1);
      continue;
    }
    added->xResource.dwFlags |= ZUB_RESOURCE_ENABLED;
    last->pNext = added;
    last = added;
  }
}

}  // namespace

// Message 2: the resource named in the record, or every cached resource
// for an empty name, placed as this cluster's services show it now.
extern "C" uint32_t ZUBENG_GetResourceData(_XZUBRESOURCEDATA* data) {
  // The record comes from a client as it sent it: its name is a name only
  // up to the end of its field.
  if (data && data->qwSize == sizeof *data) data->xResource.szName[sizeof data->xResource.szName - 1] = '\0';
  try {
    const bool all = data && data->qwSize == sizeof *data && data->xResource.szName[0] == '\0';
    uint32_t rc = g_cxStatus.GetResourceData(data);
    if (rc == ERR_SUCCESS) OverlayLive(data, all);
    // Peers read it in the flags, to settle owed offlines that cross.
    for (_XZUBRESOURCEDATA* d = rc == ERR_SUCCESS ? data : nullptr; d; d = d->pNext)
      if (ZUBENG_HoldsOwedOffline(d->xResource.szName)) d->dwState |= ZUB_RESDATA_OWED;
    return rc;
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(140.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}
ZUBENG_ALSO_ZUBSDK(GetResourceData, uint32_t, (_XZUBRESOURCEDATA*));
