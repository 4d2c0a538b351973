// The AfsResult that one open control file hands to its handlers. The file
// system owns its memory: it allocates the result text and the working buffer,
// lets handlers grow them with realloc, and frees them when the file closes.
// Handlers run in our process and may leave the record in any state, so what
// is read back out of it is checked first.
#pragma once

#include <string>

#include "zub/afsresult.h"

namespace afs {

class CAfsResultBuffer {
 public:
  CAfsResultBuffer();
  ~CAfsResultBuffer();
  CAfsResultBuffer(const CAfsResultBuffer&) = delete;
  CAfsResultBuffer& operator=(const CAfsResultBuffer&) = delete;

  AfsResult* Get() { return &m_result; }

  // Starts a new request: no text, no flags, an empty working buffer; the
  // memory stays allocated.
  void Reset();

  // Repairs what a handler left inconsistent and returns the result text.
  std::string Text();
  // The length of that text.
  uint64_t Length();

  // Gives back the memory a handler grew the buffers to beyond their first
  // size, once the text has been taken out: an open that stays open should
  // not hold a large reply twice. Leaves an empty result, as Reset does.
  void Trim();

  static constexpr int kInitialCapacity = 4096;

 private:
  void Repair();
  AfsResult m_result;
};

}  // namespace afs
