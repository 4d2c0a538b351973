// What the client refuses before it makes any IPC object.
#include <gtest/gtest.h>

#include <string>

#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubrecordops.h"

namespace {

// All eight calls run while the array is built, before any check; no daemon is started here, so
// each expected status shows the client refused the call itself.
TEST(Client, RefusesBadArgumentsAtOnce) {
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  char text[] = "t";
  // The tag says 15 while the record passed is 16 bytes long.
  XZUBIPCRECEIVEHEALTHTABLE table = {15, text};
  // One character past the 256 that a name may have.
  std::string dn(257, 'u');
  uint32_t privileges;
  struct Case {
    const char* what;
    uint32_t result, expected;
  } cases[] = {
      {"unknown message", ZUBIPC_SendEx(static_cast<EZUBIPCMSG>(9), cd, 480, cd, 480, 0, 1),
       ERR_NO_MEMORY},
      {"request record of length 0", ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, 0, cd, 480, 0, 1),
       ERR_INVALID_PARAMETER},
      {"response record of length 0", ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, 480, cd, 0, 0, 1),
       ERR_INVALID_PARAMETER},
      {"channel 2", ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, 480, cd, 480, 2, 1), ERR_INVALID_PARAMETER},
      {"time-out -2", ZUBIPC_SendEx(IPC_GET_CLUSTER_DATA, cd, 480, cd, 480, 0, -2), ERR_INVALID_PARAMETER},
      {"wrong record length", ZUBIPC_Send(IPC_GET_CLUSTER_DATA, cd, 479), ERR_INVALID_PARAMETER},
      {"health table tag 15", ZUBIPC_SendEx(IPC_RECEIVE_HEALTH_TABLE, &table, 16, nullptr, 0, 0, 1),
       ERR_INVALID_PARAMETER},
      {"user name of 257 characters",
       ZUBIPC_SendEx(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &privileges, 4, 0, 1),
       ERR_INVALID_PARAMETER},
  };
  // The case's name goes into the failure message, so a failure tells which refusal went wrong.
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  ZUBLIB_FreeClusterData(cd);
}

}  // namespace
