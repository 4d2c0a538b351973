// Requests into the cluster services' own control files and the elements of
// their replies.
#pragma once

#include <stdint.h>

#include <string>

#include "vfspayload.h"
#include "zub/zubxml.h"

namespace ZubVfs {

extern const char kConfigFile[];   // "_ADMIN:\Tarvex\Cluster\ClusterConfig.cmd"
extern const char kManageFile[];   // "_ADMIN:\Tarvex\Cluster\ClusterManage.cmd"
extern const char kReportFile[];   // "_ADMIN:\Tarvex\Cluster\ClusterReport.cmd"

// Sends request into that file of the cluster (NULL: this cluster) with the
// reply tag "vekReply"; the reply text into *reply.
uint32_t AskCluster(const char* cluster, const char* file, const char* request, RemotePtr* reply);

// The first element `name` anywhere in the reply; false when missing.
bool FindIn(const _XZUBREMOTERESULT& reply, const char* name, XXMLELEMENT* element);

// Copies the child `name` of parent unchanged when present.
void CopyChild(CReply& reply, const XXMLELEMENT& parent, const char* name);

}  // namespace ZubVfs
