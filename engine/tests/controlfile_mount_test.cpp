// A control-file request of this cluster through the node's mounted
// administration file system, answered by the cluster services' handler.
#include <gtest/gtest.h>

#include <string>

#include "afs/afsmounttest.h"
#include "directory/identity.h"
#include "vek/veksimtest.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

const char kListRequest[] =
    "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterConfig>"
    "<listClusterResources/></clusterConfig></vekRequest>";

TEST(ControlFileMount, LocalRequestReturnsTheHandlersReply) {
  AFSTEST_SKIP_WITHOUT_FUSE();
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.o=lab");
  const std::string root = sim.AddNode("n0");
  sim.Must({"ADDRES", "POOL1_SERVER", "type=pool", "pool=POOL1", "state=running"});
  sim.Must({"ADDRES", "WEB"});
  afstest::CMountedAdmin admin(root, zubtest::BuildDir() + "/lib");
  ASSERT_TRUE(admin.mounted());
  ASSERT_NO_FATAL_FAILURE(vektest::InstallAdmin(root));

  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
  ZubEng::SetClusterIdentity("cn=clusA.o=lab", "clusA", true);
  _XZUBREMOTERESULT* result = ZUBLIB_AllocRemoteResult();
  ASSERT_NE(result, nullptr);

  // The path as the control files give it, and in the node's own form.
  for (const char* path : {"_ADMIN:\\Tarvex\\Cluster\\ClusterConfig.cmd",
                           "/admin/Tarvex/Cluster/ClusterConfig.cmd"}) {
    ASSERT_EQ(ZUBLIB_RemoteRequest(nullptr, path, kListRequest, "vekReply", result), 0u) << path;
    ASSERT_NE(result->pszText, nullptr);
    std::string reply(result->pszText, result->qwLength);
    EXPECT_EQ(reply.size(), strlen(result->pszText));
    EXPECT_EQ(reply.rfind("<vekReply>\n<clusterConfig>\n<listClusterResources>\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("<name>POOL1_SERVER</name>\n<resourceType><pool/></resourceType>\n"),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find("<name>WEB</name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("</vekReply>"), std::string::npos) << reply;
  }

  // A handler that does not know the request still answers; the reply ends
  // at the reply element.
  ASSERT_EQ(ZUBLIB_RemoteRequest("CLUSA", "_ADMIN:\\Tarvex\\Cluster\\ClusterConfig.cmd",
                                 "<vekRequest><clusterConfig><nonsense/></clusterConfig></vekRequest>",
                                 "vekReply", result),
            0u);
  EXPECT_NE(std::string(result->pszText).find("</vekReply>"), std::string::npos) << result->pszText;
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", "_ADMIN:\\Tarvex\\Cluster\\Missing.cmd", kListRequest,
                                 "vekReply", result),
            uint32_t{ERR_VFS_COMMUNICATION});

  ZUBLIB_FreeRemoteResult(result);
  ZubEng::SetClusterIdentity(nullptr, nullptr, false);
}

}  // namespace
