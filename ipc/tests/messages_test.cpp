// The message classes in one process: wire forms byte for byte, the buffer
// and record rules of Serialize, and the failure paths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msgtestutil.h"
#include "zub/zuberror.h"
#include "zub/zubmemfault.h"
#include "zubtest/zubtest.h"

namespace {

using msgtest::Make;
using msgtest::Out;

// Little-endian bytes of the wire forms.
struct Bytes {
  // Expected wire bytes are appended in host order. Each call returns *this, so a whole form can
  // be written as one chain.
  std::string s;
  Bytes& U32(uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); return *this; }
  Bytes& U64(uint64_t v) { s.append(reinterpret_cast<const char*>(&v), 8); return *this; }
  Bytes& Raw(const std::string& t) { s += t; return *this; }
  // A text is an 8-byte length followed by the characters with no terminator, so Text("") is eight
  // zero bytes.
  Bytes& Text(const std::string& t) { return U64(t.size()).Raw(t); }
};

// What the text handlers were called with.
std::string g_strCall;
// Real texts are quoted and a null pointer is written as null, so the recorded call tells an empty
// text from a missing one.
std::string Show(const char* t) { return t ? "\"" + std::string(t) + "\"" : "null"; }
// Each handler writes its arguments into g_strCall and succeeds, and the test compares that line
// with the one it expects.
uint32_t OnResourceControl(const char* r, int online, const char* n) {
  g_strCall = Show(r) + " " + std::to_string(online) + " " + Show(n);
  return 0;
}
uint32_t OnHealthTable(const char* t) {
  g_strCall = Show(t);
  return 0;
}
uint32_t OnClusterHealth(const char* c, const char* m, unsigned h) {
  g_strCall = Show(c) + " " + Show(m) + " " + std::to_string(h);
  return 0;
}
uint32_t OnCleanup(const char* r, uint32_t type) {
  g_strCall = Show(r) + " " + std::to_string(type);
  return 0;
}
// Param and data are used as C strings, so this depends on the received bytes ending in
// terminators. The lengths printed are the ones carried on the wire.
uint32_t OnVfs(XVFSREQUEST* q, XVFSRESPONSE*) {
  g_strCall = std::to_string(q->dwParamLength) + " " + q->pszParam + " " +
              std::to_string(q->dwDataLength) + " " + q->pszData;
  return 0;
}
uint32_t OnPrivileges(const char* dn, uint32_t* p) {
  g_strCall = dn;
  *p = 7;
  return 0;
}

// Each case writes the record with the real request writer, checks the bytes, parses them into a
// fresh object and calls the handler. Empty texts go out with length 0 and reach the handler as
// null. The user name travels padded with zeros to 257 bytes.
TEST(WireForms, TextMessagesByteForByteAndBack) {
  char ab[] = "ab", xyz[] = "xyz", c[] = "c", empty[] = "", config[] = "Config", data[] = "ab";
  XZUBIPCRESOURCECONTROL rc = {32, ab, 1, 0, nullptr};
  XZUBIPCRECEIVEHEALTHTABLE ht = {16, xyz};
  XZUBIPCUPDATECLUSTERHEALTH ch = {32, c, empty, 7, 0};
  XZUBIPCPOSTMIGRATECLEANUP pm = {24, nullptr, 2, 0};
  // The lengths 7 and 3 count the terminators of "Config" and "ab". Those terminators travel as
  // raw bytes after the two 4-byte lengths.
  XVFSREQUEST vfs = {7, 3, config, data};
  struct Case {
    EZUBIPCMSG id;
    void* record;
    unsigned long length;
    std::string wire;
    void* handler;
    std::string call;
  } cases[] = {
      {IPC_RESOURCE_CONTROL, &rc, sizeof rc, Bytes().U64(32).Text("ab").U32(1).Text("").s,
       reinterpret_cast<void*>(OnResourceControl), "\"ab\" 1 null"},
      {IPC_RECEIVE_HEALTH_TABLE, &ht, sizeof ht, Bytes().U64(16).Text("xyz").s,
       reinterpret_cast<void*>(OnHealthTable), "\"xyz\""},
      {IPC_UPDATE_CLUSTER_HEALTH, &ch, sizeof ch, Bytes().U64(32).Text("c").Text("").U32(7).s,
       reinterpret_cast<void*>(OnClusterHealth), "\"c\" null 7"},
      {IPC_POST_MIGRATE_CLEANUP, &pm, sizeof pm, Bytes().U64(24).Text("").U32(2).s,
       reinterpret_cast<void*>(OnCleanup), "null 2"},
      {IPC_VFS_REQUEST, &vfs, sizeof vfs, Bytes().U32(7).U32(3).Raw(std::string("Config\0ab\0", 10)).s,
       reinterpret_cast<void*>(OnVfs), "7 Config 3 ab"},
      {IPC_GET_USER_PRIVILEGES, &xyz[0], 3, Bytes().Raw("xyz").Raw(std::string(254, '\0')).s,
       reinterpret_cast<void*>(OnPrivileges), "xyz"},
  };
  for (const Case& k : cases) {
    std::string wire;
    ASSERT_EQ(msgtest::RequestBytes(k.id, k.record, k.length, &wire), 0u) << k.id;
    EXPECT_EQ(wire, k.wire) << k.id;
    auto server = Make(k.id);
    ASSERT_EQ(server->Serialize(CIpcBase::BUFFER_TO_REQUEST, &wire[0], wire.size()), 0u) << k.id;
    g_strCall.clear();
    // Calling the object runs the handler on the parsed request.
    EXPECT_EQ((*server)(k.handler), 0u) << k.id;
    EXPECT_EQ(g_strCall, k.call) << k.id;
  }
}

// Set by the checkers below and cleared before each serve, so a handler that is never reached
// leaves it false.
uint32_t g_bPointersClear;
// True only when every pointer the handler receives is null, both size tags hold 480 and 460, and
// the name survived.
uint32_t CheckCluster(_XZUBCLUSTERDATA* cd) {
  const _XZUBCLUSTER& c = cd->xCluster;
  g_bPointersClear = !c.pPeers && !c.pXforms && !c.pMonitors && !c.pRules && !c.pszSettings &&
                     !c.pszAffSettings && !c.pszNodeMap && !cd->pPeerStatus &&
                     cd->qwSize == 480 && c.qwSize == 460 && std::strcmp(c.szName, "alpha") == 0;
  return 0;
}
uint32_t CheckResource(_XZUBRESOURCEDATA* rd) {
  const _XZUBRESOURCE& r = rd->xResource;
  g_bPointersClear = !r.pPeers && !r.pXforms && !r.pLoadScripts && !r.pUnloadScripts &&
                     !r.pszSettings && !rd->pNext && rd->qwSize == 608 && r.qwSize == 448;
  return 0;
}

// Raw records travel without their pointers, and the receiver resets every
// pointer it takes in: whatever those bytes hold is never followed or freed.
TEST(WireForms, RawRecordsTravelWithoutPointers) {
  // FillClusterData hangs lists and texts on the record, yet the request carries only zeros where
  // its pointers are.
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "alpha");
  msgtest::FillClusterData(cd);
  std::string wire;
  ASSERT_EQ(msgtest::RequestBytes(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, &wire), 0u);
  ASSERT_EQ(wire.size(), 480u);
  EXPECT_EQ(wire.substr(416, 56), std::string(56, '\0'));  // lists and texts
  EXPECT_EQ(wire.substr(472, 8), std::string(8, '\0'));    // peer statuses
  EXPECT_EQ(wire.substr(20, 5), "alpha");
  ZUBLIB_FreeClusterData(cd);

  // Overwrites bytes 416 to 479, all of which were zero above, with 0x41. The server must still
  // hand the handler null pointers.
  std::memset(&wire[416], 0x41, 64);  // pointers that point nowhere
  g_bPointersClear = false;
  std::string response;
  EXPECT_EQ(msgtest::Serve(IPC_GET_CLUSTER_DATA, wire, reinterpret_cast<void*>(CheckCluster),
                           &response), 0u);
  EXPECT_TRUE(g_bPointersClear);

  // The request carries tag 1, yet CheckResource sees qwSize 608, so the receiver writes its own
  // size tags.
  std::string resource(608, '\0');
  std::memcpy(&resource[0], "\x01\0\0\0\0\0\0\0", 8);  // a tag, but not the right one
  // Bytes 424 to 463 and 600 to 607 get 0x42 and 0x43. None of them may reach the handler as a
  // pointer.
  std::memset(&resource[424], 0x42, 40);
  std::memset(&resource[600], 0x43, 8);
  g_bPointersClear = false;
  EXPECT_EQ(msgtest::Serve(IPC_GET_RESOURCE_DATA, resource, reinterpret_cast<void*>(CheckResource),
                           &response), 0u);
  EXPECT_TRUE(g_bPointersClear);

  _XZUBPEERCONNECTIONS* pc = ZUBLIB_AllocPeerConnections();
  msgtest::FillConnections(pc);
  // Even with its list filled, the connections request is just the tag 16 and eight zero bytes.
  ASSERT_EQ(msgtest::RequestBytes(IPC_GET_CONNECTIONS, pc, sizeof *pc, &wire), 0u);
  EXPECT_EQ(wire, Bytes().U64(16).U64(0).s);
  ZUBLIB_FreePeerConnections(pc, 1);
}

// Succeeds without filling anything, so the answer holds only what the request brought.
uint32_t AnswerNothing(_XZUBCLUSTERDATA*) { return 0; }

TEST(WireForms, EmptyClusterDataAnswer) {
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::strcpy(cd->xCluster.szName, "e");
  std::string wire, response;
  ASSERT_EQ(msgtest::RequestBytes(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, &wire), 0u);
  ASSERT_EQ(msgtest::Serve(IPC_GET_CLUSTER_DATA, wire, reinterpret_cast<void*>(AnswerNothing),
                           &response), 0u);
  // The answer repeats the request's first 416 bytes, followed by 36 zero bytes. Delivering it
  // keeps the caller's name.
  EXPECT_EQ(response.size(), 452u);
  EXPECT_EQ(response.substr(0, 416), wire.substr(0, 416));
  EXPECT_EQ(response.substr(416), std::string(36, '\0'));
  EXPECT_EQ(msgtest::Deliver(IPC_GET_CLUSTER_DATA, response, cd, sizeof *cd), 0u);
  EXPECT_STREQ(cd->xCluster.szName, "e");
  ZUBLIB_FreeClusterData(cd);
}

// Every message is checked the same way. Operation 6 is refused. Operations 0 to 2 refuse a null
// buffer or a zero length. Operations 3 to 5 accept null and 0 only for the four messages without
// a response, and those four refuse a real 4-byte buffer.
TEST(Serialize, BufferRules) {
  char buf[1024] = {};
  for (unsigned id = 0; id <= ZUBIPC_LAST_MSG; ++id) {
    auto m = Make(static_cast<EZUBIPCMSG>(id));
    ASSERT_TRUE(m) << id;
    EXPECT_EQ(m->Serialize(static_cast<CIpcBase::ESERIALIZE_OP>(6), buf, 16),
              uint32_t{ERR_INVALID_PARAMETER}) << id;
    for (int op = 0; op <= 2; ++op) {
      EXPECT_EQ(m->Serialize(static_cast<CIpcBase::ESERIALIZE_OP>(op), buf, 0),
                uint32_t{ERR_INVALID_PARAMETER}) << id << " op " << op;
      EXPECT_EQ(m->Serialize(static_cast<CIpcBase::ESERIALIZE_OP>(op), nullptr, 16),
                uint32_t{ERR_INVALID_PARAMETER}) << id << " op " << op;
    }
    const bool noResponse = id == IPC_RESOURCE_CONTROL || id == IPC_RECEIVE_HEALTH_TABLE ||
                            id == IPC_UPDATE_CLUSTER_HEALTH || id == IPC_POST_MIGRATE_CLEANUP;
    for (int op = 3; op <= 5; ++op) {
      auto o = static_cast<CIpcBase::ESERIALIZE_OP>(op);
      EXPECT_EQ(m->Serialize(o, nullptr, 0), noResponse ? 0u : uint32_t{ERR_INVALID_PARAMETER})
          << id << " op " << op;
      if (noResponse) {
        EXPECT_EQ(m->Serialize(o, buf, 4), uint32_t{ERR_INVALID_PARAMETER}) << id << " op " << op;
      }
    }
  }
  // 9 is past the last message, so Factory gives null.
  EXPECT_EQ(CIpcBase::Factory(static_cast<EZUBIPCMSG>(9)), nullptr);
  // No record held: nothing to answer with.
  EXPECT_EQ(Make(IPC_GET_CLUSTER_DATA)->Serialize(CIpcBase::RESPONSE_TO_BUFFER, buf, 452),
            uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(Make(IPC_GET_RESOURCE_DATA)->Serialize(CIpcBase::RESPONSE_TO_CALLER, buf, 608),
            uint32_t{ERR_INVALID_PARAMETER});
}

// Each record is wrong in one way. The tags are 15 or 17 instead of 16, a parameter length of 4
// comes with no bytes, and a cluster record is one byte short of 480. A resource control is given
// only 24 bytes, and a user name has 257 characters, one more than the 256 accepted below.
TEST(Serialize, CallerRecordsOfTheWrongShapeAreRefused) {
  char text[] = "t";
  XZUBIPCRECEIVEHEALTHTABLE table = {15, text};
  _XZUBPEERCONNECTIONS conns = {17, nullptr};
  XVFSREQUEST vfs = {4, 0, nullptr, nullptr};
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  std::string dn257(257, 'u'), dn256(256, 'u');
  struct Case {
    const char* what;
    EZUBIPCMSG id;
    void* record;
    unsigned long length;
  } cases[] = {
      {"health table tag not 16", IPC_RECEIVE_HEALTH_TABLE, &table, sizeof table},
      {"connections tag not 16", IPC_GET_CONNECTIONS, &conns, sizeof conns},
      {"parameter length without bytes", IPC_VFS_REQUEST, &vfs, sizeof vfs},
      {"cluster data of 479 bytes", IPC_GET_CLUSTER_DATA, cd, 479},
      {"resource control of 24 bytes", IPC_RESOURCE_CONTROL, cd, 24},
      {"user name of 257 characters", IPC_GET_USER_PRIVILEGES, &dn257[0], 257},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Make(c.id)->Serialize(CIpcBase::TAKE_REQUEST, static_cast<char*>(c.record), c.length),
              uint32_t{ERR_INVALID_PARAMETER}) << c.what;
  EXPECT_EQ(Make(IPC_GET_USER_PRIVILEGES)->Serialize(CIpcBase::TAKE_REQUEST, &dn256[0], 256), 0u);
  ZUBLIB_FreeClusterData(cd);
}

// Requests the daemon receives are read within their bytes.
TEST(Serialize, MalformedRequestsAreRefused) {
  struct Case {
    const char* what;
    EZUBIPCMSG id;
    std::string wire;
  } cases[] = {
      {"text longer than the rest", IPC_RECEIVE_HEALTH_TABLE, Bytes().U64(16).U64(5).Raw("abcd").s},
      {"bytes after the request", IPC_POST_MIGRATE_CLEANUP, Bytes().U64(24).Text("r").U32(1).Raw("x").s},
      {"missing number", IPC_UPDATE_CLUSTER_HEALTH, Bytes().U64(32).Text("c").Text("m").s},
      {"huge text length", IPC_RESOURCE_CONTROL, Bytes().U64(32).U64(~0ull).Raw("abc").s},
      {"vfs lengths past the end", IPC_VFS_REQUEST, Bytes().U32(3).U32(0xFFFFFFF0u).Raw("abc").s},
      {"cluster data of 479 bytes", IPC_GET_CLUSTER_DATA, std::string(479, '\1')},
      {"connections with tag 0", IPC_GET_CONNECTIONS, std::string(16, '\0')},
  };
  // Each wire form breaks one bound. One text length runs past the end, and a stray byte follows a
  // request. One number is missing, and an all-ones length must not wrap. The VFS lengths run past
  // the buffer, a raw record is short, and one connections request has tag 0.
  for (const Case& c : cases) {
    std::string wire = c.wire;
    EXPECT_EQ(Make(c.id)->Serialize(CIpcBase::BUFFER_TO_REQUEST, &wire[0], wire.size()),
              uint32_t{ERR_INVALID_PARAMETER}) << c.what;
  }
  // A user name without a terminator reaches the handler cut to 256.
  std::string dn(257, 'u');
  // 257 'u' characters with no terminator are accepted, and the handler sees only the first 256.
  auto m = Make(IPC_GET_USER_PRIVILEGES);
  ASSERT_EQ(m->Serialize(CIpcBase::BUFFER_TO_REQUEST, &dn[0], dn.size()), 0u);
  (*m)(reinterpret_cast<void*>(OnPrivileges));
  EXPECT_EQ(g_strCall, std::string(256, 'u'));
}

// The handler's status 1006 reaches only the log. Serve itself returns ERR_UNKNOWN.
uint32_t FailVfs(XVFSREQUEST*, XVFSRESPONSE*) { return 1006; }
uint32_t EmptyVfs(XVFSREQUEST*, XVFSRESPONSE* r) {
  r->dwLength = 0;
  r->pszText = nullptr;
  return 0;
}

TEST(Serialize, ControlFileReplies) {
  zubtest::LogCapture log;
  char param[] = "Config", data[] = "x";
  XVFSREQUEST request = {7, 2, param, data};
  std::string wire, response;
  ASSERT_EQ(msgtest::RequestBytes(IPC_VFS_REQUEST, &request, sizeof request, &wire), 0u);
  EXPECT_EQ(msgtest::Serve(IPC_VFS_REQUEST, wire, reinterpret_cast<void*>(FailVfs), &response),
            uint32_t{ERR_UNKNOWN});
  EXPECT_TRUE(log.Contains("VfsRequest(118.r862): Error : Function("));
  EXPECT_TRUE(log.Contains(") returned STATUS=1006"));

  // An empty reply: four bytes, and still a text for the caller to free.
  ASSERT_EQ(msgtest::Serve(IPC_VFS_REQUEST, wire, reinterpret_cast<void*>(EmptyVfs), &response), 0u);
  // An empty reply is a single 4-byte length of 0.
  EXPECT_EQ(response, Bytes().U32(0).s);
  // The 99s show that delivery resets both the length and the reserved word, and the caller still
  // gets an allocated empty string to free.
  XVFSRESPONSE out = {99, 99, nullptr};
  ASSERT_EQ(msgtest::Deliver(IPC_VFS_REQUEST, response, &out, sizeof out), 0u);
  EXPECT_EQ(out.dwLength, 0u);
  EXPECT_EQ(out.dwReserved, 0u);
  ASSERT_NE(out.pszText, nullptr);
  EXPECT_EQ(out.pszText[0], '\0');
  std::free(out.pszText);

  // A reply text arrives with its length, terminated even if it was not.
  response = Bytes().U32(3).Raw("abc").s;
  // Three bytes with no terminator arrive as a terminated "abc", and dwLength stays 3.
  ASSERT_EQ(msgtest::Deliver(IPC_VFS_REQUEST, response, &out, sizeof out), 0u);
  EXPECT_EQ(out.dwLength, 3u);
  EXPECT_STREQ(out.pszText, "abc");
  std::free(out.pszText);
}

// Running out of memory part-way gives 1007, keeps what was read owned and
// leaks nothing (the sanitizer checks the last part).
TEST(Serialize, AllocationFailuresWhileReadingGive1007) {
  // Each message here has lists in its answer. A request of tag and zeros is served to get a real
  // response. That response is then parsed again and again, with allocations failing after 0, 1, 2
  // and so on, until one parse succeeds.
  struct Case {
    EZUBIPCMSG id;
    void* handler;
  } cases[] = {
      {IPC_GET_CONNECTIONS, reinterpret_cast<void*>(msgtest::FillConnections)},
      {IPC_GET_CLUSTER_DATA, reinterpret_cast<void*>(msgtest::FillClusterData)},
      {IPC_GET_RESOURCE_DATA, reinterpret_cast<void*>(msgtest::FillResourceData)},
  };
  for (const Case& c : cases) {
    // These are the raw record sizes: 16 for connections, 480 for cluster data and 608 for
    // resource data.
    const uint64_t size = c.id == IPC_GET_CONNECTIONS ? 16 : c.id == IPC_GET_CLUSTER_DATA ? 480 : 608;
    std::string request = Bytes().U64(size).Raw(std::string(size - 8, '\0')).s;
    std::string response;
    ASSERT_EQ(msgtest::Serve(c.id, request, c.handler, &response), 0u) << c.id;
    int failures = 0;
    for (int32_t left = 0;; ++left) {
      auto client = Make(c.id);
      // Failure is armed only around the parse, and -1 is set again before any check runs.
      ZUBLIB_FailAllocationsAfter(left);
      uint32_t e = client->Serialize(CIpcBase::BUFFER_TO_RESPONSE, &response[0], response.size());
      ZUBLIB_FailAllocationsAfter(-1);
      if (e == 0) break;
      // Every failed parse must give ERR_NO_MEMORY. More than two failures shows that several
      // allocation points were reached, and the cap of 100 stops a parse that never succeeds.
      EXPECT_EQ(e, uint32_t{ERR_NO_MEMORY}) << c.id << " after " << left;
      ASSERT_LT(++failures, 100);
    }
    EXPECT_GT(failures, 2) << c.id;
  }
}

}  // namespace
