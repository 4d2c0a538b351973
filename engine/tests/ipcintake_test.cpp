// The IPC intake's work item and the cluster functions, in one process: the
// priorities of requests, the answer an unserved request gets when its item
// goes, and the argument checks of the handlers. The client side of a
// request is played here with the transport's own calls.
#include <gtest/gtest.h>

#include <string>

#include "ipc/ipcexecutework.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"
#include "zub/zubrecordops.h"
#include "zubeng/ipcintake.h"
#include "zubeng/registration.h"

namespace {

// A request's own objects as its client makes them: the response semaphore
// and the segment with the request data.
class CClientRequest {
 public:
  explicit CClientRequest(uint32_t id, uint64_t size = 480) {
    EXPECT_EQ(ZUBIPC_UniqueKey(&m_key), 0u);
    EXPECT_EQ(ZUBIPC_CreateSemaphoreSet(m_key, 1, 0), 0u);
    EXPECT_EQ(ZUBIPC_CreateSegment(m_key, size), 0u);
    msg = {ZUBIPC_PROTOCOL_VERSION, id, size, m_key, 0};
  }
  ~CClientRequest() {
    if (ZUBIPC_IsSemaphoreSetCreated(m_key)) ZUBIPC_DeleteSemaphoreSet(m_key);
    if (ZUBIPC_IsSegmentCreated(m_key)) ZUBIPC_DeleteSegment(m_key);
  }
  // The status of the answer, or the failure of the wait (1029: none came).
  uint32_t Answer() {
    XZUBIPCRESPONSEMSG header = {};
    uint32_t e = ZUBIPC_ReadResponseMsg(m_key, &header, 1);
    return e == ERR_SUCCESS ? header.dwStatus : e;
  }

  XZUBIPCREQUESTMSG msg;

 private:
  int32_t m_key = 0;
};

TEST(IpcExecuteWork, ControlFileRequestsComeFirst) {
  for (uint32_t id = 0; id <= 8; ++id) {
    XZUBIPCREQUESTMSG msg = {ZUBIPC_PROTOCOL_VERSION, id, 0, 0, 0};
    CIpcExecuteWork* work = new CIpcExecuteWork(msg);
    EXPECT_EQ(work->priority, id == IPC_VFS_REQUEST ? 10u : 20u) << id;
    work->m_bServed = 1;  // nothing to answer
    work->Destroy(true);
  }
}

// An item that goes unrun (refused by the queue, dropped at shutdown)
// answers its client with the refusal at once; the client's wait does not
// run into its time-out.
TEST(IpcExecuteWork, UnservedRequestIsAnsweredWhenItsItemGoes) {
  CClientRequest dropped(IPC_GET_CLUSTER_DATA);
  CIpcExecuteWork* work = new CIpcExecuteWork(dropped.msg);
  work->Destroy(true);
  EXPECT_EQ(dropped.Answer(), uint32_t{ERR_LOCK});

  CClientRequest refused(IPC_GET_CONNECTIONS);
  work = new CIpcExecuteWork(refused.msg);
  work->SetRefusal(ERR_NO_MEMORY);
  work->Destroy(true);
  EXPECT_EQ(refused.Answer(), uint32_t{ERR_NO_MEMORY});
}

// A request the IPC server was asked to serve is answered by the server
// alone: its item adds no second answer when it goes.
TEST(IpcExecuteWork, ServedRequestIsAnsweredOnce) {
  CClientRequest request(77);  // no such message: the server answers 1007
  CIpcExecuteWork* work = new CIpcExecuteWork(request.msg);
  work->DoWork();
  EXPECT_EQ(work->m_bServed, 1);
  work->Destroy(false);
  EXPECT_EQ(request.Answer(), uint32_t{ERR_NO_MEMORY});
  EXPECT_EQ(request.Answer(), uint32_t{ERR_TIMEOUT}) << "answered twice";
}

TEST(ClusterFunctions, ArgumentChecks) {
  _XZUBPEERCONNECTIONS* list = ZUBLIB_AllocPeerConnections();
  _XZUBPEERCONNECTIONS wrongTag = {8, nullptr};
  EXPECT_EQ(ZUBENG_GetConnections(nullptr), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBSDK_GetConnections(&wrongTag), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_GetClusterConnections(nullptr, list), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_GetClusterConnections("", list), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_GetClusterConnections("clusB", &wrongTag), uint32_t{ERR_INVALID_PARAMETER});
  // Another cluster is asked through its CIM object manager, which cannot
  // be reached yet.
  EXPECT_EQ(ZUBLIB_GetClusterConnections("clusB", list), uint32_t{ERR_CIM_CLIENT});
  EXPECT_EQ(list->pConnections, nullptr);
  ZUBLIB_FreePeerConnections(list, 1);
  EXPECT_EQ(ZUBLIB_ClearConnections(), 0u);

  uint32_t rights = 7;
  EXPECT_EQ(ZUBSDK_GetUserPrivileges("cn=x", nullptr), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBENG_GetUserPrivileges(nullptr, &rights), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(rights, 0u);
  g_bMember.store(0);
  rights = 7;
  EXPECT_EQ(ZUBENG_GetUserPrivileges("cn=x", &rights), uint32_t{ERR_NOT_MEMBER});
  EXPECT_EQ(rights, 0u);

  // Nothing cached: the status engine's answers.
  _XZUBCLUSTERDATA* data = ZUBLIB_AllocClusterData();
  EXPECT_EQ(ZUBSDK_GetClusterData(data), uint32_t{ERR_NO_DATA});
  ZUBLIB_FreeClusterData(data);
  _XZUBCLUSTER* cluster = ZUBLIB_AllocCluster();
  EXPECT_EQ(ZUBSDK_GetClusterInfo(cluster), uint32_t{ERR_UNKNOWN});
  ZUBLIB_FreeCluster(cluster, 1);
}

}  // namespace
