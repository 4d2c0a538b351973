// Validity and text form of identifiers (four unsigned 32-bit words).
#include <cstdio>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zubproc.h"

namespace {
// The record is four 32-bit words in a row; read them without needing its
// declaration here.
void Words(const _XZUBGUID* guid, uint32_t (&words)[4]) { std::memcpy(words, guid, sizeof words); }
}  // namespace

extern "C" int ZUBLIB_IsGuidValid(const _XZUBGUID* guid) {
  if (!guid) return 0;
  uint32_t w[4];
  Words(guid, w);
  return w[0] && w[1] && w[2] && w[3];
}

extern "C" uint32_t ZUBLIB_GuidToString(char* buffer, size_t size, const _XZUBGUID* guid) {
  if (!buffer || !guid) return ERR_INVALID_PARAMETER;
  if (size < ZUBLIB_GUID_STRING_SIZE) return ERR_BUFFER_TOO_SMALL;
  uint32_t w[4];
  Words(guid, w);
  std::snprintf(buffer, size, "%08x:%08x:%08x:%08x", w[0], w[1], w[2], w[3]);
  return ERR_SUCCESS;
}
