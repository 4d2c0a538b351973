// The health report as the object manager receives it: a scripted CIM
// peer that asks for a login, serves two cluster instances whose names
// differ in letter case only, and records the report.
#include <gtest/gtest.h>

#include <atomic>

#include "cimxml/cimxmlcodec.h"
#include "fakepeer.h"
#include "reportenv.h"

using namespace CimXml;
using cimxmltest::HttpReply;
using cimxmltest::Request;

namespace {

// The password holds a colon and a space, so the Basic header check shows that they pass unchanged
// inside the encoded user:password.
const char kUser[] = "monitor";
const char kPassword[] = "pa:ss w0rd";

// Builds a cluster instance whose InstanceID key and zubClusterName both carry the name as given,
// letter case included.
CIMInstance Cluster(const std::string& name) {
  CIMInstance i("Tarvex_FarwatchCluster");
  i.setProperty("InstanceID", CIMValue("Tarvex:ZUB:Tarvex_FarwatchCluster:" + name));
  i.setProperty("zubClusterName", CIMValue(name));
  CIMPropertyArray keys;
  keys.push_back(CIMProperty("InstanceID", CIMValue("Tarvex:ZUB:Tarvex_FarwatchCluster:" + name)));
  i.setKeys(keys);
  return i;
}

class HealthReport : public ::testing::Test {
 protected:
  // The peer's answer: a login first, then the instances and the report
  // (which fails while `failReports` is above 0).
  std::string Answer(const Request& r) {
    // Any request without Basic authorization gets a 401 with a Basic challenge, so each client is
    // first refused and must then send its credentials.
    if (!r.hasHeader("Authorization: Basic"))
      return HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n");
    Xml::CIMRequest req = Xml::DecodeRequest(r.body.data(), r.body.size());
    Xml::CIMResponse rsp;
    rsp.messageId = req.messageId;
    rsp.method = req.method;
    rsp.intrinsic = req.intrinsic;
    // Enumeration always returns both C1 and c1, uppercase first, so a client matching without
    // regard to case would pick the wrong one.
    if (req.method == "EnumerateInstances") {
      for (const char* name : {"C1", "c1"}) {
        Xml::ReturnObject o;
        o.kind = Xml::ReturnObject::NAMEDINSTANCE;
        o.instance = Cluster(name);
        o.path = CIMObjectPath("root/cimv2", o.instance);
        rsp.objects.push_back(o);
      }
    } else if (failReports > 0) {
      --failReports;
      rsp.errorCode = CIM_ERR_FAILED;
      rsp.errorDescription = "refused";
    } else {
      rsp.returnValue = CIMValue(static_cast<uint32_t>(0));
    }
    String body;
    Xml::EncodeResponse(body, rsp, "h");
    return HttpReply(200, body);
  }
  // Only requests that carried Basic authorization and a body are decoded; those answered with 401
  // are skipped.
  std::vector<Xml::CIMRequest> Calls(const std::string& method) {
    std::vector<Xml::CIMRequest> out;
    for (const Request& r : peer.requests()) {
      if (!r.hasHeader("Authorization: Basic") || r.body.empty()) continue;
      Xml::CIMRequest req = Xml::DecodeRequest(r.body.data(), r.body.size());
      if (req.method == method) out.push_back(req);
    }
    return out;
  }
  pid_t Start(const std::string& name) {
    return zubtest::StartProgram({montest::Program(name), "-d", "-s", "-l1", "-cc1", "-u", peer.url()},
                                 {"ZUB_ROOT=" + root.path()}, log.path() + "/" + name + ".log");
  }
  std::string Log(const std::string& name) { return zubtest::ReadFile(log.path() + "/" + name + ".log"); }

  zubtest::TempRoot root;
  zubtest::TempDir log{"monreport"};
  montest::CReportNode node{root.path()};
  // This is atomic because the peer's handler changes it and may run apart from the test thread.
  std::atomic<int> failReports{0};
  cimxmltest::FakePeer peer{[this](const Request& r) { return Answer(r); }};
};

TEST_F(HealthReport, BothProgramsReportToTheExactlyNamedInstanceWithTheStoredLogin) {
  ASSERT_TRUE(node.StoreCredentials(peer.url(), kUser, kPassword));
  node.WriteSettings("<cimAllowPlainHttp>1</cimAllowPlainHttp>");
  // One after the other: the scripted peer serves one connection at a time.
  size_t reports = 0;
  for (const std::string name : {"nodeshare", "nodetally"}) {
    pid_t pid = Start(name);
    // The expected count grows by one per program and is then set to the actual count after the
    // stop, since a program may report more than once first.
    ++reports;
    ASSERT_TRUE(zubtest::WaitFor([&] { return Calls("zubReportClusterHealth").size() >= reports; }, 20000))
        << Log(name);
    EXPECT_EQ(zubtest::StopProgram(pid, 15000), 0) << name;
    reports = Calls("zubReportClusterHealth").size();
  }

  // Every authorized request must carry exactly the stored user and password, Base64-encoded as
  // user:password.
  const std::string expected = "Authorization: Basic " + montest::Base64(std::string(kUser) + ":" + kPassword);
  for (const Request& r : peer.requests()) {
    if (r.hasHeader("Authorization:")) {
      EXPECT_TRUE(r.hasHeader(expected)) << r.head;
    }
  }

  // Each report names the exact-case c1 instance in root/cimv2, as an extrinsic call with three
  // parameters in order: two strings and a uint32 health.
  std::set<std::string> monitors;
  for (const Xml::CIMRequest& call : Calls("zubReportClusterHealth")) {
    EXPECT_FALSE(call.intrinsic);
    EXPECT_EQ(call.nameSpace, "root/cimv2");
    EXPECT_EQ(call.target.getKeyValue("InstanceID").toStringValue(), "Tarvex:ZUB:Tarvex_FarwatchCluster:c1");
    ASSERT_EQ(call.params.size(), 3u);
    const struct {
      const char* name;
      CIMType type;
    } expect[] = {{"strMonitorName", CIMType::STRING}, {"strClusterName", CIMType::STRING}, {"nHealth", CIMType::UINT32}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(call.params[i].getName(), expect[i].name);
      EXPECT_EQ(call.params[i].getValue().getType(), expect[i].type) << expect[i].name;
    }
    monitors.insert(call.params[0].getValue().toStringValue());
    EXPECT_EQ(call.params[1].getValue().toStringValue(), "c1");
    EXPECT_EQ(call.params[2].getValue().toUInt32(), 0u);  // the one node is a member
  }
  EXPECT_EQ(monitors, (std::set<std::string>{"nodeshare", "nodetally"}));
}

TEST_F(HealthReport, AFailedReportLogsInAgainWithFreshlyReadCredentials) {
  ASSERT_TRUE(node.StoreCredentials(peer.url(), kUser, kPassword));
  node.WriteSettings("<cimAllowPlainHttp>1</cimAllowPlainHttp>");
  // One refused report makes the monitor start again with a new client.
  failReports = 1;
  pid_t share = Start("nodeshare");
  ASSERT_TRUE(zubtest::WaitFor([&] { return Calls("zubReportClusterHealth").size() >= 2; }, 20000))
      << Log("nodeshare");
  EXPECT_EQ(zubtest::StopProgram(share, 5000), 0);
  // The first client enumerated once and failed its report; the second one
  // logged in anew (a refused request without credentials, then with the
  // stored ones) and found the instance again.
  EXPECT_GE(Calls("EnumerateInstances").size(), 2u);
  size_t challenges = 0;
  // A challenge is a request without an Authorization header; at least two means both the first
  // login and the new one.
  for (const Request& r : peer.requests()) challenges += !r.hasHeader("Authorization:");
  EXPECT_GE(challenges, 2u);
  EXPECT_NE(Log("nodeshare").find("MonitorCimClient(128.r862): Problem reporting health: "), std::string::npos);
}

TEST_F(HealthReport, NoLoginOverPlainHttpUnlessTheSettingAllowsIt) {
  ASSERT_TRUE(node.StoreCredentials(peer.url(), kUser, kPassword));
  // With plain HTTP not allowed, the monitor stops before connecting, so the peer records no
  // request at all.
  node.WriteSettings("<cimAllowPlainHttp>0</cimAllowPlainHttp>");
  pid_t share = Start("nodeshare");
  ASSERT_TRUE(zubtest::WaitFor(
      [&] { return Log("nodeshare").find("cimAllowPlainHttp is not set") != std::string::npos; }, 10000))
      << Log("nodeshare");
  EXPECT_EQ(zubtest::StopProgram(share, 5000), 0);
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(HealthReport, WithoutStoredCredentialsNothingIsSent) {
  // StoreCredentials is not called, so the lookup for c1 fails and the client never connects.
  node.WriteSettings("<cimAllowPlainHttp>1</cimAllowPlainHttp>");
  pid_t share = Start("nodeshare");
  ASSERT_TRUE(zubtest::WaitFor(
      [&] {
        return Log("nodeshare").find("WsClientAuthCBIFC(198.r862): Credentials for cluster not found.") !=
               std::string::npos;
      },
      10000))
      << Log("nodeshare");
  EXPECT_EQ(zubtest::StopProgram(share, 5000), 0);
  EXPECT_TRUE(peer.requests().empty());
}

}  // namespace
