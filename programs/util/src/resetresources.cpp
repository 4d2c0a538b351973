// "resetresources": every cluster resource recorded as primary (state 0) in
// the directory is set to the secondary state 1.
#include <stdlib.h>
#include <syslog.h>
#include <unistd.h>

#include <vector>

#include "utilcommands.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"

namespace {

// Attribute names and the class taken from the shared record tables at static initialisation.
const char* const kCn = g_ppszZubAttrs[1];
const char* const kState = g_ppszZubAttrs[12];
const char* const kClusterResource = g_ppszZubClasses[2];

}  // namespace

int32_t ResetResourcesHandler(int argc, char** argv, const CommandEntry* entry) {
  const char* clusterDN = nullptr;
  RestartOptions();
  int option;
  while ((option = getopt(argc, argv, "c:")) != -1) {
    if (option != 'c') {
      PrintCommandHelp(entry);
      return -1;
    }
    clusterDN = optarg;
  }
  if (!clusterDN) {
    PrintCommandHelp(entry);
    return -1;
  }
  ZUBLIB_Log(LOG_NOTICE,
             "ResetResourcesHandler(64.r862): Setting all ZUB enabled resources to secondary state for cluster %s ...",
             clusterDN);

  // Built once and applied to every resource that is reset: it replaces the state with "1".
  CDsmlModification secondary(CDsmlModification::OP_REPLACE,
                              CDsmlAttribute(CDsmlString(kState), CDsmlString("1")));
  std::vector<CDsmlEntry> entries;
  // A failed search is only logged and does not return; its code stays in status, so the command
  // still ends with -1.
  uint32_t status = ZUBLIB_SearchEntry(clusterDN, kClusterResource, &entries);
  if (status != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR, "ResetResourcesHandler(122.r862): Error reading cluster objects from the directory: %d",
               static_cast<int>(status));

  for (const CDsmlEntry& resource : entries) {
    const CDsmlString dn = resource.GetDN();
    const CDsmlString name = resource.GetAttribute(CDsmlString(kCn)).GetStringValue();
    if (g_nLogLevel > 0)
      ZUBLIB_Log(LOG_DEBUG, "ResetResourcesHandler(93.r862): Found a cluster resource: %s, %s", name.GetString(),
                 dn.GetString());
    const CDsmlString state = resource.GetAttribute(CDsmlString(kState)).GetStringValue();
    // A resource without a state value (R_NONE in the test) is left unchanged.
    if (state.IsEmpty()) continue;
    // A value that is no number counts as 0: such a resource is reset too.
    const int value = static_cast<int>(strtol(state.GetString(), nullptr, 10));
    if (g_nLogLevel > 0) ZUBLIB_Log(LOG_DEBUG, "ResetResourcesHandler(97.r862): Resource state: %d", value);
    // Only state 0 is reset; every other number is skipped.
    if (value != 0) continue;
    ZUBLIB_Log(LOG_NOTICE, "ResetResourcesHandler(100.r862): Resetting resource %s to secondary state...",
               dn.GetString());
    const uint32_t result = ZUBLIB_ModifyEntry(dn.GetString(), false, &secondary, 1);
    ZUBLIB_Log(LOG_NOTICE, "ResetResourcesHandler(108.r862): ... status=%d\n", static_cast<int>(result));
    // status keeps the first failure, from the search or from a modify, while later resources are
    // still modified.
    if (status == ERR_SUCCESS) status = result;
  }

  ZUBLIB_Log(LOG_NOTICE, "ResetResourcesHandler(125.r862): ... Final status: %d", static_cast<int>(status));
  return status != ERR_SUCCESS ? -1 : 0;
}
