// The admin-session class: files under the node's "/admin" are opened,
// written, positioned, read and closed through CIM; nothing else opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cimomclient.h"

using namespace CimXml;

namespace {

const char* const kNs = "root/cimv2";

// Each test gets its own folder, admin tree and cimomd. Besides one real command file the tree
// holds a symlink to a file outside, a symlink to the folder above, and a FIFO, all of which must
// stay unopenable.
class Admin : public ::testing::Test {
 protected:
  void SetUp() override {
    admin = dir.path() + "/admin";
    mkdir(admin.c_str(), 0755);
    mkdir((admin + "/Tarvex").c_str(), 0755);
    mkdir((admin + "/Tarvex/Cluster").c_str(), 0755);
    // Starts empty, so after the writes the file holds exactly the written bytes.
    cimomtest::WriteFile(admin + "/Tarvex/Cluster/ZUB_Manage.cmd", "");
    // Its content is checked after the refused opens to show that nothing was written through a
    // link.
    cimomtest::WriteFile(dir.path() + "/outside.txt", "secret outside");
    symlink((dir.path() + "/outside.txt").c_str(), (admin + "/link.txt").c_str());
    symlink(dir.path().c_str(), (admin + "/linkdir").c_str());
    mkfifo((admin + "/fifo").c_str(), 0600);
    pki = cimomtest::MakePki(dir.path());
    // admin_max_sessions = 4 is the limit the session-limit test counts against.
    cimomd.reset(new cimomtest::Cimomd(dir.path(), pki, "admin_root = " + admin + "\nadmin_max_sessions = 4\n"));
  }
  ClientCIMOMHandleRef Client(const String& user = "tester", const String& password = "secret") {
    return cimomtest::Client(cimomd->HttpsUrl(), pki.ca, user, password);
  }
  // A session is opened by creating an instance whose filename property names the file; the
  // returned path, with its ID key, names the session in later calls.
  static CIMObjectPath Open(const ClientCIMOMHandleRef& c, const String& file) {
    CIMInstance inst("Tarvex_Qor_AdminSession");
    inst.setProperty("filename", CIMValue(file));
    return c->createInstance(kNs, inst);
  }
  // Output parameters go to a scratch array unless `out` is given, so callers that ignore them
  // pass nothing.
  static CIMValue Call(const ClientCIMOMHandleRef& c, const CIMObjectPath& s, const char* m,
                       CIMParamValueArray in, CIMParamValueArray* out = nullptr) {
    CIMParamValueArray o;
    CIMValue v = c->invokeMethod(kNs, s, m, in, out ? *out : o);
    return v;
  }

  zubtest::TempDir dir{"cimomadm"};
  std::string admin;
  cimomtest::Pki pki;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
};

// Gives 0 when `f` returns; an exception other than CIMException is not caught and fails the test.
int CimStatus(const std::function<void()>& f) {
  try {
    f();
  } catch (const CIMException& e) {
    return e.getStatus();
  }
  return 0;
}

}  // namespace

TEST_F(Admin, OpenWriteSeekReadClose) {
  auto c = Client();
  // Both path forms name the same file, so the loop writes and reads it twice.
  for (const char* form : {"/admin/Tarvex/Cluster/ZUB_Manage.cmd", "_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd"}) {
    SCOPED_TRACE(form);
    CIMObjectPath s = Open(c, form);
    EXPECT_EQ(s.getClassName(), "Tarvex_Qor_AdminSession");
    // The session ID is a 32-character key.
    EXPECT_EQ(s.getKeyValue("ID").toStringValue().size(), 32u);
    EXPECT_EQ(Call(c, s, "write", {CIMParamValue("toWrite", CIMValue("<request>\xE2\x82\xAC</request>"))}).toUInt32(), 0u);
    // 22 bytes: 9 for "<request>", 3 for the UTF-8 euro sign, 10 for "</request>".
    EXPECT_EQ(Call(c, s, "getPosition", {}).toUInt64(), 22u);
    EXPECT_EQ(Call(c, s, "seek", {CIMParamValue("offset", CIMValue(uint64_t(0)))}).toUInt32(), 0u);
    // A character is never cut: a read of 11 bytes stops before the euro sign.
    CIMParamValueArray out;
    // Eleven bytes would end two bytes into the euro sign's three, so only the first 9 come back.
    EXPECT_EQ(Call(c, s, "read", {CIMParamValue("length", CIMValue(uint32_t(11)))}, &out).toUInt32(), 0u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].getName(), "buf");
    EXPECT_EQ(out[0].getValue().toStringValue(), "<request>");
    out.clear();
    // Return code 1 here, where the 4096 bytes asked exceed the 13 left, which all come back.
    EXPECT_EQ(Call(c, s, "read", {CIMParamValue("length", CIMValue(uint32_t(4096)))}, &out).toUInt32(), 1u);
    EXPECT_EQ(out[0].getValue().toStringValue(), "\xE2\x82\xAC</request>");
    c->deleteInstance(kNs, s);
    // A deleted session is gone: further calls find nothing.
    EXPECT_EQ(CimStatus([&] { Call(c, s, "getPosition", {}); }), CIM_ERR_NOT_FOUND);
  }
  // The file ends as one copy of the text, though each path form wrote it once.
  EXPECT_EQ(cimomtest::ReadFile(admin + "/Tarvex/Cluster/ZUB_Manage.cmd"), "<request>\xE2\x82\xAC</request>");
}

TEST_F(Admin, NothingOutsideTheAdminFolderOpens) {
  auto c = Client();
  struct Case {
    const char* file;
    int status;
  } cases[] = {
      {"/etc/passwd", CIM_ERR_ACCESS_DENIED},
      {"/admin/../outside.txt", CIM_ERR_ACCESS_DENIED},
      {"_ADMIN:\\..\\outside.txt", CIM_ERR_ACCESS_DENIED},
      {"/administrator/x", CIM_ERR_ACCESS_DENIED},
      {"/admin/link.txt", CIM_ERR_ACCESS_DENIED},
      {"/admin/linkdir/outside.txt", CIM_ERR_ACCESS_DENIED},
      {"/admin/fifo", CIM_ERR_ACCESS_DENIED},
      {"/admin/Tarvex", CIM_ERR_ACCESS_DENIED},
      {"/admin", CIM_ERR_ACCESS_DENIED},
      {"/admin/Tarvex/missing.cmd", CIM_ERR_NOT_FOUND},
  };
  // Every path that leaves the admin folder, by "..", a look-alike prefix, a symlink, a FIFO or a
  // folder, is denied; only a missing file inside the folder gives NOT_FOUND.
  for (const auto& cs : cases) EXPECT_EQ(CimStatus([&] { Open(c, cs.file); }), cs.status) << cs.file;
  CIMInstance noName("Tarvex_Qor_AdminSession");
  // Without a filename the create fails as an invalid parameter, not as a denial.
  EXPECT_EQ(CimStatus([&] { c->createInstance(kNs, noName); }), CIM_ERR_INVALID_PARAMETER);
  EXPECT_EQ(cimomtest::ReadFile(dir.path() + "/outside.txt"), "secret outside");
}

TEST_F(Admin, SessionsBelongToTheirUserAndAreLimited) {
  auto mine = Client();
  auto theirs = Client("other", "other");
  CIMObjectPath s = Open(mine, "/admin/Tarvex/Cluster/ZUB_Manage.cmd");
  // Another user's session answers NOT_FOUND, as if it did not exist, for calls and deletion
  // alike.
  EXPECT_EQ(CimStatus([&] { Call(theirs, s, "getPosition", {}); }), CIM_ERR_NOT_FOUND);
  EXPECT_EQ(CimStatus([&] { theirs->deleteInstance(kNs, s); }), CIM_ERR_NOT_FOUND);
  EXPECT_EQ(Call(mine, s, "getPosition", {}).toUInt64(), 0u);
  // With `s` these make four sessions, the configured maximum, so the fifth is refused until one
  // is deleted.
  for (int i = 0; i < 3; ++i) Open(mine, "/admin/Tarvex/Cluster/ZUB_Manage.cmd");
  EXPECT_EQ(CimStatus([&] { Open(mine, "/admin/Tarvex/Cluster/ZUB_Manage.cmd"); }), CIM_ERR_FAILED);
  mine->deleteInstance(kNs, s);
  EXPECT_NO_THROW(Open(mine, "/admin/Tarvex/Cluster/ZUB_Manage.cmd"));
}

TEST_F(Admin, OnlyAdministratorsOpenSessions) {
  // "other" logs in (the provider's classes serve it) but is no administrator.
  auto theirs = Client("other", "other");
  EXPECT_EQ(CimStatus([&] { Open(theirs, "/admin/Tarvex/Cluster/ZUB_Manage.cmd"); }), CIM_ERR_ACCESS_DENIED);
  // A missing file is refused the same way, so a non-administrator learns nothing about which
  // files exist.
  EXPECT_EQ(CimStatus([&] { Open(theirs, "/admin/missing.cmd"); }), CIM_ERR_ACCESS_DENIED);
  EXPECT_NE(cimomd->Log().find("admin session refused to \"other\": not an administrator"), std::string::npos);
  // Client() logs in as "tester", who may open the same file.
  EXPECT_NO_THROW(Open(Client(), "/admin/Tarvex/Cluster/ZUB_Manage.cmd"));

}

TEST_F(Admin, AFailedReadStillAnswersItsBuffer) {
  // Bytes that XML cannot carry make the read fail (2); the caller takes the
  // first output parameter whatever the value, so "buf" comes back, empty.
  cimomtest::WriteFile(admin + "/Tarvex/binary.dat", std::string("\x01\x02\x03", 3));
  auto c = Client();
  CIMObjectPath s = Open(c, "/admin/Tarvex/binary.dat");
  CIMParamValueArray out;
  // Code 2 is the failed read; "buf" is still the single output parameter.
  EXPECT_EQ(Call(c, s, "read", {CIMParamValue("length", CIMValue(uint32_t(4096)))}, &out).toUInt32(), 2u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].getName(), "buf");
  EXPECT_EQ(out[0].getValue().toStringValue(), "");
  c->deleteInstance(kNs, s);
}
