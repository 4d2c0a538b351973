// Attaching to the cryptographic library, the use count and the forwarders.
//
// The library lock is made once for the life of the process and never
// destroyed: a thread may be waiting for it while another detaches. Detach
// takes the lock itself, so it waits for the call in flight, and every
// forwarder checks again under the lock that the process is still attached.
// Calls that begin while a detach waits find the process detached: threads
// that call in a loop would otherwise take the lock again and again, ahead
// of the detach, for as long as they run.
#include <pthread.h>
#include <sys/time.h>

#include <atomic>

#include "secretstore/osa.h"
#include "secretstore/ptkshim.h"
#include "zub/zublog.h"

namespace {

volatile int32_t g_nSpinFlag = 1;  // 1 free, 0 taken
std::atomic<int32_t> g_bInitialised{0};
std::atomic<bool> g_bDetaching{false};
int32_t g_nUseCount = 0;  // under the spin flag
std::atomic<uint64_t> g_uModuleHandle{0};
OSA_MUTEX g_xLibraryLock;
pthread_once_t g_xLockOnce = PTHREAD_ONCE_INIT;

void MakeLock() {
  OSA_mutex_init(&g_xLibraryLock);
}

void TakeSpin(int32_t yield) {
  const int32_t taken = 0;
  while (OSA_test_and_set(&g_nSpinFlag, &taken, 0) == 0) OSA_YieldExecution(yield);
}

void ReleaseSpin() {
  OSA_clear_set(&g_nSpinFlag);
}

void Unlock() {
  int e = OSA_mutex_unlock(&g_xLibraryLock);
  if (e != 0) ZUBLIB_Log(LOG_ERR, "PtkShim(214.r862): Releasing the library lock failed: %d\n", e);
}

int32_t Attach(void* p, uint32_t flags) {
  if (!p) return PTKE_ARGUMENT;
  TakeSpin(2);
  if (g_bInitialised.load()) {
    ++g_nUseCount;
    ReleaseSpin();
    return PTK_OK;
  }
  uint64_t module = generateModuleID(p);
  if (module == 0) module = 1;  // 0 means "not attached"
  OSA_Initialize(&module);
  pthread_once(&g_xLockOnce, MakeLock);
  int32_t rc = PTKX_Hello(module, &g_xLibraryLock, flags);
  if (rc == PTK_OK) {
    g_uModuleHandle = module;
    g_bInitialised = 1;
    ++g_nUseCount;
  } else {
    OSA_Deinitialize(&module);
    g_uModuleHandle = 0;
  }
  ReleaseSpin();
  return rc;
}

int32_t Detach(bool all) {
  TakeSpin(1);
  if (all) {
    g_nUseCount = 0;
  } else {
    if (g_nUseCount > 0) --g_nUseCount;
    if (g_nUseCount > 0) {
      ReleaseSpin();
      return PTK_OK;
    }
  }
  if (g_bInitialised.load()) {
    // Wait for the call in flight; later callers find the process detached.
    g_bDetaching = true;
    int e = OSA_mutex_lock(&g_xLibraryLock);
    uint64_t module = g_uModuleHandle.load();
    PTKX_Goodbye(module);
    g_bInitialised = 0;
    g_uModuleHandle = 0;
    OSA_Deinitialize(&module);
    if (e == 0) Unlock();
    g_bDetaching = false;
  }
  ReleaseSpin();
  return PTK_OK;
}

// Runs one library call under the library lock, which the library releases
// itself unless it answers that the module is not attached.
template <class F>
int32_t Forward(F&& call) {
  if (!g_bInitialised.load() || g_bDetaching.load()) return PTKE_NOT_ATTACHED;
  int e = OSA_mutex_lock(&g_xLibraryLock);
  if (e != 0) {
    ZUBLIB_Log(LOG_ERR, "PtkShim(236.r862): Taking the library lock failed: %d\n", e);
    return PTKE_NOT_ATTACHED;
  }
  if (!g_bInitialised.load()) {
    Unlock();
    return PTKE_NOT_ATTACHED;
  }
  int32_t rc = call(static_cast<PTK_MODULE>(g_uModuleHandle.load()));
  if (rc == PTKE_NOT_ATTACHED) Unlock();
  return rc;
}

}  // namespace

extern "C" uint32_t generateModuleID(void* p) {
  uint32_t seconds = 0, second = 0;
  OSA_GetSecMsec(&seconds, &second);
  volatile int onStack = 0;
  uint32_t id = (seconds << 10) | second;
  id ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&onStack));
  id ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&generateModuleID));
  id ^= static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
  return id;
}

extern "C" int32_t PTK_Init(void* p) { return Attach(p, 0); }
extern "C" int32_t PTK_Init2(void* p, uint32_t flags) { return Attach(p, flags); }
extern "C" int32_t PTK_Shutdown(void) { return Detach(false); }
extern "C" int32_t PTK_ShutdownAll(void) { return Detach(true); }

extern "C" int32_t PTK_SetInitFlags(uint32_t flags) {
  return flags ? PTKE_ARGUMENT : OSA_DisableShutDownEvents(flags);
}

extern "C" int32_t PTK_GetModuleInfo(void) { return PTKE_NOT_SUPPORTED; }

#define PTK_SHIM_FORWARD_(prefix, name, params, args)                                 \
  extern "C" int32_t prefix##_##name params {                                        \
    return Forward([&](PTK_MODULE module) { return prefix##X_##name PTK2_MODULE_ARGS args; }); \
  }
PTK2_FORWARDED(PTK_SHIM_FORWARD_, PTK_SHIM_FORWARD_)
