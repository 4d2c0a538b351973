// The engine's entries that the control files call, found by name in the
// process that loaded the library. The daemon links the engine, so each one
// is found there. The administration file system loads the library for the
// read-only files and has no engine: there an entry that is not found
// answers 1000 (texts: none) instead of the process ending on a missing
// symbol at its first call. So the library names no engine symbol that the
// loader must resolve, and loads with RTLD_NOW in any process.
//
// This file is built with hidden visibility: each definition here serves the
// library's own calls only and never stands in for the engine's.
#include <dlfcn.h>

#include <atomic>
#include <string>

// The engine's own declarations: a definition here that does not match one
// fails to compile.
#include "vfsentries.h"
#include "zub/zuberror.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/ipcintake.h"
#include "zubeng/migration.h"
#include "zubeng/peerfile.h"
#include "zubeng/peers.h"
#include "zubeng/refresh.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace {

void* Resolve(std::atomic<void*>& slot, const char* name) {
  void* entry = slot.load(std::memory_order_acquire);
  if (!entry) {
    entry = dlsym(RTLD_DEFAULT, name);
    if (entry) slot.store(entry, std::memory_order_release);
  }
  return entry;
}

char* NoText(char* buffer, size_t length) {
  if (buffer && length) buffer[0] = '\0';
  return buffer;
}

}  // namespace

// Every entry once: its result type, name, parameters, arguments and what it
// answers when the process has no engine.
#define ZUBVFS_ENGINE_ENTRIES(X)                                                                              \
  X(uint32_t, ZUBENG_GetClusterData, (_XZUBCLUSTERDATA * d), (d), ERR_UNKNOWN)                                \
  X(uint32_t, ZUBENG_GetClusterInfo, (_XZUBCLUSTER * c), (c), ERR_UNKNOWN)                                    \
  X(uint32_t, ZUBENG_GetConnections, (_XZUBPEERCONNECTIONS * c), (c), ERR_UNKNOWN)                            \
  X(uint32_t, ZUBENG_GetResourceData, (_XZUBRESOURCEDATA * d), (d), ERR_UNKNOWN)                              \
  X(uint32_t, ZUBENG_GetResourceInfo, (_XZUBRESOURCE * r), (r), ERR_UNKNOWN)                                  \
  X(uint32_t, ZUBENG_GetStatus, (const char* c, _XZUBSTATUS* s), (c, s), ERR_UNKNOWN)                         \
  X(uint32_t, ZUBENG_IsZubEnabled, (const char* r, int* e), (r, e), ERR_UNKNOWN)                              \
  X(uint32_t, ZUBENG_ParseScriptDataXml, (const void* t, unsigned long n, _XZUBSCRIPTDATA* s), (t, n, s),     \
    ERR_UNKNOWN)                                                                                              \
  X(uint32_t, ZUBENG_RefreshLocalCache, (int c, int cr, const char* r, int rr), (c, cr, r, rr), ERR_UNKNOWN) \
  X(uint32_t, ZUBLIB_FindResource, (const char* s, int k, char* r, unsigned long n), (s, k, r, n),            \
    ERR_UNKNOWN)                                                                                              \
  X(uint32_t, ZUBLIB_GetClusterConnections, (const char* c, _XZUBPEERCONNECTIONS* p), (c, p), ERR_UNKNOWN)    \
  X(char*, ZUBLIB_GetErrorString, (int c, char* b, size_t n), (c, b, n), NoText(b, n))                       \
  X(uint32_t, ZUBLIB_MigrateResource, (_XZUBMIGRATEDATA * r), (r), ERR_UNKNOWN)                               \
  X(char*, ZUBLIB_MonitorToXML, (const _XZUBMONITOR* m, int e), (m, e), nullptr)                             \
  X(uint32_t, ZUBLIB_ParseResourcePeerXml, (const void* t, unsigned long n, _XZUBRESOURCEPEER* p), (t, n, p), \
    ERR_UNKNOWN)                                                                                              \
  X(uint32_t, ZUBLIB_ParseSetClusterInfoXML, (const char* t, _XZUBCLUSTER* c), (t, c), ERR_UNKNOWN)           \
  X(uint32_t, ZUBLIB_ParseXformXml, (const void* t, unsigned long n, _XZUBXFORM* x), (t, n, x), ERR_UNKNOWN) \
  X(uint32_t, ZUBLIB_RemoteRequest,                                                                           \
    (const char* c, const char* p, const char* q, const char* t, _XZUBREMOTERESULT* r), (c, p, q, t, r),     \
    ERR_UNKNOWN)                                                                                              \
  X(uint32_t, ZUBLIB_ResetResources, (), (), ERR_UNKNOWN)                                                     \
  X(char*, ZUBLIB_RuleToXML, (const _XZUBRULE* r, int e), (r, e), nullptr)                                   \
  X(uint32_t, ZUBLIB_SetClusterInfo, (const _XZUBCLUSTER* c), (c), ERR_UNKNOWN)                              \
  X(uint32_t, ZUBLIB_SetCredentials, (const char* c, char* t, int p), (c, t, p), ERR_UNKNOWN)                 \
  X(uint32_t, ZUBLIB_SetResourceInfo, (const _XZUBRESOURCE* r), (r), ERR_UNKNOWN)

#define ZUBVFS_DEFINE_ENTRY(result, name, params, args, missing)                 \
  namespace {                                                                     \
  std::atomic<void*> s_p##name{nullptr};                                          \
  }                                                                               \
  extern "C" result name params {                                                 \
    auto entry = reinterpret_cast<result(*) params>(Resolve(s_p##name, #name)); \
    return entry ? entry args : missing;                                          \
  }
ZUBVFS_ENGINE_ENTRIES(ZUBVFS_DEFINE_ENTRY)

namespace {
// ClientFactory::removeConnection(CimXml::String), a class member of the
// engine: found by its linker name.
std::atomic<void*> s_pRemoveConnection{nullptr};
const char kRemoveConnection[] =
    "_ZN13ClientFactory16removeConnectionENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE";
}  // namespace

uint32_t ZubVfs::RemoveConnection(const char* cluster) {
  auto entry = reinterpret_cast<void (*)(std::string)>(Resolve(s_pRemoveConnection, kRemoveConnection));
  if (!entry) return ERR_UNKNOWN;
  entry(std::string(cluster ? cluster : ""));
  return ERR_SUCCESS;
}

// ZUBENG_IsThisCluster(const char*), declared with C++ linkage: found by its
// linker name too. Without an engine no name is this cluster's.
namespace {
std::atomic<void*> s_pIsThisCluster{nullptr};
const char kIsThisCluster[] = "_Z20ZUBENG_IsThisClusterPKc";
}  // namespace

bool ZUBENG_IsThisCluster(const char* name) {
  auto entry = reinterpret_cast<bool (*)(const char*)>(Resolve(s_pIsThisCluster, kIsThisCluster));
  return entry ? entry(name) : false;
}

#define ZUBVFS_ENTRY_NAME(result, name, params, args, missing) #name,
extern "C" __attribute__((visibility("default"))) const char* ZUBVFS_MissingEngineEntry(void) {
  static const char* const names[] = {ZUBVFS_ENGINE_ENTRIES(ZUBVFS_ENTRY_NAME) kRemoveConnection, kIsThisCluster};
  for (const char* name : names)
    if (!dlsym(RTLD_DEFAULT, name)) return name;
  return nullptr;
}
