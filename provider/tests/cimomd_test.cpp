// The provider in the object manager, as a third-party client (wbemcli)
// sees it over HTTPS, with the fake daemon behind it: the class files and
// the registration of the build, callers authenticated by the object
// manager and authorized by the provider.
#include <gtest/gtest.h>

#include "cimomtest.h"
#include "daemonfixture.h"

using namespace prvtest;

namespace {

// Starts the fake daemon and an object manager loaded with the build's registration and class
// files, then drives them through the command-line client over HTTPS.
class ProviderInCimomd : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ResetControls();
    InstallAccountMapping(ipctest::Root(), "");
    // "daemon" gets privilege word 2 only, missing one of the two bits it needs, so the provider
    // will refuse it.
    StandardScenario().Line({"user", "cn=daemon,ou=users,o=tarvex", "2"}).Install(ipctest::Root());
    daemon.reset(new ipctest::FakeDaemon(false, zubtest::BuildDir() + "/provider/tests/fakelib"));
    ASSERT_TRUE(daemon->Ready());
    // The generated CA is handed to the client so that it accepts the server's certificate.
    pki = cimomtest::MakePki(dir.path());
    // The object manager names the caller by the user it authenticated:
    // local users, whom the account map knows.
    cimomtest::WriteFile(dir.path() + "/local-users", "root " + cimomtest::Sha256Hex("secret") + "\ndaemon " +
                                                          cimomtest::Sha256Hex("secret") + "\n");
    const std::string share = zubtest::BuildDir() + "/share/cimom";
    cimomd.reset(new cimomtest::Cimomd(dir.path(), pki,
                                       "registration = " + share + "/TarvexFarwatchCluster.reg\nclass_file = " + share +
                                           "/TarvexFarwatchCluster.mof\ntest_users = local-users\n"));
  }
  void TearDown() override {
    // The object manager is stopped before the daemon, the reverse of setup.
    cimomd.reset();
    daemon.reset();
  }

  int Wbemcli(const std::vector<std::string>& args, std::string* out) {
    const std::string log = dir.path() + "/wbemcli.log";
    // The old log is removed first, so a client that writes nothing cannot pass off an earlier
    // run's output.
    unlink(log.c_str());
    std::vector<std::string> argv = {"wbemcli", "-nl", "-cacert", pki.ca};
    argv.insert(argv.end(), args.begin(), args.end());
    int rc = cimomtest::Run(argv, log);
    *out = cimomtest::ReadFile(log);
    return rc;
  }
  // The credentials go in the URL, followed by the object manager's HTTPS port, the root/cimv2
  // namespace and the object.
  std::string Url(const std::string& object, const std::string& creds = "root:secret") {
    return "https://" + creds + "@127.0.0.1:" + std::to_string(cimomd->HttpsPort()) + "/root/cimv2:" + object;
  }
  static bool Has(const std::string& out, const std::string& what) { return out.find(what) != std::string::npos; }

  zubtest::TempDir dir{"prvcimomd"};
  cimomtest::Pki pki;
  std::unique_ptr<ipctest::FakeDaemon> daemon;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
};

}  // namespace

// One run covers enumeration, getting an instance, calling a method and association names, all
// through the object manager.
TEST_F(ProviderInCimomd, WbemcliEnumeratesGetsInvokesAndFollowsAssociations) {
  std::string out;
  ASSERT_EQ(Wbemcli({"ei", Url("Tarvex_FarwatchCluster")}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "zubClusterName=\"c1\"")) << out;
  EXPECT_TRUE(Has(out, "zubFlags=17")) << out;

  ASSERT_EQ(Wbemcli({"ein", Url("Tarvex_FarwatchClusterResource")}, &out), 0) << out;
  for (const char* r : {"cn=R1,", "cn=R2,", "cn=R3,"}) EXPECT_TRUE(Has(out, r)) << r << " in " << out;
  ASSERT_EQ(Wbemcli({"ei", Url("Tarvex_FarwatchClusterPeer")}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "zubPeerClusterURL=\"https://127.0.2.1:5989\"")) << out;
  ASSERT_EQ(Wbemcli({"ei", Url("Tarvex_FarwatchClusterResourceStatus")}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "zubLocation=\"c1\"")) << out;

  const std::string r1 = "Tarvex_FarwatchClusterResource.InstanceID=\"Tarvex:ZUB:Tarvex_FarwatchClusterResource:" +
                         ResourceDN("R1") + "\"";
  ASSERT_EQ(Wbemcli({"gi", Url(r1)}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "zubResourceName=\"R1\"")) << out;
  EXPECT_TRUE(Has(out, "zubPriority=10")) << out;

  // The method call reaches the daemon as message 3 with the resource, 1 and the node, and returns
  // 0.
  ASSERT_EQ(Wbemcli({"cm", Url(r1), "zubOnline.strNode=c1n2"}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "zubOnline: 0")) << out;
  EXPECT_EQ(ipctest::CallsLog().back(), "3|R1|1|c1n2");

  // Through the rule association, R1 gets its own rule and not the cluster's.
  ASSERT_EQ(Wbemcli({"ain", "-ac", "Tarvex_FarwatchClusterResourceXformAssn", Url(r1)}, &out), 0) << out;
  EXPECT_TRUE(Has(out, "0000000a:0000000b:0000000c:0000000d")) << out;
  EXPECT_FALSE(Has(out, "00000001:00000002")) << out;
}

// "daemon" authenticates but lacks privileges, so the provider refuses it with access denied and
// logs the refusal. root with a wrong password is refused by the object manager before the
// provider is reached.
TEST_F(ProviderInCimomd, CallersWithoutThePrivilegesOrTheirPasswordAreRefused) {
  std::string out;
  EXPECT_NE(Wbemcli({"ei", Url("Tarvex_FarwatchCluster", "daemon:secret")}, &out), 0);
  EXPECT_TRUE(Has(out, "CIM_ERR_ACCESS_DENIED")) << out;
  EXPECT_FALSE(Has(out, "zubClusterName")) << out;
  // The provider's own line reaches the object manager's log.
  EXPECT_TRUE(Has(cimomd->Log(), "Attempted unauthorized access.  User: cn=daemon,ou=users,o=tarvex")) << cimomd->Log();
  EXPECT_NE(Wbemcli({"ei", Url("Tarvex_FarwatchCluster", "root:wrong")}, &out), 0);
  EXPECT_TRUE(Has(out, "username/password")) << out;
  EXPECT_FALSE(Has(out, "zubClusterName")) << out;
}
