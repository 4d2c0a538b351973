// Remote files: against cimomd's admin sessions (both path forms, the
// fallback to the other form, closing on release) and against a scripted
// peer (parameter types on the wire, one DeleteInstance, replies without
// output parameter, failed calls).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "zubcim/remotefile.h"
#include "zubcim/util.h"
#include "zubcimfake.h"
#include "zubcimtest.h"

using namespace ZubCim;
using namespace CimXml;

namespace {

// Builds a client for namespace root/cimv2 that always answers a credential request with
// tester/secret. `ca` stays empty for the scripted peer, which is reached by plain peer.url().
ClientRef Connect(const std::string& url, const std::string& ca = std::string()) {
  ClientAuthCBIFCRef creds(new zubcimtest::FixedCredentials("tester", "secret"));
  return ClientRef(Client::Create(url, "root/cimv2", creds, ca));
}

// Counts the captured lines that start with `prefix`: rfind(prefix, 0) == 0 is a starts-with test,
// and the bool adds 0 or 1. For example, a prefix ending in "Caught an exception: " counts each
// such line once, whatever text follows it.
size_t Count(const zubtest::LogCapture& log, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : log.lines()) n += l.text.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(RemoteFile, WritesSeeksAndReadsOnThePeer) {
  zubcimtest::FarwatchCimom cimom("");
  // The session path "/admin/Tarvex/f.cmd" resolves inside AdminRoot, so the Tarvex folder and an
  // empty f.cmd must exist before create.
  mkdir((cimom.AdminRoot() + "/Tarvex").c_str(), 0700);
  cimomtest::WriteFile(cimom.AdminRoot() + "/Tarvex/f.cmd", "");
  ClientRef client = Connect(cimom.HttpsUrl(), cimom.Pki().ca);

  // Declared outside the block so the session's path is still at hand after the last RemoteFileRef
  // is gone and the session can be probed.
  CIMObjectPath opened;
  {
    zubtest::LogCapture log;
    RemoteFileRef file = RemoteFileFactory::create(client, "/admin/Tarvex/f.cmd");
    ASSERT_TRUE(file);
    EXPECT_TRUE(log.lines().empty());
    opened = CIMObjectPath(client->nameSpace(), file->instance());
    EXPECT_FALSE(opened.getKeyValue("ID").isNull());
    // Starts at 9 so the test can see that write overwrote it with 0.
    uint32_t value = 9;
    EXPECT_EQ(file->write("<request/>", value), 0);
    EXPECT_EQ(value, 0u);
    uint64_t position = 0;
    EXPECT_EQ(file->getPosition(position), 0);
    // 10 is the length of "<request/>", just written from offset 0.
    EXPECT_EQ(position, 10u);
    EXPECT_EQ(file->seek(0, value), 0);
    EXPECT_EQ(value, 0u);
    // Starts as "old" so the test can see read replace the text rather than append to it.
    String text = "old";
    EXPECT_EQ(file->read(text, 4096, value), 0);
    EXPECT_EQ(text, "<request/>");
    // After seek(0), one read of up to 4096 bytes returns the whole 10-byte file and reports end
    // of file in `value`.
    EXPECT_EQ(value, 1u);  // end of file
  }
  EXPECT_EQ(zubtest::ReadFile(cimom.AdminRoot() + "/Tarvex/f.cmd"), "<request/>");
  // Releasing the last reference closed the session on the peer.
  CIMParamValueArray in, out;
  CIMValue rv;
  // The released session's path no longer names an instance, so a direct call on it fails with
  // CIM_ERR_NOT_FOUND.
  EXPECT_NE(Util::invokeMethod(client, opened, "getPosition", in, out, rv), 0);
  EXPECT_EQ(client->errorCode(), CIM_ERR_NOT_FOUND);
}

TEST(RemoteFile, OtherPathFormWhenTheFirstIsRefused) {
  zubcimtest::FarwatchCimom cimom("");
  // The file lies at the top of AdminRoot, where the second form "_ADMIN:\f.cmd" points.
  cimomtest::WriteFile(cimom.AdminRoot() + "/f.cmd", "reply");
  ClientRef client = Connect(cimom.HttpsUrl(), cimom.Pki().ca);
  {
    // The peer refuses "/adminx/..."; its other form "_ADMIN:\f.cmd" opens.
    zubtest::LogCapture log;
    RemoteFileRef file = RemoteFileFactory::create(client, "/adminx/f.cmd");
    ASSERT_TRUE(file);
    // One Util line comes from the refused first form. No RemoteFile line is written, because the
    // second form succeeded.
    EXPECT_EQ(Count(log, "Util(175.r862): Caught an exception: "), 1u);
    EXPECT_EQ(Count(log, "RemoteFile(178.r862)"), 0u);
    String text;
    uint32_t value;
    EXPECT_EQ(file->read(text, 4096, value), 0);
    EXPECT_EQ(text, "reply");
  }
  {
    // Both forms refused: one line of its own with the second result.
    zubtest::LogCapture log;
    // Both forms fail, so Util logs twice and RemoteFile adds its single line ending in the second
    // call's result.
    EXPECT_FALSE(RemoteFileFactory::create(client, "/admin/missing.cmd"));
    EXPECT_EQ(Count(log, "Util(175.r862): Caught an exception: "), 2u);
    EXPECT_EQ(Count(log, "RemoteFile(178.r862): Problem creating instance of 'Tarvex_Qor_AdminSession': 1"), 1u);
  }
  {
    // A path of neither form is not tried a second time: the one failure
    // is Util's line alone, without a second-call line carrying its result.
    zubtest::LogCapture log;
    EXPECT_FALSE(RemoteFileFactory::create(client, "/etc/passwd"));
    EXPECT_EQ(Count(log, "Util(175.r862): Caught an exception: "), 1u);
    EXPECT_EQ(Count(log, "RemoteFile(178.r862)"), 0u);
  }
}

TEST(RemoteFile, WireTypesAndOneDeleteOnRelease) {
  // A peer with one open file; `noBuffer` leaves read's output out, `fail`
  // answers the methods with a CIM error.
  std::atomic<bool> noBuffer{false}, fail{false};
  // Answers CreateInstance with instance name ID "s1". Extrinsic methods get a return value, or
  // CIM_ERR_FAILED while `fail` is set. Other intrinsic requests, such as DeleteInstance, get an
  // empty success reply.
  cimxmltest::FakePeer peer([&](const cimxmltest::Request& r) {
    return zubcimtest::CimAnswer(r, [&](const Xml::CIMRequest& req, Xml::CIMResponse& rsp) {
      if (req.method == "CreateInstance") {
        Xml::ReturnObject o;
        o.kind = Xml::ReturnObject::INSTANCENAME;
        o.path = CIMObjectPath("Tarvex_Qor_AdminSession");
        o.path.setKeyValue("ID", CIMValue("s1"));
        rsp.objects.push_back(o);
      } else if (!req.intrinsic) {
        if (fail) {
          rsp.errorCode = CIM_ERR_FAILED;
          return;
        }
        // getPosition gets a uint64 (7); each other method gets uint32 0, which read passes out
        // through `value`.
        rsp.returnValue = req.method == "getPosition" ? CIMValue(uint64_t(7)) : CIMValue(uint32_t(0));
        if (req.method == "read" && !noBuffer) rsp.outParams.append(CIMParamValue("buf", CIMValue("data")));
      }
    });
  });
  ClientRef client = Connect(peer.url());
  {
    RemoteFileRef file = RemoteFileFactory::create(client, "/admin/Tarvex/Cluster/ZUB_Manage.cmd");
    ASSERT_TRUE(file);
    // While `second` lives, file.reset() below drops only one reference. The DeleteInstance is
    // sent only when `second` leaves the block.
    RemoteFileRef second = file;  // one more reference: nothing is deleted yet
    uint32_t value;
    String text = "old";
    EXPECT_EQ(file->write("<x/>", value), 0);
    EXPECT_EQ(file->seek(0, value), 0);
    EXPECT_EQ(file->read(text, 4096, value), 0);
    EXPECT_EQ(text, "data");
    uint64_t position;
    EXPECT_EQ(file->getPosition(position), 0);
    EXPECT_EQ(position, 7u);

    // Captures from here on, so earlier successful calls add no lines to the counts.
    zubtest::LogCapture log;
    noBuffer = true;
    text = "old";
    // A reply without "buf" makes read return -1 and leave `text` unchanged, while `value` still
    // takes the reply's return value 0.
    EXPECT_EQ(file->read(text, 16, value), -1);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(Count(log, "RemoteFile(143.r862): No output parameter"), 1u);

    log.Clear();
    fail = true;
    // A CIM error gives CIMEXC_CIM and sets the out value to all ones: 0xFFFFFFFF for read's
    // uint32 and 0xFFFFFFFFFFFFFFFF for the uint64 position.
    EXPECT_EQ(file->read(text, 16, value), CIMEXC_CIM);
    EXPECT_EQ(text, "old");
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_EQ(file->getPosition(position), CIMEXC_CIM);
    EXPECT_EQ(position, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Count(log, "RemoteFile(143.r862): Cauth an exception converting CIMValue to UInt32"), 1u);
    EXPECT_EQ(Count(log, "RemoteFile(91.r862): Cauth an exception converting CIMValue to UInt64"), 1u);
    fail = false;
    // Drops one of the two references. The loop then proves that no DeleteInstance has reached the
    // peer yet.
    file.reset();
    for (const auto& r : peer.requests()) EXPECT_NE(zubcimtest::Decoded(r).method, "DeleteInstance");
  }
  // Every request sent is checked here. Exactly one DeleteInstance names session s1, and each
  // method's parameters carry the wire types the session expects.
  int deletes = 0;
  for (const auto& r : peer.requests()) {
    Xml::CIMRequest req = zubcimtest::Decoded(r);
    if (req.method == "DeleteInstance") {
      ++deletes;
      EXPECT_EQ(req.param("InstanceName")->path.getKeyValue("ID").toString(), "s1");
    } else if (req.method == "CreateInstance") {
      EXPECT_EQ(req.param("NewInstance")->instance.getPropertyValue("filename").toString(),
                "/admin/Tarvex/Cluster/ZUB_Manage.cmd");
    } else if (req.method == "write") {
      ASSERT_EQ(req.params.size(), 1u);
      EXPECT_EQ(req.params[0].getName(), "toWrite");
      EXPECT_EQ(req.params[0].getValue().getType(), STRING);
    } else if (req.method == "seek") {
      ASSERT_EQ(req.params.size(), 1u);
      EXPECT_EQ(req.params[0].getName(), "offset");
      EXPECT_EQ(req.params[0].getValue().getType(), UINT64);
      EXPECT_EQ(req.params[0].getValue().toUInt64(), 0u);
    } else if (req.method == "read") {
      ASSERT_EQ(req.params.size(), 1u);
      EXPECT_EQ(req.params[0].getName(), "length");
      EXPECT_EQ(req.params[0].getValue().getType(), UINT32);
    } else {
      // Any method not matched above lands here, so an unexpected request fails this check.
      EXPECT_EQ(req.method, "getPosition");
      EXPECT_TRUE(req.params.empty());
    }
  }
  EXPECT_EQ(deletes, 1);
}
