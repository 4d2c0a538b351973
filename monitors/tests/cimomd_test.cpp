// The whole road of a report on one node: the monitors log in to the
// object manager with the credentials the engine stored, the CIM provider
// takes the report and hands it to the (fake) daemon over the IPC.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "cimomtest.h"
#include "ipctestenv.h"
#include "providertest.h"
#include "reportenv.h"

namespace {

// The administrator's DN is named once here so that the scenario's user line refers to it.
const char kAdminDN[] = "cn=zubadmin,ou=users,o=tarvex";

class ReportThroughCimomd : public ::testing::Test {
 protected:
  // The steps run in a fixed order: the IPC controls are reset, then the account mapping and
  // scenario are installed under the IPC root. The fake daemon must then report Ready, as a fatal
  // assertion, before the object manager is built. The URL is taken last from the object manager's
  // HTTPS port on the loopback address.
  void SetUp() override {
    ipctest::ResetControls();
    prvtest::InstallAccountMapping(ipctest::Root(), "");
    prvtest::Scenario()
        .Line({"cluster", "c1", "cn=c1,ou=kestin,o=tarvex", "0x11", "7", "<zubSettings/>", "-"})
        .Line({"user", kAdminDN, "6"})
        .Install(ipctest::Root());
    daemon.reset(new ipctest::FakeDaemon(false, zubtest::BuildDir() + "/provider/tests/fakelib"));
    ASSERT_TRUE(daemon->Ready());
    pki = cimomtest::MakePki(dir.path());
    // The object manager's own users: "root" maps to the administrator.
    cimomtest::WriteFile(dir.path() + "/local-users", "root " + cimomtest::Sha256Hex("s3cret") + "\n");
    const std::string share = zubtest::BuildDir() + "/share/cimom";
    // The configuration is three key = value lines: the registration file, the class file and the
    // local users file written just above. A login as root with s3cret is checked against that
    // file's SHA-256 hex digest.
    cimomd.reset(new cimomtest::Cimomd(dir.path(), pki,
                                       "registration = " + share + "/TarvexFarwatchCluster.reg\nclass_file = " + share +
                                           "/TarvexFarwatchCluster.mof\ntest_users = local-users\n"));
    url = "https://127.0.0.1:" + std::to_string(cimomd->HttpsPort());
  }
  // The object manager is destroyed before the daemon, the reverse of the order in which SetUp
  // creates them.
  void TearDown() override {
    cimomd.reset();
    daemon.reset();
  }
  // Keeps only the IPC calls log entries that begin with "5|", which is how the reports are told
  // apart from other calls; their order is kept.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const auto& l : ipctest::CallsLog())
      if (l.compare(0, 2, "5|") == 0) out.push_back(l);
    return out;
  }

  zubtest::TempDir dir{"moncimomd"};
  zubtest::ScopedEnv rootEnv{"ZUB_ROOT", ipctest::Root().c_str()};
  montest::CReportNode node{ipctest::Root()};
  cimomtest::Pki pki;
  std::unique_ptr<ipctest::FakeDaemon> daemon;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
  std::string url;
};

TEST_F(ReportThroughCimomd, BothMonitorsReachTheDaemon) {
  // The node stores the object manager's URL with the root login, and the monitors read these back
  // when they log in.
  ASSERT_TRUE(node.StoreCredentials(url, "root", "s3cret"));
  node.WriteSettings("<cimCaFile>" + pki.ca + "</cimCaFile>");
  // Two nodes, one of them gone: 50 percent, one node.
  mkdir((dir.path() + "/n1").c_str(), 0755);
  node.sim().Must({"ADDNODE", "n1", dir.path() + "/n1"});
  const std::string logs = dir.path();
  std::vector<pid_t> pids;
  // Both monitors run in the foreground with a one-second interval and report cluster c1 to the
  // object manager's URL. Each logs to its own file so that a failure can print it.
  for (const std::string name : {"nodeshare", "nodetally"})
    pids.push_back(zubtest::StartProgram({montest::Program(name), "-d", "-s", "-l1", "-cc1", "-u", url},
                                         {"ZUB_ROOT=" + ipctest::Root()}, logs + "/" + name + ".log"));
  // Waits up to 30 seconds for both report lines; they are matched whole, so a report with any
  // other health value does not end the wait.
  bool both = zubtest::WaitFor(
      [&] {
        auto r = Reports();
        return std::find(r.begin(), r.end(), "5|c1|nodeshare|50") != r.end() &&
               std::find(r.begin(), r.end(), "5|c1|nodetally|1") != r.end();
      },
      30000);
  // The monitors are stopped whether or not the wait succeeded, each given 5 seconds, and both
  // must exit with status 0.
  for (pid_t pid : pids) EXPECT_EQ(zubtest::StopProgram(pid, 5000), 0);
  // On failure all three logs are printed: those of the two monitors and of the object manager.
  EXPECT_TRUE(both) << zubtest::ReadFile(logs + "/nodeshare.log") << zubtest::ReadFile(logs + "/nodetally.log")
                    << zubtest::ReadFile(dir.path() + "/cimomd.log");
}

TEST_F(ReportThroughCimomd, AnUntrustedCertificateGetsNoLogin) {
  ASSERT_TRUE(node.StoreCredentials(url, "root", "s3cret"));
  // The CA file comes from a second PKI named other, so the certificate of the object manager,
  // built with the first PKI, does not check out against it.
  node.WriteSettings("<cimCaFile>" + cimomtest::MakePki(dir.path(), "other").ca + "</cimCaFile>");
  const std::string log = dir.path() + "/nodeshare.log";
  pid_t pid = zubtest::StartProgram({montest::Program("nodeshare"), "-d", "-s", "-l1", "-cc1", "-u", url},
                                    {"ZUB_ROOT=" + ipctest::Root()}, log);
  // Success here is the client's log line for a failed instance enumeration, seen within 15
  // seconds.
  EXPECT_TRUE(zubtest::WaitFor(
      [&] { return zubtest::ReadFile(log).find("MonitorCimClient(76.r862): Problem getting instances of class: ") !=
                   std::string::npos; },
      15000))
      << zubtest::ReadFile(log);
  EXPECT_EQ(zubtest::StopProgram(pid, 5000), 0);
  // No report reaches the daemon, and the object manager's log never mentions credentials, so no
  // login got as far as it.
  EXPECT_TRUE(Reports().empty());
  EXPECT_EQ(zubtest::ReadFile(dir.path() + "/cimomd.log").find("credentials of"), std::string::npos);
}

}  // namespace
