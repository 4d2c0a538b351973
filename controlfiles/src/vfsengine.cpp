// The real engine behind the verbs' seam.
#include "vfsengine.h"

#include <atomic>

#include "vfsentries.h"
#include "zub/zuberror.h"
#include "zubeng/directory.h"
#include "zubeng/ipcintake.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/refresh.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

namespace ZubVfs {

namespace {
// Answers when no test engine is set.
CEngine g_cxDaemonEngine;
// Atomic, so a swap made by a test is seen by threads that run verbs.
std::atomic<CEngine*> g_pEngine{nullptr};
}  // namespace

CEngine::~CEngine() {}

// Checks the pointer on every call, so SetEngine(nullptr) brings back the daemon's engine.
CEngine& Engine() {
  CEngine* engine = g_pEngine.load();
  return engine ? *engine : g_cxDaemonEngine;
}

// Only stores the pointer; the caller keeps the engine alive while it is in place.
void SetEngine(CEngine* engine) { g_pEngine.store(engine); }

// Each method forwards unchanged to the engine entry of the same purpose and returns its code.
uint32_t CEngine::GetClusterInfo(_XZUBCLUSTER* c) { return ZUBENG_GetClusterInfo(c); }
uint32_t CEngine::SetClusterInfo(const _XZUBCLUSTER* c) { return ZUBLIB_SetClusterInfo(c); }
uint32_t CEngine::SetCredentials(const char* cluster, char* text, int alreadyProtected) {
  return ZUBLIB_SetCredentials(cluster, text, alreadyProtected);
}
uint32_t CEngine::GetResourceInfo(_XZUBRESOURCE* r) { return ZUBENG_GetResourceInfo(r); }
uint32_t CEngine::SetResourceInfo(const _XZUBRESOURCE* r) { return ZUBLIB_SetResourceInfo(r); }
uint32_t CEngine::FindResource(const char* server, int kind, char* resource, unsigned long size) {
  return ZUBLIB_FindResource(server, kind, resource, size);
}
uint32_t CEngine::RemoteRequest(const char* cluster, const char* path, const char* request, const char* tag,
                                _XZUBREMOTERESULT* result) {
  return ZUBLIB_RemoteRequest(cluster, path, request, tag, result);
}
uint32_t CEngine::IsZubEnabled(const char* resource, int* enabled) { return ZUBENG_IsZubEnabled(resource, enabled); }
uint32_t CEngine::GetClusterData(_XZUBCLUSTERDATA* d) { return ZUBENG_GetClusterData(d); }
uint32_t CEngine::GetClusterConnections(const char* cluster, _XZUBPEERCONNECTIONS* c) {
  return ZUBLIB_GetClusterConnections(cluster, c);
}
uint32_t CEngine::GetConnections(_XZUBPEERCONNECTIONS* c) { return ZUBENG_GetConnections(c); }
uint32_t CEngine::GetResourceData(_XZUBRESOURCEDATA* d) { return ZUBENG_GetResourceData(d); }
uint32_t CEngine::MigrateResource(_XZUBMIGRATEDATA* request) { return ZUBLIB_MigrateResource(request); }
uint32_t CEngine::RefreshLocalCache(int cluster, int clusterRevision, const char* resource, int resourceRevision) {
  return ZUBENG_RefreshLocalCache(cluster, clusterRevision, resource, resourceRevision);
}
uint32_t CEngine::ResetResources() { return ZUBLIB_ResetResources(); }
// Goes through RemoveConnection, which answers ERR_UNKNOWN in a process without the engine.
uint32_t CEngine::ClearConnection(const char* cluster) { return RemoveConnection(cluster); }
uint32_t CEngine::GetStatus(const char* cluster, _XZUBSTATUS* status) { return ZUBENG_GetStatus(cluster, status); }
// Answers false when the engine entry cannot be found.
bool CEngine::IsThisCluster(const char* cluster) { return ZUBENG_IsThisCluster(cluster); }

}  // namespace ZubVfs
