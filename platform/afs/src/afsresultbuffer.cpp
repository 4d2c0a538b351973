/*
 * Keeps one AfsResult whose text and working buffer are malloc'd here and freed in the destructor.
 * Repair runs before every read-back and at the start of Reset and Trim: it clamps lengths a
 * handler left out of range and drops buffers without a usable capacity. Reset then allocates any
 * missing buffer at kInitialCapacity and clears the text, both flags and the lengths. Trim frees
 * buffers grown past that size and ends in Reset.
 */
#include "afsresultbuffer.h"

#include <cstdlib>
#include <cstring>

#include "zub/zublog.h"

namespace afs {

CAfsResultBuffer::CAfsResultBuffer() {
  // Zeroed first so that Repair, called by Reset, sees null buffers and zero lengths rather than
  // garbage.
  std::memset(&m_result, 0, sizeof m_result);
  Reset();
}

CAfsResultBuffer::~CAfsResultBuffer() {
  std::free(m_result.text);
  std::free(m_result.workBuffer);
}

void CAfsResultBuffer::Repair() {
  AfsResult& r = m_result;
  if (!r.text || r.capacity <= 0) {
    // A text we cannot size is unusable: the result is empty.
    if (r.used) ZUBLIB_Log(LOG_WARNING, "afs: handler left a result text without capacity");
    std::free(r.text);
    r.text = nullptr;
    r.capacity = 0;
    r.used = 0;
  } else if (r.used >= static_cast<uint64_t>(r.capacity)) {
    // The text must hold its NUL too.
    if (r.used > static_cast<uint64_t>(r.capacity))
      ZUBLIB_Log(LOG_WARNING, "afs: handler result claims %llu bytes in %d",
                 static_cast<unsigned long long>(r.used), r.capacity);
    // For example, capacity 4096 with used at 4096 or more becomes 4095, which leaves room for the
    // NUL.
    r.used = static_cast<uint64_t>(r.capacity) - 1;
  }
  if (!r.workBuffer || r.workCapacity <= 0) {
    std::free(r.workBuffer);
    r.workBuffer = nullptr;
    r.workCapacity = 0;
    r.workLength = 0;
  } else if (r.workLength < 0 || r.workLength > r.workCapacity) {
    r.workLength = 0;
  }
}

void CAfsResultBuffer::Reset() {
  Repair();
  AfsResult& r = m_result;
  if (!r.text) {
    r.text = static_cast<char*>(std::malloc(kInitialCapacity));
    // A failed malloc leaves capacity 0, so the text stays null and Length and Text report empty.
    r.capacity = r.text ? kInitialCapacity : 0;
  }
  if (!r.workBuffer) {
    r.workBuffer = static_cast<char*>(std::malloc(kInitialCapacity));
    r.workCapacity = r.workBuffer ? kInitialCapacity : 0;
  }
  if (r.text) r.text[0] = '\0';
  r.used = 0;
  r.flags &= ~(AFS_RESULT_HAS_DATA | AFS_RESULT_IMPORTANT);
  r.workLength = 0;
}

void CAfsResultBuffer::Trim() {
  Repair();
  AfsResult& r = m_result;
  if (r.capacity > kInitialCapacity) {
    // The text goes with its length: a length left behind would look like
    // a handler's broken result to the next Repair.
    std::free(r.text);
    r.text = nullptr;
    r.capacity = 0;
    r.used = 0;
  }
  if (r.workCapacity > kInitialCapacity) {
    std::free(r.workBuffer);
    r.workBuffer = nullptr;
    r.workCapacity = 0;
  }
  Reset();
}

uint64_t CAfsResultBuffer::Length() {
  Repair();
  return m_result.text ? m_result.used : 0;
}

std::string CAfsResultBuffer::Text() {
  Repair();
  if (!m_result.text || m_result.used == 0) return std::string();
  return std::string(m_result.text, m_result.used);
}

}  // namespace afs
