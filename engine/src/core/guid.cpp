// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// Identifiers: made, cleared, compared and read back from their text form.
#include "zubeng/guid.h"

#include <pthread.h>

#include <cstring>
#include <ctime>

#include "vek/veksdk.h"
#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zubeng/vekhandle.h"

uint32_t g_nGuidCounter = 0;

namespace {
// Guards the counter and the draw from the shared generator, which takes no
// lock of its own.
pthread_mutex_t g_hGuidMutex = PTHREAD_MUTEX_INITIALIZER;

constexpr size_t kGuidTextLength = 35;

// The value of the hexadecimal digits at the start of a group of eight; a
// group without any gives 0.
uint32_t HexGroup(const char* group) {
  uint32_t value = 0;
  for (int i = 0; i < 8; ++i) {
    char c = group[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      break;
    }
    value = value << 4 | digit;
  }
  return value;
}
}  // namespace

extern "C" uint32_t ZUBENG_InitializeGuidSubSystem(void) {
  pthread_mutex_lock(&g_hGuidMutex);
  g_nGuidCounter = 1;
  pthread_mutex_unlock(&g_hGuidMutex);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBENG_CreateGuid(_XZUBGUID* id) {
  if (!id) return ERR_INVALID_PARAMETER;
  // Without an answer from the cluster services the node counts as 0.
  uint32_t node = 0;
  if (VEK_NodeNumber(g_hVekLib, &node) != VEK_OK) node = 0;
  id->dwData[0] = node + 1;
  if (pthread_mutex_lock(&g_hGuidMutex) != 0) return ERR_LOCK;
  if (g_nGuidCounter == 0) g_nGuidCounter = 1;
  id->dwData[1] = static_cast<uint32_t>(time(nullptr));
  id->dwData[2] = ZUBLIB_Random() + 1;
  id->dwData[3] = g_nGuidCounter++;
  pthread_mutex_unlock(&g_hGuidMutex);
  return ERR_SUCCESS;
}

extern "C" uint32_t ZUBENG_ClearGuid(_XZUBGUID* id) {
  if (!id) return ERR_INVALID_PARAMETER;
  std::memset(id, 0, sizeof *id);
  return ERR_SUCCESS;
}

extern "C" int ZUBENG_CompareGuid(const _XZUBGUID* a, const _XZUBGUID* b) {
  if (!ZUBLIB_IsGuidValid(a) || !ZUBLIB_IsGuidValid(b)) return 0;
  return std::memcmp(a->dwData, b->dwData, sizeof a->dwData) == 0 ? 1 : 0;
}

extern "C" uint32_t ZUBENG_StringToGuid(_XZUBGUID* id, const char* text, size_t length) {
  if (!id || !text || length != kGuidTextLength || text[8] != ':' || text[17] != ':' ||
      text[26] != ':') {
    return ERR_INVALID_PARAMETER;
  }
  for (int i = 0; i < 4; ++i) id->dwData[i] = HexGroup(text + i * 9);
  return ZUBLIB_IsGuidValid(id) ? ERR_SUCCESS : ERR_UNKNOWN;
}
