// The cluster services' control files on a node whose /admin is mounted:
// installed by vekctl, served by afsd through libvekadmin from the simulator.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "afs/afsmounttest.h"
#include "vek/veksimtest.h"
#include "zubtest/zubprocess.h"

namespace {

const char* const kListResources =
    "<vekRequest><clusterConfig><listClusterResources/></clusterConfig></vekRequest>";

// The way the engine asks a control file: open "r+", write the whole
// request, seek to the start, read in pieces of up to 511 bytes until the
// reply's end mark or the end of the file.
std::string EngineRequest(const std::string& path, const std::string& request) {
  FILE* f = std::fopen(path.c_str(), "r+");
  if (!f) return "<open failed: " + std::string(std::strerror(errno)) + ">";
  std::string reply;
  if (std::fwrite(request.data(), 1, request.size(), f) == request.size() &&
      std::fseek(f, 0, SEEK_SET) == 0) {
    char buf[512];
    size_t n;
    while (reply.find("</vekReply>") == std::string::npos && (n = std::fread(buf, 1, 511, f)) > 0)
      reply.append(buf, n);
  }
  std::fclose(f);
  return reply;
}

TEST(VekAdminMounted, ClusterConfigListsTheSimulatorsResources) {
  AFSTEST_SKIP_WITHOUT_FUSE();
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.o=lab");
  const std::string root = sim.AddNode("n0");
  sim.Must({"ADDRES", "POOL1_SERVER", "type=pool", "pool=POOL1", "state=running"});
  sim.Must({"ADDRES", "TPL", "type=template"});
  sim.Must({"ADDRES", "WEB"});

  afstest::CMountedAdmin admin(root, zubtest::BuildDir() + "/lib");
  ASSERT_TRUE(admin.mounted());
  ASSERT_NO_FATAL_FAILURE(vektest::InstallAdmin(root));
  const std::string file = admin / "Tarvex/Cluster/ClusterConfig.cmd";

  std::string reply = EngineRequest(
      file, "<virtualIO><datastream name=\"command\"/></virtualIO>" + std::string(kListResources));
  EXPECT_EQ(reply.rfind("<vekReply>\n<clusterConfig>\n<listClusterResources>\n", 0), 0u) << reply;
  for (const char* part :
       {"<name>POOL1_SERVER</name>\n<resourceType><pool/></resourceType>\n<state>running</state>\n"
        "<location>n0</location>\n",
        "<poolName>POOL1</poolName>\n",
        "<name>TPL</name>\n<resourceType><template/></resourceType>\n",
        "<name>WEB</name>\n<resourceType><resource/></resourceType>\n",
        "</listClusterResources>\n<result value=\"0\"><description>success</description></result>\n"
        "</clusterConfig>\n</vekReply>\n"})
    EXPECT_NE(reply.find(part), std::string::npos) << part << "\nin:\n" << reply;

  // A person at a shell gets the same document.
  zubtest::XRun shell = zubtest::RunProgram(
      {"/bin/sh", "-c", "echo \"$1\" > \"$0\" && cat \"$0\"", file, kListResources});
  EXPECT_EQ(shell.status, 0) << shell.err;
  EXPECT_EQ(shell.out, reply);
}

}  // namespace
