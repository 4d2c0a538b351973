// The status engine without a cached cluster (the node has not joined, or
// the join could not read its cluster): every operation answers with a
// code, none touches a record that is not there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"

namespace {

TEST(StatusEmpty, EveryOperationAnswersWithoutACluster) {
  for (uint8_t member : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(member));
    g_bMember.store(member);
    const uint32_t noCluster = member ? ERR_UNKNOWN : ERR_NOT_MEMBER;
    EXPECT_EQ(g_cxStatus.Init(), 0u);
    EXPECT_EQ(g_cxStatus.QueryRemotePeers(), uint32_t{ERR_NOT_MEMBER});
    EXPECT_EQ(g_cxStatus.UpdatePeerData("B", CONN_OK), noCluster);
    EXPECT_EQ(g_cxStatus.StatusWorkComplete("B"), noCluster);
    EXPECT_EQ(g_cxStatus.DisableAff(), noCluster);
    EXPECT_EQ(g_cxStatus.GetConnectionStatus("B"), CONN_UNKNOWN);

    _XZUBCLUSTER* cluster = ZUBLIB_AllocCluster();
    EXPECT_EQ(g_cxStatus.SetClusterInfo(cluster), noCluster);
    EXPECT_EQ(g_cxStatus.GetClusterInfo(cluster), uint32_t{ERR_UNKNOWN});
    ZUBLIB_FreeCluster(cluster, 1);
    _XZUBCLUSTERDATA* data = ZUBLIB_AllocClusterData();
    EXPECT_EQ(g_cxStatus.GetClusterData(data), uint32_t{ERR_NO_DATA});
    ZUBLIB_FreeClusterData(data);
    _XZUBRULE* rules = nullptr;
    EXPECT_EQ(g_cxStatus.GetRules(&rules), uint32_t{ERR_UNKNOWN});
    _XZUBSTATUS* status = ZUBLIB_AllocStatus();
    EXPECT_EQ(g_cxStatus.ProcessStatus(status), uint32_t{ERR_UNKNOWN});
    EXPECT_EQ(ZUBENG_GetStatus(".", status), 0u);
    ZUBLIB_FreeStatus(status);
    _XZUBRESOURCESTATUS one;
    EXPECT_EQ(g_cxStatus.GetResourceData("*", &one), uint32_t{ERR_INVALID_OBJECT});
    _XZUBRESOURCEDATA* all = ZUBLIB_AllocResourceData();
    EXPECT_EQ(g_cxStatus.GetResourceData(all), uint32_t{ERR_NO_DATA});
    ZUBLIB_FreeResourceData(all, 1);
    std::vector<std::string> names;
    EXPECT_EQ(g_cxStatus.GetPeerNames(&names), 0u);
    EXPECT_EQ(names.size(), 1u);  // this cluster's name, empty before the join
    EXPECT_EQ(g_cxStatus.Deinit(), 0u);
  }
  g_bMember.store(0);
}

}  // namespace
