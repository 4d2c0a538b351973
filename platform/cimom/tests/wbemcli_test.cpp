// A third-party client (wbemcli) talks to cimomd over HTTPS with Basic
// authentication: enumerate, get one instance, invoke a method, list and
// read classes; wrong credentials are refused.
#include <gtest/gtest.h>

#include "cimomtest.h"

namespace {

class Wbemcli : public ::testing::Test {
 protected:
  void SetUp() override {
    pki = cimomtest::MakePki(dir.path());
    cimomd.reset(new cimomtest::Cimomd(dir.path(), pki));
  }
  // Runs wbemcli with the CA file; returns its exit status, output in *out.
  int Run(const std::vector<std::string>& args, std::string* out) {
    std::string log = dir.path() + "/wbemcli.log";
    unlink(log.c_str());
    std::vector<std::string> argv = {"wbemcli", "-nl", "-cacert", pki.ca};
    argv.insert(argv.end(), args.begin(), args.end());
    int rc = cimomtest::Run(argv, log);
    *out = cimomtest::ReadFile(log);
    return rc;
  }
  std::string Url(const std::string& creds, const std::string& object) {
    return "https://" + creds + "@127.0.0.1:" + std::to_string(cimomd->HttpsPort()) + "/root/cimv2:" + object;
  }

  zubtest::TempDir dir{"wbemcli"};
  cimomtest::Pki pki;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
};

}  // namespace

TEST_F(Wbemcli, EnumeratesGetsAndInvokes) {
  std::string out;
  ASSERT_EQ(Run({"ei", Url("tester:secret", "Test_Widget")}, &out), 0) << out;
  for (const char* w : {"Name=\"w1\"", "Name=\"w2\"", "Name=\"w3\"", "Size=200"})
    EXPECT_NE(out.find(w), std::string::npos) << w << " in " << out;
  ASSERT_EQ(Run({"gi", Url("tester:secret", "Test_Widget.Name=\"w3\"")}, &out), 0) << out;
  EXPECT_NE(out.find("Label=\"widget 3\""), std::string::npos) << out;
  ASSERT_EQ(Run({"cm", Url("tester:secret", "Test_Widget.Name=\"w3\""), "Resize.NewSize=42"}, &out), 0) << out;
  EXPECT_NE(out.find("Resize: 0"), std::string::npos) << out;
  EXPECT_NE(out.find("OldSize (uint64): 300"), std::string::npos) << out;
  ASSERT_EQ(Run({"gi", Url("tester:secret", "Test_Widget.Name=\"w3\"")}, &out), 0) << out;
  EXPECT_NE(out.find("Size=42"), std::string::npos) << out;
  // Enumerations arrive in chunks, a thousand instances in many; one that
  // fails after its answer began is not taken as a shorter answer.
  ASSERT_EQ(Run({"ei", Url("tester:secret", "Test_Bulk")}, &out), 0) << out.substr(0, 1000);
  for (const char* id : {"Id=\"bulk-0000\"", "Id=\"bulk-0999\""}) EXPECT_NE(out.find(id), std::string::npos) << id;
  EXPECT_NE(Run({"ei", Url("tester:secret", "Test_BulkBroken")}, &out), 0);
  EXPECT_EQ(out.find("Id=\"bulk-1999\""), std::string::npos);
}

TEST_F(Wbemcli, WrongCredentialsAreRefused) {
  std::string out;
  EXPECT_NE(Run({"ei", Url("tester:wrong", "Test_Widget")}, &out), 0);
  EXPECT_NE(out.find("username/password"), std::string::npos) << out;
  EXPECT_EQ(out.find("w1"), std::string::npos);
  EXPECT_NE(cimomd->Log().find("credentials of \"tester\" refused"), std::string::npos);
}

TEST_F(Wbemcli, ClassOperationsAnswerForTheLoadedClasses) {
  std::string out;
  std::string base = "https://tester:secret@127.0.0.1:" + std::to_string(cimomd->HttpsPort()) + "/root/cimv2";
  ASSERT_EQ(Run({"ecn", base}, &out), 0) << out;
  for (const char* c : {"Test_Widget", "Test_Part", "Test_WidgetPart", "Test_Bulk", "Tarvex_Qor_AdminSession"})
    EXPECT_NE(out.find(c), std::string::npos) << c << " in " << out;
  ASSERT_EQ(Run({"ec", base}, &out), 0) << out;
  for (const char* c : {"cimv2:Test_Widget", "-Size=", "cimv2:Tarvex_Qor_AdminSession", "-filename="})
    EXPECT_NE(out.find(c), std::string::npos) << c << " in " << out;
  ASSERT_EQ(Run({"gc", Url("tester:secret", "Test_Widget")}, &out), 0) << out;
  for (const char* member : {"-Name=", "-Size=", "-Label=", "-Flags="})
    EXPECT_NE(out.find(member), std::string::npos) << member << " in " << out;
  EXPECT_EQ(out.find("Test_Part"), std::string::npos) << out;
  // An unknown namespace and an unknown class are named as such.
  EXPECT_NE(Run({"ecn", "https://tester:secret@127.0.0.1:" + std::to_string(cimomd->HttpsPort()) + "/root/nothing"},
                &out),
            0);
  EXPECT_NE(out.find("CIM_ERR_INVALID_NAMESPACE"), std::string::npos) << out;
  EXPECT_NE(Run({"gc", Url("tester:secret", "No_Such_Class")}, &out), 0);
  EXPECT_NE(out.find("CIM_ERR_NOT_FOUND"), std::string::npos) << out;
}
