// Requests into the cluster services' control files.
#include "vfsremote.h"

#include "vfsengine.h"
#include "vfsverb.h"
#include "zub/zuberror.h"

namespace ZubVfs {

const char kConfigFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterConfig.cmd";
const char kManageFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterManage.cmd";
const char kReportFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterReport.cmd";

// The reply is reset to a fresh result before sending, which frees any earlier one; if allocation
// fails, no request is sent.
uint32_t AskCluster(const char* cluster, const char* file, const char* request, RemotePtr* reply) {
  reply->reset(ZUBLIB_AllocRemoteResult());
  if (!*reply) return ERR_NO_MEMORY;
  return Engine().RemoteRequest(cluster, file, request, "vekReply", reply->get());
}

bool FindIn(const _XZUBREMOTERESULT& reply, const char* name, XXMLELEMENT* element) {
  // The end pointer is the last byte, at qwLength - 1, so empty text is refused first to keep that
  // pointer from falling before the start.
  if (!reply.pszText || reply.qwLength == 0) return false;
  return ZUBLIB_XML_GetTagElement(name, reply.pszText, reply.pszText + reply.qwLength - 1, element) == 0;
}

void CopyChild(CReply& reply, const XXMLELEMENT& parent, const char* name) {
  XXMLELEMENT child;
  // When the child is absent nothing is written.
  if (CVerb::Child(name, parent, &child)) reply.Copy(name, child);
}

}  // namespace ZubVfs
