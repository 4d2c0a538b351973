// The working buffer of a result record: a request that the administration
// file system hands over in chunks is gathered here before it is scanned.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zub/zubxml.h"

namespace {
constexpr int kNoMemory = -12;
constexpr int kInvalid = -22;
constexpr int64_t kGrowStep = 4096;

void ReleaseWorkingBuffer(AfsResult* result) {
  std::free(result->workBuffer);
  result->workBuffer = nullptr;
  result->workCapacity = 0;
  result->workLength = 0;
}
}  // namespace

extern "C" int XML_CopyToWorkingBuffer(int len, const char* data, uint64_t offset,
                                       AfsResult* result) {
  if (!result || len < 0 || (len > 0 && !data)) return kInvalid;
  // Capacity and length are 32-bit in the record: the chunk must fit there.
  if (offset > static_cast<uint64_t>(INT_MAX) - static_cast<uint64_t>(len)) return kInvalid;
  const int64_t chunkEnd = static_cast<int64_t>(offset) + len;
  const int64_t oldLength =
      (result->workBuffer && result->workLength > 0) ? result->workLength : 0;
  const int64_t capacity =
      (result->workBuffer && result->workCapacity > 0) ? result->workCapacity : 0;
  const int64_t length = oldLength > chunkEnd ? oldLength : chunkEnd;

  if (capacity < length) {
    const int64_t shortfall = length - capacity;
    int64_t newCapacity = shortfall <= kGrowStep ? capacity + kGrowStep : length;
    if (newCapacity > INT_MAX) newCapacity = length;
    char* buffer = static_cast<char*>(std::realloc(result->workBuffer, static_cast<size_t>(newCapacity)));
    if (!buffer) {
      ReleaseWorkingBuffer(result);
      return kNoMemory;
    }
    result->workBuffer = buffer;
    result->workCapacity = static_cast<int32_t>(newCapacity);
  }
  // Bytes that the offset skips over were never written: make them NULs
  // rather than whatever the allocator left there.
  if (static_cast<int64_t>(offset) > oldLength)
    std::memset(result->workBuffer + oldLength, 0, static_cast<size_t>(offset - oldLength));
  result->workLength = static_cast<int32_t>(length);

  // Up to len bytes, stopping at a NUL; the rest of the chunk becomes NULs.
  if (len > 0) std::strncpy(result->workBuffer + offset, data, static_cast<size_t>(len));
  return 0;
}

extern "C" int XML_FindFirstElement(AfsResult* result, const char* name, int len,
                                    const char* data, uint64_t offset, XXMLELEMENT* element) {
  int rc = XML_CopyToWorkingBuffer(len, data, offset, result);
  if (rc != 0) return rc;
  if (result->workLength <= 0) return -1;
  return XML_GetTagElement(name, result->workBuffer,
                           result->workBuffer + result->workLength - 1, element);
}
