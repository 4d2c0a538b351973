// The floor of one IPC round trip: the system calls that the protocol itself
// needs, made directly, with no marshalling, no checks and no handler.
//
//   client  running check; create the request's semaphore set (one
//           semaphore, set to 0) and segment under a fresh key; attach,
//           copy the request in, detach; take the channel's slot, write the
//           24-byte message into it, mark it posted (wake-up 1)
//   server  take the message and free the slot; look the request segment up,
//           read its owner, group and mode, attach, copy the request out,
//           detach; remove it and create the response segment with the same
//           owner, group and mode; attach, copy header and response in,
//           detach; raise the client's semaphore (wake-up 2)
//   client  look the response segment up, attach, copy it out, detach;
//           remove the set and the segment
//
// The floor has global objects of its own (a set of 4 semaphores and a
// segment of two slots, made with IPC_PRIVATE), which both sides keep.
#pragma once

#include <stdint.h>

#include <vector>

namespace ipcfloor {

struct CGlobals {
  int nSetId = -1;
  int nSegmentId = -1;
};

// Makes the floor's global objects with both slots free; Remove takes them away.
bool Create(CGlobals* globals);
void Remove(const CGlobals& globals);

class CClient {
 public:
  CClient(const CGlobals& globals, int channel, uint64_t requestSize, uint64_t responseSize);
  ~CClient();
  // One round trip; false when a call failed.
  bool RoundTrip();

 private:
  CGlobals m_xGlobals;
  int m_nChannel;
  char* m_pSlots = nullptr;
  std::vector<char> m_xRequest, m_xResponse;
  uint32_t m_nKeyBase;
  uint32_t m_nNext = 0;
};

// The server half for one channel, for ever (ends with its process).
void Serve(const CGlobals& globals, int channel, uint64_t responseSize);

}  // namespace ipcfloor
