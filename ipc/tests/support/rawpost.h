// A request posted by hand, as a faulty or hostile client could, for the
// tests of the daemons' IPC servers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "zub/zubipcmsg.h"
#include "zub/zubipctransport.h"

namespace ipctest {

// Makes the per-request semaphore set and (with data) segment under a fresh
// key, writes `msg` with that key on `channel` and waits up to `seconds` for
// the answer into *header; then removes both objects. The status of the
// write or of the read.
inline uint32_t PostRaw(XZUBIPCREQUESTMSG msg, const std::string& data, XZUBIPCRESPONSEMSG* header, int channel,
                        long seconds) {
  int32_t key;
  EXPECT_EQ(ZUBIPC_UniqueKey(&key), 0u);
  EXPECT_EQ(ZUBIPC_CreateSemaphoreSet(key, 1, 0), 0u);
  if (!data.empty()) {
    EXPECT_EQ(ZUBIPC_CreateSegment(key, data.size()), 0u);
    EXPECT_EQ(ZUBIPC_SharedMemoryWrite(key, data.size(), data.data(), 0), 0u);
  }
  msg.nKey = key;
  uint32_t e = ZUBIPC_WriteRequestMsg(&msg, channel, seconds);
  if (e == 0) e = ZUBIPC_ReadResponseMsg(key, header, seconds);
  if (ZUBIPC_IsSemaphoreSetCreated(key)) ZUBIPC_DeleteSemaphoreSet(key);
  if (ZUBIPC_IsSegmentCreated(key)) ZUBIPC_DeleteSegment(key);
  return e;
}

}  // namespace ipctest
