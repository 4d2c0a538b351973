// The control-file handler called directly, as the administration file
// system calls it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "vek/vekadmin.h"
#include "vek/veksimtest.h"

namespace {

// One open control file's result, freed as the file system frees it.
struct CResult {
  // Zeroing leaves text and workBuffer null and used at 0 before the first write, so both the
  // destructor and Text are well defined for an unused result.
  AfsResult r;
  CResult() { std::memset(&r, 0, sizeof r); }
  ~CResult() {
    free(r.text);
    free(r.workBuffer);
  }
  // Uses r.used rather than strlen, so the text is read only up to the length the handler reports.
  std::string Text() const { return r.text ? std::string(r.text, r.used) : std::string(); }
};

// Both lengths include the terminating NUL. Replies accumulate in the open file's result, so only
// the text appended by this write is returned, starting at the old used.
std::string Write(CResult& res, const char* param, const std::string& data) {
  size_t before = res.r.used;
  EXPECT_EQ(VEKADM_CommandHandler(static_cast<int>(strlen(param)) + 1, param,
                                  static_cast<int>(data.size()) + 1, data.c_str(), 0, &res.r),
            0);
  return res.Text().substr(before);
}

// Gives the full control-file write for one verb. For example, ("clusterConfig",
// "listClusterResources") ends with
// <vekRequest><clusterConfig><listClusterResources/></clusterConfig></vekRequest>.
std::string Request(const std::string& group, const std::string& verb) {
  return "<virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><" + group + "><" + verb +
         "/></" + group + "></vekRequest>";
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class VekAdmin : public ::testing::Test {
 protected:
  // n0 is a member and n1 is configured but not joined. The name R&D checks XML escaping. ZUB_ROOT
  // points at n0, so the handler answers as n0 until the fixture is destroyed.
  void SetUp() override {
    root_ = sim_.AddNode("n0");
    sim_.AddNode("n1", false);
    sim_.Must({"ADDRES", "POOL1_SERVER", "type=pool", "pool=POOL1", "ip=10.1.2.20", "state=running"});
    sim_.Must({"ADDRES", "TPL", "type=template"});
    sim_.Must({"ADDRES", "R&D"});
    env_.reset(new zubtest::ScopedEnv("ZUB_ROOT", root_.c_str()));
  }
  vektest::CSimCluster sim_{"clusA", 100, "cn=clusA.o=lab"};
  std::string root_;
  std::unique_ptr<zubtest::ScopedEnv> env_;
};

TEST_F(VekAdmin, ResourceListOfTheConfigFile) {
  CResult res;
  std::string reply = Write(res, "Config", Request("clusterConfig", "listClusterResources"));
  // rfind with position 0 only tests whether the reply begins with this text.
  EXPECT_EQ(reply.rfind("<vekReply>\n<clusterConfig>\n<listClusterResources>\n<resourceInfo>\n", 0), 0u)
      << reply;
  EXPECT_TRUE(Has(reply,
                  "<resourceInfo>\n<name>POOL1_SERVER</name>\n<resourceType><pool/></resourceType>\n"
                  "<state>running</state>\n<location>n0</location>\n<incarnation>1</incarnation>\n"
                  "<revision>1</revision>\n<upSince>"))
      << reply;
  // The pool's DN is its own cn put in front of the cluster DN. The dotted cn=clusA.o=lab appears
  // with commas, as cn=POOL1_SERVER,cn=clusA,o=lab.
  EXPECT_TRUE(Has(reply, "<ipAddress>10.1.2.20</ipAddress>\n"
                         "<distinguishedName>cn=POOL1_SERVER,cn=clusA,o=lab</distinguishedName>\n"
                         "<poolName>POOL1</poolName>\n</resourceInfo>\n"));
  // A template that was never started reports offline, with an empty location, incarnation 0 and
  // an empty upSince.
  EXPECT_TRUE(Has(reply, "<name>TPL</name>\n<resourceType><template/></resourceType>\n<state>offline</state>\n"
                         "<location/>\n<incarnation>0</incarnation>\n<revision>1</revision>\n<upSince/>\n"));
  EXPECT_TRUE(Has(reply, "<name>R&amp;D</name>\n<resourceType><resource/></resourceType>\n"));
  EXPECT_TRUE(Has(reply, "</listClusterResources>\n<result value=\"0\"><description>success</description>"
                         "</result>\n</clusterConfig>\n</vekReply>\n"));
  // After a reply, the flag marks data as available, the text is NUL-terminated at used, capacity
  // is a multiple of 4096, and the work buffer is freed.
  EXPECT_EQ(res.r.flags & AFS_RESULT_HAS_DATA, AFS_RESULT_HAS_DATA);
  EXPECT_EQ(res.r.text[res.r.used], '\0');
  EXPECT_EQ(res.r.capacity % 4096, 0);
  EXPECT_EQ(res.r.workBuffer, nullptr);  // released once the request is served
}

TEST_F(VekAdmin, ReportAndManageFiles) {
  CResult report;
  std::string reply = Write(report, "Report", Request("clusterReport", "getClusterReport"));
  // The report carries the cluster state, including n1 as down, followed by the cluster
  // configuration.
  EXPECT_TRUE(Has(reply, "<vekReply>\n<clusterReport>\n<getClusterReport>\n<clusterState>\n<epoch>1</epoch>\n"
                         "<masterNode>n0</masterNode>\n<nodeInfo>\n<name>n0</name>\n<number>0</number>\n"
                         "<state>member</state>\n</nodeInfo>\n<nodeInfo>\n<name>n1</name>\n<number>1</number>\n"
                         "<state>down</state>\n</nodeInfo>\n<resourceInfo>\n<name>POOL1_SERVER</name>\n"))
      << reply;
  EXPECT_TRUE(Has(reply, "</clusterState>\n<clusterConfig>\n<name>clusA</name>\n"
                         "<distinguishedName>cn=clusA,o=lab</distinguishedName>\n<ipAddress>10.1.2.3</ipAddress>\n"));
  EXPECT_TRUE(Has(reply, "</getClusterReport>\n<result value=\"0\">"));

  CResult manage;
  reply = Write(manage, "Manage", Request("clusterManage", "listClusterNodes"));
  EXPECT_EQ(reply.rfind("<vekReply>\n<clusterManage>\n<listClusterNodes>\n<epoch>1</epoch>\n<masterNode>n0</masterNode>\n"
                        "<nodeInfo>\n",
                        0),
            0u)
      << reply;
  // This is the second write to the same open Manage file. Write returns only the new part, so
  // this reply no longer starts with the listClusterNodes reply.
  reply = Write(manage, "Manage", Request("clusterManage", "listClusterResources"));
  EXPECT_TRUE(Has(reply, "<listClusterResources>\n<resourceInfo>\n<name>POOL1_SERVER</name>\n"));
  // Each write's reply is added to what the open file holds.
  EXPECT_TRUE(Has(manage.Text(), "</listClusterNodes>"));
}

TEST_F(VekAdmin, RequestsThatCannotBeServed) {
  // Each case is a file parameter, the data written and a fragment its reply must contain. A verb
  // group that does not belong to the file, or XML with no vekRequest or no verb, gives 7. An
  // unknown verb gives 27 inside its group.
  struct {
    const char* param;
    std::string data;
    std::string expected;
  } cases[] = {
      {"Config", Request("clusterManage", "listClusterNodes"),
       "<vekReply>\n<result value=\"7\"><description>this file serves clusterConfig requests</description>"
       "</result>\n</vekReply>\n"},
      {"Manage", Request("clusterManage", "reboot"),
       "<vekReply>\n<clusterManage>\n<result value=\"27\"><description>unknown verb reboot</description>"
       "</result>\n</clusterManage>\n</vekReply>\n"},
      {"Manage", "hello", "<vekReply>\n<result value=\"7\"><description>no vekRequest element</description>"},
      {"Manage", "<vekRequest><clusterManage></clusterManage></vekRequest>",
       "<vekReply>\n<clusterManage>\n<result value=\"7\"><description>no verb given</description>"},
      {"Other", Request("clusterManage", "listClusterNodes"),
       "<description>unknown control file parameter 'Other'</description>"},
  };
  for (const auto& c : cases) {
    CResult res;
    std::string reply = Write(res, c.param, c.data);
    EXPECT_TRUE(Has(reply, c.expected)) << c.data << "\n" << reply;
  }

  // A node away from its cluster, or without cluster services, answers 16.
  sim_.Must({"LEAVE", "n0"});
  CResult away;
  EXPECT_TRUE(Has(Write(away, "Manage", Request("clusterManage", "listClusterNodes")),
                  "<clusterManage>\n<result value=\"16\">"));
  // An empty root has no cluster services at all, and it gets the same 16 as a node that has left.
  zubtest::TempDir lonely;
  zubtest::ScopedEnv env("ZUB_ROOT", lonely.path().c_str());
  CResult none;
  EXPECT_TRUE(Has(Write(none, "Config", Request("clusterConfig", "listClusterResources")),
                  "<result value=\"16\"><description>node is not a member of the cluster</description>"));
}

// The request is cut just before the verb element. The first piece gets no reply and used stays 0.
// Only the second piece completes the request, and the work buffer is freed after it.
TEST_F(VekAdmin, ARequestWrittenInPieces) {
  CResult res;
  std::string req = Request("clusterManage", "listClusterNodes");
  size_t cut = req.find("<listClusterNodes");
  EXPECT_EQ(Write(res, "Manage", req.substr(0, cut)), "");
  EXPECT_EQ(res.r.used, 0u);
  std::string reply = Write(res, "Manage", req.substr(cut));
  EXPECT_TRUE(Has(reply, "<listClusterNodes>\n<epoch>1</epoch>")) << reply;
  EXPECT_EQ(res.r.workBuffer, nullptr);
}

}  // namespace
