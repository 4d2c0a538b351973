// Cluster: registration with the cluster services, this node's membership, and their events.
// The list of the cluster's resources from the cluster services.
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <exception>
#include <string>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"
#include "zub/zubspawn.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/vekhandle.h"

extern char** environ;

namespace {
// Brings the cluster services' view of the configuration up to date.
constexpr char kConfigCommand[] = "/opt/tarvex/vek/bin/vek-configd.py";

// Runs the configuration command as an argument vector (no shell) and
// waits for it: its wait status, or -1 when it could not run.
int RunConfigCommand() {
  std::string path = zub::RootPath(kConfigCommand);
  char init[] = "-init";
  char* argv[] = {&path[0], init, nullptr};
  pid_t pid;
  zub::CCleanSpawnAttr attr;
  if (posix_spawn(&pid, path.c_str(), nullptr, attr.Get(), argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

uint32_t List(std::list<XZUBRESOURCENAME>* names, bool withRevisions) {
  int status = RunConfigCommand();
  if (g_nLogLevel > 0) ZUBLIB_Log(LOG_DEBUG, "Resource(931.r862): VEK config daemon forced update (%d)", status);

  uint32_t count = 0;
  _VEK_RETURN rc = VEK_NumberResources(g_hVekLib, &count);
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
  for (uint32_t i = 0; i < count; ++i) pointers[i] = &records[i];
  if (count) {
    rc = VEK_ListResources(g_hVekLib, count, pointers.data());
    if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, "Resource(957.r862):");
  }
  try {
    for (const VEK_RESOURCE& r : records) {
      XZUBRESOURCENAME element;
      memset(&element, 0, sizeof element);
      strncpy(element.szName, r.name, sizeof element.szName - 1);
      if (withRevisions) {
        VEK_RESOURCE query;
        memset(&query, 0, sizeof query);
        memcpy(query.name, element.szName, sizeof element.szName);
        query.targetNode = -1;
        query.state = VEK_STATE_UNKNOWN;
        // A resource gone between the listing and the query has no revision
        // to report: it stays 0.
        if (VEK_ResourceControl(g_hVekLib, VEK_OP_QUERY, &query, 0) == VEK_OK) element.dwRevision = query.revision;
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
  if (!names) return ERR_INVALID_PARAMETER;
  uint32_t eErr;
  try {
    eErr = List(names, withRevisions);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Resource(1007.r862):");
  }
  ZUB_CHECK("Resource(1016.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
