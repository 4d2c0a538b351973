// The verbs of "ZUB_Manage.cmd" (group zubManage).
#pragma once

#include "vfsverb.h"

namespace ZubVfs {

uint32_t MigrateVerb(CVerb& verb);
uint32_t RefreshVerb(CVerb& verb);
uint32_t RemoteRequestVerb(CVerb& verb);
uint32_t GetConnectionsVerb(CVerb& verb);
uint32_t GetClusterConnectionsVerb(CVerb& verb);
uint32_t GetConnectionSummaryVerb(CVerb& verb);
uint32_t ResetResourcesVerb(CVerb& verb);
uint32_t ClearConnectionsVerb(CVerb& verb);
uint32_t GetClusterStatusVerb(CVerb& verb);
uint32_t GetResourceStatusVerb(CVerb& verb);

// The control file a remoteRequest names, in the volume form
// "_ADMIN:\a\b": false for any path that would leave "/admin" or names no
// file there.
bool ControlFilePath(const std::string& file, std::string* path);

}  // namespace ZubVfs
