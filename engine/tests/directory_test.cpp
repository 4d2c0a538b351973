// Directory helpers that need no directory: hexadecimal text, distinguished
// names, and control-file requests to plain files and to a peer seam.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cimxml/cimexception.h"
#include "directory/dn.h"
#include "directory/identity.h"
#include "directory/remote.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/peerfile.h"
#include "zubtest/zubtest.h"

namespace {

const char kClusterDN[] = "cn=clusA,ou=kestin,o=tarvex";

// Converts with a buffer of the exact size. length goes in as the capacity and comes out as the
// number of characters written, which must be two per byte.
std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string text(bytes.size() * 2, '?');
  unsigned long length = text.size();
  EXPECT_EQ(ZUBLIB_BinToHex(bytes.data(), bytes.size(), &text[0], &length), 0u);
  EXPECT_EQ(length, bytes.size() * 2);
  return text;
}

TEST(Hex, TablesAndRoundTrip) {
  // Each table entry is two characters read as bytes, in lower case: entry 0xAB reads "ab".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_wBinToHexTable[0xAB]), 2), "ab");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&g_wBinToHexTable[0x0F]), 2), "0f");
  // The reverse table maps digits of either case to 0 through 15 and every other byte to 255.
  for (int c = 0; c < 256; ++c) {
    unsigned char expect = c >= '0' && c <= '9'   ? c - '0'
                           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : 255;
    EXPECT_EQ(g_chHexToBinTable[c], expect) << c;
  }
  EXPECT_EQ(Hex({0x00, 0xAB}), "00ab");

  // All 256 byte values make the round trip: 512 characters turn back into the same 256 bytes.
  std::vector<unsigned char> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
  std::string text = Hex(all);
  std::vector<unsigned char> back(256);
  unsigned long length = back.size();
  ASSERT_EQ(ZUBLIB_HexToBin(text.data(), text.size(), back.data(), &length), 0u);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(back, all);

  unsigned char two[2];
  length = 2;
  // Upper-case digits are accepted on input.
  ASSERT_EQ(ZUBLIB_HexToBin("00AB", 4, two, &length), 0u);
  EXPECT_EQ(two[0], 0x00);
  EXPECT_EQ(two[1], 0xAB);
}

TEST(Hex, RefusesShortBuffersOddLengthsAndNonDigits) {
  unsigned char byte = 0x12;
  char text[4];
  // One byte needs two characters, so a capacity of 1 is refused.
  unsigned long length = 1;
  EXPECT_EQ(ZUBLIB_BinToHex(&byte, 1, text, &length), uint32_t{ERR_BUFFER_TOO_SMALL});

  struct {
    const char* text;
    unsigned long capacity;
    uint32_t expect;
  } cases[] = {
      {"abc", 2, ERR_INVALID_PARAMETER},    // odd length
      {"zz", 1, ERR_INVALID_PARAMETER},     // neither is a digit
      {"0g", 1, ERR_INVALID_PARAMETER},     // second is not
      {"g0", 1, ERR_INVALID_PARAMETER},     // first is not
      {"00 1", 2, ERR_INVALID_PARAMETER},   // white space is no digit
      {"0011", 1, ERR_BUFFER_TOO_SMALL},
  };
  // On each failure the capacity comes back unchanged and the first output byte stays 0x5A, so the
  // input is checked before anything is written. "0011" needs two bytes but has room for one.
  for (const auto& c : cases) {
    unsigned char out[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    unsigned long size = c.capacity;
    EXPECT_EQ(ZUBLIB_HexToBin(c.text, strlen(c.text), out, &size), c.expect) << c.text;
    EXPECT_EQ(size, c.capacity) << c.text;
    EXPECT_EQ(out[0], 0x5A) << "nothing is written for " << c.text;
  }
}

TEST(ResourceDN, EscapesTheNameAndNeverCuts) {
  ZubEng::SetClusterIdentity(kClusterDN, "clusA", true);
  struct {
    const char* name;
    const char* dn;
  } cases[] = {
      {"POOL1_SERVER", "CN=POOL1_SERVER,cn=clusA,ou=kestin,o=tarvex"},
      {"a,b", "CN=a\\,b,cn=clusA,ou=kestin,o=tarvex"},
      {"x+y=z", "CN=x\\+y\\=z,cn=clusA,ou=kestin,o=tarvex"},
      {"q\"<>;\\", "CN=q\\\"\\<\\>\\;\\\\,cn=clusA,ou=kestin,o=tarvex"},
      {"#lead trail ", "CN=\\#lead trail\\ ,cn=clusA,ou=kestin,o=tarvex"},
      {" x", "CN=\\ x,cn=clusA,ou=kestin,o=tarvex"},
      {"tab\there", "CN=tab\\09here,cn=clusA,ou=kestin,o=tarvex"},
  };
  // Names are escaped by DN rules. Special characters get a backslash, a leading '#' or space and
  // a trailing space are escaped, and a tab becomes \09.
  for (const auto& c : cases) {
    CDsmlString dn;
    ASSERT_EQ(ZUBLIB_GetResourceDN(c.name, &dn), 0u) << c.name;
    EXPECT_STREQ(dn.GetString(), c.dn);
  }

  CDsmlString dn;
  EXPECT_EQ(ZUBLIB_GetResourceDN("", &dn), uint32_t{ERR_INVALID_PARAMETER});
  // A 129-character name is refused. Exactly 128 gives a length of "CN=" (3) plus 128 plus the
  // comma (1) plus the cluster DN.
  EXPECT_EQ(ZUBLIB_GetResourceDN(std::string(129, 'r').c_str(), &dn), uint32_t{ERR_INVALID_PARAMETER});
  ASSERT_EQ(ZUBLIB_GetResourceDN(std::string(128, 'r').c_str(), &dn), 0u);
  EXPECT_EQ(dn.GetLength(), 3 + 128 + 1 + strlen(kClusterDN));

  // 256 characters fit the records' DN fields, 257 do not: "CN=" + 10 + "," +
  // a cluster DN of 242 characters is 256.
  std::string longDN = "cn=c," + std::string(242 - 7, 'o') + "=x";
  // The base cluster DN is 5 + 235 + 2 = 242 characters. One more makes the resource DN 257
  // characters, and it is refused rather than cut.
  for (size_t extra : {0, 1}) {
    std::string cluster = longDN + std::string(extra, 'x');
    ZubEng::SetClusterIdentity(cluster.c_str(), "clusA", true);
    uint32_t rc = ZUBLIB_GetResourceDN("0123456789", &dn);
    EXPECT_EQ(rc, extra ? uint32_t{ERR_INVALID_PARAMETER} : 0u) << cluster.size();
  }
  ZubEng::SetClusterIdentity(nullptr, nullptr, false);
}

TEST(ResourceDN, ParentSkipsEscapedCommas) {
  // The parent is what follows the first comma that is not escaped.
  EXPECT_EQ(ZubEng::ParentDN("cn=a,cn=c,o=t"), "cn=c,o=t");
  EXPECT_EQ(ZubEng::ParentDN("CN=a\\,b,cn=c,o=t"), "cn=c,o=t");
  // The name ends in an escaped backslash, so the comma after it is a real separator.
  EXPECT_EQ(ZubEng::ParentDN("CN=a\\\\,cn=c"), "cn=c");
  // The result is "o=t": the leading comma is skipped and the first separator is the comma before
  // "o=t".
  EXPECT_EQ(ZubEng::ParentDN(",cn=x,o=t"), "o=t");  // a comma in the first place is no separator
  // A DN with no separator has an empty parent.
  EXPECT_EQ(ZubEng::ParentDN("o=t"), "");
}

// ---- Control-file requests ----

class RemoteRequestTest : public ::testing::Test {
 protected:
  // Every test runs as a member of kClusterDN, with the admin directory under the temporary root.
  // TearDown resets the peer opener, sets both limits to 0 and clears the identity.
  void SetUp() override {
    ZubEng::SetClusterIdentity(kClusterDN, "clusA", true);
    admin_ = root_.MakeDirs("/admin/Tarvex/Cluster");
    result_ = ZUBLIB_AllocRemoteResult();
    ASSERT_NE(result_, nullptr);
  }
  void TearDown() override {
    ZUBLIB_FreeRemoteResult(result_);
    ZUBENG_SetPeerFileOpener(nullptr);
    ZubEng::SetRemoteRequestLimits(0, 0);
    ZubEng::SetClusterIdentity(nullptr, nullptr, false);
  }
  // A plain file: the request overwrites its start, the reading returns the
  // whole content from the start.
  void PutFile(const std::string& rel, const std::string& content) {
    std::ofstream(admin_ + "/" + rel, std::ios::binary) << content;
  }
  std::string Reply() const {
    return result_->pszText ? std::string(result_->pszText, result_->qwLength) : "<none>";
  }

  zubtest::TempRoot root_;
  std::string admin_;
  _XZUBREMOTERESULT* result_ = nullptr;
};

TEST_F(RemoteRequestTest, LocalFileIsReadUpToEitherEndMark) {
  // The request "R" overwrites the plain file's first byte; the reading starts
  // over from the beginning in pieces of 511 bytes.
  const std::string longMarked = "<r><a>1</a></r>" + std::string(1000, ' ') + "tail";
  const std::string longPlain = std::string(1200, 'p');
  struct {
    const char* cluster;
    const char* path;
    std::string content;
    size_t replyLength;  // of "R" + content[1:]
  } cases[] = {
      // The closing tag ends the reading after the piece that holds it.
      {nullptr, "/admin/Tarvex/Cluster/f.cmd", longMarked, 511},
      // The empty-element form ends it too; "." and the name in other case are local.
      {".", "_ADMIN:\\Tarvex\\Cluster\\f.cmd", "xx<r/>yy", 8},
      {"CLUSA", "/admin//Tarvex/Cluster/f.cmd", "<r></r>", 7},
      // No end mark: everything up to the end of the file, and success.
      {"", "/admin/Tarvex/Cluster/f.cmd", longPlain, 1200},
  };
  for (const auto& c : cases) {
    PutFile("f.cmd", c.content);
    // Each case rewrites the file, so the overwrite by "R" from the previous case does not carry
    // over.
    ASSERT_EQ(ZUBLIB_RemoteRequest(c.cluster, c.path, "R", "r", result_), 0u) << c.path;
    EXPECT_EQ(Reply(), ("R" + c.content.substr(1)).substr(0, c.replyLength)) << c.path;
  }
}

TEST_F(RemoteRequestTest, LocalPathMustLieUnderAdminWithoutLinks) {
  PutFile("f.cmd", "<r/>");
  // A file of the same name in the working directory is never used.
  zubtest::TempDir cwd;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(cwd.path().c_str()), 0);
  // A file whose name is the whole control path, in the working directory. It must not be mistaken
  // for the admin file.
  std::ofstream(cwd / "_ADMIN:\\Tarvex\\Cluster\\g.cmd") << "<r/>";
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", "_ADMIN:\\Tarvex\\Cluster\\g.cmd", "R", "r", result_),
            uint32_t{ERR_VFS_COMMUNICATION});
  ASSERT_EQ(chdir(old), 0);

  // One link points at the file itself and one at the admin directory, used as a step on the path.
  ASSERT_EQ(symlink((admin_ + "/f.cmd").c_str(), (admin_ + "/link.cmd").c_str()), 0);
  ASSERT_EQ(symlink(admin_.c_str(), (root_ / "/admin/Linked").c_str()), 0);
  ASSERT_EQ(mkdir((root_ / "/outside").c_str(), 0755), 0);
  std::ofstream(root_ / "/outside/f.cmd") << "<r/>";
  struct {
    const char* path;
    uint32_t expect;
  } cases[] = {
      {"/admin/Tarvex/Cluster/link.cmd", ERR_VFS_COMMUNICATION},  // a link as the file
      {"/admin/Linked/f.cmd", ERR_VFS_COMMUNICATION},             // a link on the way
      {"/admin/Tarvex/Cluster/missing.cmd", ERR_VFS_COMMUNICATION},
      {"/admin/Tarvex/Cluster", ERR_VFS_COMMUNICATION},           // not a regular file
      {"/admin/../outside/f.cmd", ERR_INVALID_PARAMETER},
      {"_ADMIN:\\..\\outside\\f.cmd", ERR_INVALID_PARAMETER},
      {"_ADMIN:\\Tarvex/../../outside\\f.cmd", ERR_INVALID_PARAMETER},
      {"/outside/f.cmd", ERR_INVALID_PARAMETER},
      {"/adminx/f.cmd", ERR_INVALID_PARAMETER},
      {"Tarvex/Cluster/f.cmd", ERR_INVALID_PARAMETER},
      {"/admin", ERR_INVALID_PARAMETER},
  };
  // Paths under /admin that cannot be opened as regular files without links fail with
  // ERR_VFS_COMMUNICATION. Paths that climb out of /admin or lie outside it fail with
  // ERR_INVALID_PARAMETER.
  for (const auto& c : cases)
    EXPECT_EQ(ZUBLIB_RemoteRequest(nullptr, c.path, "R", "r", result_), c.expect) << c.path;
  // None of these failures sets a reply text, and the plain file still works afterwards.
  EXPECT_EQ(result_->pszText, nullptr);
  EXPECT_EQ(ZUBLIB_RemoteRequest(nullptr, "/admin/Tarvex/Cluster/f.cmd", "R", "r", result_), 0u);
}

TEST_F(RemoteRequestTest, RefusesBadArgumentsAndCapsTheReply) {
  PutFile("f.cmd", "<r/>");
  const char* path = "/admin/Tarvex/Cluster/f.cmd";
  // An empty path, an empty request, a null tag, a null result and a zero-initialized result are
  // each refused.
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", "", "R", "r", result_), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", path, "", "r", result_), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", path, "R", nullptr, result_), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", path, "R", "r", nullptr), uint32_t{ERR_INVALID_PARAMETER});
  _XZUBREMOTERESULT untagged = {};
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", path, "R", "r", &untagged), uint32_t{ERR_INVALID_PARAMETER});

  // A reply beyond the limit: what fits is kept and the request fails.
  PutFile("big.cmd", std::string(5000, 'x') + "<r/>");
  // With a reply cap of 1500, exactly 1500 characters are kept: "R" over the first x plus 1499
  // more. The end mark at 5000 is never reached.
  ZubEng::SetRemoteRequestLimits(1500, 0);
  EXPECT_EQ(ZUBLIB_RemoteRequest(".", "/admin/Tarvex/Cluster/big.cmd", "R", "r", result_),
            uint32_t{ERR_BUFFER_TOO_SMALL});
  EXPECT_EQ(result_->qwLength, 1500u);
  EXPECT_EQ(Reply(), "R" + std::string(1499, 'x'));
}

// A peer's file as the CIM client would give it: the reply in pieces, with
// the method values a test chooses.
struct XPeerScript {
  std::vector<std::string> chunks;
  // A read past the end of this list returns method value 0, and a read past the chunks returns
  // empty text.
  std::vector<uint32_t> readValues;  // per read; 0 when missing
  uint32_t writeValue = 0, seekValue = 0;
  bool failWrite = false, failRead = false, throwRead = false, openFails = false;
  bool throwCim = false;
  // Observed.
  std::string written, cluster, path;
  // Starts at 99 so that a test can see whether Seek ran and with which offset.
  uint64_t seekedTo = 99;
  int reads = 0, closed = 0;
};
// The fake file reads its script through this global because the opener builds it with no
// arguments. Each test points it at a local script and clears it afterwards.
XPeerScript* g_pScript = nullptr;

class CFakePeerFile : public CPeerControlFile {
 public:
  // Counts closings through destruction; each request must close its file exactly once.
  ~CFakePeerFile() override { ++g_pScript->closed; }
  bool Write(const std::string& text, uint32_t* value) override {
    g_pScript->written = text;
    *value = g_pScript->writeValue;
    return !g_pScript->failWrite;
  }
  bool Seek(uint64_t offset, uint32_t* value) override {
    g_pScript->seekedTo = offset;
    *value = g_pScript->seekValue;
    return true;
  }
  bool Read(std::string* text, uint32_t length, uint32_t* value) override {
    // Every read asks for 4096 bytes.
    EXPECT_EQ(length, 4096u);
    // The read counter goes up before any fault is raised, so throwing reads are counted too.
    size_t i = static_cast<size_t>(g_pScript->reads++);
    if (g_pScript->throwRead) throw std::runtime_error("peer went away");
    if (g_pScript->throwCim) CIMXML_THROW_CODE(CimXml::SocketTimeoutException, "no answer", 28);
    // Only the second read fails, after the first piece has arrived.
    if (g_pScript->failRead && i == 1) return false;
    *text = i < g_pScript->chunks.size() ? g_pScript->chunks[i] : "";
    *value = i < g_pScript->readValues.size() ? g_pScript->readValues[i] : 0;
    return true;
  }
};

// Records the cluster and path before any failure, so even the NO_FILE case shows what was asked
// for.
uint32_t FakeOpener(const char* cluster, const char* path, std::unique_ptr<CPeerControlFile>* file) {
  g_pScript->cluster = cluster;
  g_pScript->path = path;
  if (g_pScript->openFails) return ERR_CIM_CLIENT;
  file->reset(new CFakePeerFile);
  return 0;
}

TEST_F(RemoteRequestTest, PeerFileReadsUntilMarkEndOrFailure) {
  zubtest::LogCapture log;
  enum EFault { NONE, WRITE_VALUE, SEEK_VALUE, WRITE_CALL, READ_CALL, READ_THROWS, CIM_THROWS, NO_FILE };
  struct {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<uint32_t> readValues;
    EFault fault;
    uint32_t expect;
    const char* reply;
  } cases[] = {
      {"mark across reads", {"<v><a>", "1</a></v", "></v>rest"}, {}, NONE, 0, "<v><a>1</a></v></v>rest"},
      {"empty-element mark", {"x<v/>"}, {}, NONE, 0, "x<v/>"},
      {"end of file without a mark", {"part", "ial"}, {0, 1}, NONE, 0, "partial"},
      {"method value 2 keeps what came before", {"ab", "cd"}, {0, 2}, NONE, ERR_VFS_COMMUNICATION, "ab"},
      {"failed read call", {"ab"}, {}, READ_CALL, ERR_CIM_CLIENT, "ab"},
      {"write refused", {}, {}, WRITE_VALUE, ERR_VFS_COMMUNICATION, "<none>"},
      {"seek refused", {}, {}, SEEK_VALUE, ERR_VFS_COMMUNICATION, "<none>"},
      {"write call failed", {}, {}, WRITE_CALL, ERR_CIM_CLIENT, "<none>"},
      {"exception while reading", {}, {}, READ_THROWS, ERR_NO_MEMORY, "<none>"},
      {"CIM failure while reading", {}, {}, CIM_THROWS, ERR_CIM_CLIENT, "<none>"},
      {"no file", {}, {}, NO_FILE, ERR_CIM_CLIENT, "<none>"},
  };
  ZUBENG_SetPeerFileOpener(&FakeOpener);
  for (const auto& c : cases) {
    XPeerScript script;
    script.chunks = c.chunks;
    script.readValues = c.readValues;
    // A nonzero write or seek method value makes the request fail with ERR_VFS_COMMUNICATION
    // before anything is read.
    script.writeValue = c.fault == WRITE_VALUE ? 7 : 0;
    script.seekValue = c.fault == SEEK_VALUE ? 3 : 0;
    script.failWrite = c.fault == WRITE_CALL;
    script.failRead = c.fault == READ_CALL;
    script.throwRead = c.fault == READ_THROWS;
    script.throwCim = c.fault == CIM_THROWS;
    script.openFails = c.fault == NO_FILE;
    g_pScript = &script;
    // Each case gets a fresh result so that no reply text carries over from the case before.
    ZUBLIB_FreeRemoteResult(result_);
    result_ = ZUBLIB_AllocRemoteResult();
    EXPECT_EQ(ZUBLIB_RemoteRequest("clusB", "/admin/Tarvex/Cluster/ZUB_Config.cmd", "REQ", "v",
                                   result_),
              c.expect)
        << c.what;
    EXPECT_EQ(Reply(), c.reply) << c.what;
    EXPECT_EQ(script.cluster, "clusB");
    EXPECT_EQ(script.path, "/admin/Tarvex/Cluster/ZUB_Config.cmd");
    // Once a file is opened, it is written "REQ" and closed once, even when the request then
    // fails.
    if (c.fault != NO_FILE) {
      EXPECT_EQ(script.written, "REQ") << c.what;
      EXPECT_EQ(script.closed, 1) << c.what << ": the peer's file is closed";
    }
  }
  // Both exceptions are logged. The CIM line is matched only by its start, because it ends with a
  // location.
  EXPECT_TRUE(log.Contains("Common(974.r862): Caught std:exception: peer went away"));
  bool cimLine = false;
  for (const auto& line : log.lines())
    cimLine |= line.text.rfind("Common(969.r862): Caught an exception: "
                               "CimXml::SocketTimeoutException(what=no answer,eCode=28,eID=12) at ", 0) == 0;
  EXPECT_TRUE(cimLine);
  g_pScript = nullptr;
}

TEST_F(RemoteRequestTest, PeerRequestsNeedAnOpenerAndEndInTime) {
  // With no opener set, a request to another cluster fails with ERR_CIM_CLIENT.
  EXPECT_EQ(ZUBLIB_RemoteRequest("clusB", "/admin/x.cmd", "R", "r", result_),
            uint32_t{ERR_CIM_CLIENT});

  // A peer that answers every read with nothing never finishes by itself.
  XPeerScript script;
  g_pScript = &script;
  ZUBENG_SetPeerFileOpener(&FakeOpener);
  // With the second limit at 200 and every read empty, the request ends with ERR_TIMEOUT after
  // more than one read. It has sought to offset 0 and closed the file once.
  ZubEng::SetRemoteRequestLimits(0, 200);
  EXPECT_EQ(ZUBLIB_RemoteRequest("clusB", "/admin/x.cmd", "R", "r", result_), uint32_t{ERR_TIMEOUT});
  EXPECT_GT(script.reads, 1);
  EXPECT_EQ(script.closed, 1);
  EXPECT_EQ(script.seekedTo, 0u);
  g_pScript = nullptr;
}

}  // namespace
