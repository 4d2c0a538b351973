// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The entry of every migration request: the checks, the "*" forms, and the
// queueing of one migration per resource.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <list>
#include <new>
#include <string>

#include "liveplace.h"
#include "failoverretry.h"
#include "migratework.h"
#include "resolve.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"
#include "zubeng/workqueue.h"

namespace {

// Heap copy of a request, released at the end of its scope.
struct CRequestCopy {
  _XZUBMIGRATEDATA* data = ZUBLIB_AllocMigrateData();
  ~CRequestCopy() {
    if (data) ZUBLIB_FreeMigrateData(data);
  }
};

// Requests come from other processes: every field ends within its bytes.
void Terminate(_XZUBMIGRATEDATA* r) {
  r->szResource[ZUB_NAME_SIZE - 1] = '\0';
  r->szSource[ZUB_NAME_SIZE - 1] = '\0';
  r->szDestination[ZUB_NAME_SIZE - 1] = '\0';
  r->szNode[ZUB_NAME_SIZE - 1] = '\0';
  for (auto& skip : r->aszSkip) skip[ZUB_NAME_SIZE - 1] = '\0';
}

void SetField(char (&field)[ZUB_NAME_SIZE], const char* text) { snprintf(field, sizeof field, "%s", text); }

// Every enabled resource of the cluster; with a named source only those
// primary there.
uint32_t MigrateEvery(_XZUBMIGRATEDATA* copy, bool failover) {
  std::list<XZUBRESOURCENAME> names;
  uint32_t eErr = ZUBENG_GetResourceNames(&names, false);
  if (eErr != ERR_SUCCESS) return eErr;
  const bool anySource = strcmp(copy->szSource, "*") == 0;
  try {
    // The group asked once for every resource, side by side.
    ZubMig::CLivePlace live;
    live.Read("*");
    for (const XZUBRESOURCENAME& name : names) {
      int enabled = 0;
      eErr = ZUBENG_IsZubEnabled(name.szName, &enabled);
      // One the cache does not know (yet) is no part of the group here,
      // like one that is not enabled: the others still move.
      if (eErr == ERR_INVALID_OBJECT) {
        eErr = ERR_SUCCESS;
        continue;
      }
      if (eErr != ERR_SUCCESS) break;
      if (!enabled) continue;
      SetField(copy->szResource, name.szName);
      if (!anySource) {
        // Primary at the source as the source says now; a source that
        // cannot be asked is taken at the cache's word (its resources are
        // owed offlines once it is back).
        bool here = false;
        if (live.Answered(copy->szSource, name.szName)) {
          here = live.At(copy->szSource, name.szName) == ZubMig::PLACE_RUNNING;
        } else {
          _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
          if (!status) throw std::bad_alloc();
          uint32_t rc = g_cxStatus.GetResourceData(name.szName, status);
          here = rc == ERR_SUCCESS && status->szLocation[0] && zub::SameName(status->szLocation, copy->szSource);
          ZUBLIB_FreeResourceStatus(status, 1);
          if (rc != ERR_SUCCESS) {
            ZUBLIB_Log(LOG_ERR, "Resource(343.r862): Problem getting data for resource '%s' : %d", name.szName,
                       static_cast<int>(rc));
            continue;
          }
        }
        if (!here) {
          ZUBLIB_Log(LOG_INFO,
                     "Resource(334.r862): Resource '%s' is not primary on cluster '%s': not scheduling migration.",
                     name.szName, copy->szSource);
          continue;
        }
      }
      eErr = ZubMig::MigrateSingle(copy, &live, failover);
      // A failover moves what it can: a resource refused holds back none after it.
      if (eErr != ERR_SUCCESS && !failover) break;
    }
  } catch (std::exception& e) {
    ZUBLIB_TraceFailed("Resource(367.r862):", "false");
    eErr = ZUBENG_TranslateStdException(e, "Resource(368.r862):");
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  return eErr;
}

uint32_t Migrate(_XZUBMIGRATEDATA* request, bool failover) {
  if (!request || request->qwSize != sizeof(_XZUBMIGRATEDATA)) return ERR_INVALID_PARAMETER;
  if (!g_bMember.load()) return ERR_NOT_MEMBER;
  CRequestCopy copy;
  if (!copy.data) return ERR_NO_MEMORY;
  *copy.data = *request;
  Terminate(copy.data);
  if (strcmp(copy.data->szSource, ".") == 0) {
    CDsmlString own = g_strClusterName;
    SetField(copy.data->szSource, own.GetString());
  }
  if (strcmp(copy.data->szResource, "*") == 0) return MigrateEvery(copy.data, failover);

  int enabled = 0;
  uint32_t eErr = ZUBENG_IsZubEnabled(copy.data->szResource, &enabled);
  if (eErr != ERR_SUCCESS) return eErr;
  if (!enabled) return ERR_NOT_ENABLED;
  return ZubMig::MigrateSingle(copy.data, nullptr, failover);
}

}  // namespace

extern "C" uint32_t ZUBLIB_MigrateResource(_XZUBMIGRATEDATA* request) {
  try {
    return Migrate(request, false);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(369.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}

uint32_t ZUBLIB_FailoverResources(_XZUBMIGRATEDATA* request) {
  try {
    return Migrate(request, true);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(369.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}

uint32_t ZUBLIB_MigrateSingleResource(const _XZUBMIGRATEDATA* request) { return ZubMig::MigrateSingle(request, nullptr); }

namespace {
uint32_t MigrateOne(const _XZUBMIGRATEDATA* request, const ZubMig::CLivePlace* live, bool failover);
}  // namespace

uint32_t ZubMig::MigrateSingle(const _XZUBMIGRATEDATA* request, const CLivePlace* live, bool failover) {
  // Reached from C entries and the failover's rules: the live read may fail
  // to start a thread or to allocate; that is a failed request, not an
  // exception through the caller.
  try {
    return MigrateOne(request, live, failover);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(664.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}

namespace {

uint32_t MigrateOne(const _XZUBMIGRATEDATA* request, const ZubMig::CLivePlace* live, bool failover) {
  using namespace ZubMig;
  CRequestCopy copy;
  if (!copy.data) {
    ZUBLIB_Log(LOG_ERR, "Resource(660.r862): Migrating resource '%s' from '%s' to '%s':  Status %d",
               request->szResource, request->szSource, request->szDestination, static_cast<int>(ERR_NO_MEMORY));
    return ERR_NO_MEMORY;
  }
  *copy.data = *request;
  Terminate(copy.data);
  XResolved resolved;
  uint32_t eErr = UpdateTargets(copy.data, live, &resolved);
  // Where it runs already nothing is queued; the resolving said why.
  if (eErr == ERR_SUCCESS && resolved.alreadyThere) return ERR_SUCCESS;
  if (eErr == ERR_SUCCESS) {
    CMigrateWork* work = nullptr;
    try {
      work = new CMigrateWork(copy.data, resolved.unreachable.c_str());
    } catch (std::bad_alloc&) {
      ZUBLIB_TraceFailed("Resource(637.r862):", "false");
      eErr = ERR_NO_MEMORY;
    }
    if (work && !g_cxWorkQueue.AddWork(work)) {
      work->Destroy(true);
      eErr = ERR_LOCK;
    }
  }
  // The request as the failover asked it (source and exclusions), to be
  // asked again should the migration not land; also one refused only for
  // now (the resource was changing: a load that may yet fail).
  if ((eErr == ERR_SUCCESS || eErr == ERR_RESOURCE_BUSY) && failover) ZubMig::RememberFailover(*request);
  ZUBLIB_Log(LOG_INFO, "Resource(647.r862): Migrating resource '%s' from '%s' to '%s':  Status %d",
             copy.data->szResource, copy.data->szSource, copy.data->szDestination, static_cast<int>(eErr));
  ZUB_CHECK("Resource(663.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

}  // namespace
