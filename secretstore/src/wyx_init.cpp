// Lazy initialisation of the secret store, its shutdown and the bag
// functions, which store nothing.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "wyx_internal.h"

namespace wyx {

const uint8_t kAes128Cbc[] = PTK_OID_AES128_CBC;
const uint8_t kDes3KeyGen[] = PTK_OID_DES3_KEYGEN;
const uint8_t kDes3CbcPad[] = PTK_OID_DES3_CBC_PAD;
const uint8_t kWrapDes[] = PTK_OID_WRAP_DES;
const uint8_t kWrapAes[] = PTK_OID_WRAP_AES;

namespace {
// Set to 1 only after PTK_Init has succeeded and the exit hook is registered. WyxAtExit and
// WyxShutdown clear it, so the next EnsureInit attaches again.
std::atomic<int32_t> g_bInitialised{0};
// Holds the result of the AES-128 CBC probe made during the last successful initialisation, and
// stays 0 until that probe runs.
std::atomic<int32_t> g_bAesAvailable{0};
// Two threads that start at once attach once.
std::mutex g_xInitMutex;
// Keeps WyxAtExit registered only once, even when the store is initialised again after
// WyxShutdown.
std::once_flag g_xAtExitOnce;

void WyxAtExit() {
  PTK_ShutdownAll();
  g_bInitialised = 0;
}
}  // namespace

int32_t EnsureInit() {
  if (g_bInitialised.load()) return WYX_OK;
  std::lock_guard<std::mutex> lock(g_xInitMutex);
  // This second check under the mutex stops a thread that waited on the lock from calling PTK_Init
  // again after another thread has already finished.
  if (g_bInitialised.load()) return WYX_OK;
  uint64_t pid = static_cast<uint64_t>(getpid());
  int32_t rc = PTK_Init(&pid);
  if (rc != PTK_OK) return rc;
  // The hook is registered only once PTK_Init has succeeded, so a failed attach leaves nothing for
  // shutdown to do.
  std::call_once(g_xAtExitOnce, [] { std::atexit(WyxAtExit); });
  PTK_ALGORITHM_INFO info;
  g_bAesAvailable = PTK_GetAlgorithmInfo(kAes128Cbc, &info) == PTK_OK ? 1 : 0;
  g_bInitialised = 1;
  return WYX_OK;
}

bool AesAvailable() {
  return g_bAesAvailable.load() != 0;
}

}  // namespace wyx

using namespace wyx;

extern "C" int32_t WyxInit(void) {
  return WYX_OK;
}

extern "C" int32_t WyxShutdown(void) {
  // Taking the init mutex keeps shutdown from interleaving with an EnsureInit in progress.
  std::lock_guard<std::mutex> lock(g_xInitMutex);
  PTK_ShutdownAll();
  g_bInitialised = 0;
  return WYX_OK;
}

extern "C" int32_t WyxPut(const void*, uint32_t, const void*, uint32_t) {
  // The result of EnsureInit is ignored here. Each bag function returns WYX_ERR_BAG whatever its
  // arguments.
  EnsureInit();
  return WYX_ERR_BAG;
}
extern "C" int32_t WyxGet(const void*, uint32_t, void*, uint32_t*) {
  EnsureInit();
  return WYX_ERR_BAG;
}
extern "C" int32_t WyxDeleteBag(const void*, uint32_t) {
  EnsureInit();
  return WYX_ERR_BAG;
}
extern "C" int32_t WyxDeleteAllBags(void) {
  EnsureInit();
  return WYX_ERR_BAG;
}
extern "C" int32_t WyxBagCount(uint32_t*) {
  EnsureInit();
  return WYX_ERR_BAG;
}
extern "C" int32_t WyxBagList(void*, uint32_t*) {
  EnsureInit();
  return WYX_ERR_BAG;
}
