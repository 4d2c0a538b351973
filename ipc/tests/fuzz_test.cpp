// Malformed buffers fed to the unmarshalling of requests (what the daemon
// reads) and responses (what the clients read). Run under the sanitizers, a
// read outside a buffer, a leak or a bad free fails the test; the results
// only have to be status codes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "msgtestutil.h"
#include "zub/zuberror.h"

namespace {

using Op = CIpcBase::ESERIALIZE_OP;

uint32_t Privileges(const char*, uint32_t* p) {
  *p = 0x1234;
  return 0;
}
uint32_t Vfs(XVFSREQUEST*, XVFSRESPONSE* r) {
  r->pszText = static_cast<char*>(std::malloc(12));
  std::memcpy(r->pszText, "<zubReply/>", 12);
  r->dwLength = 12;
  return 0;
}

// Well-formed request and response bytes of every message, as the real
// writers make them.
struct Sample {
  EZUBIPCMSG id;
  std::string request, response;
};

std::vector<Sample> Samples() {
  std::vector<Sample> out;
  auto add = [&](EZUBIPCMSG id, void* record, unsigned long length, void* handler) {
    Sample s{id, {}, {}};
    EXPECT_EQ(msgtest::RequestBytes(id, record, length, &s.request), 0u) << id;
    if (handler) {
      EXPECT_EQ(msgtest::Serve(id, s.request, handler, &s.response), 0u) << id;
    }
    out.push_back(s);
  };
  _XZUBPEERCONNECTIONS* pc = ZUBLIB_AllocPeerConnections();
  add(IPC_GET_CONNECTIONS, pc, sizeof *pc, reinterpret_cast<void*>(msgtest::FillConnections));
  ZUBLIB_FreePeerConnections(pc, 1);
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  add(IPC_GET_CLUSTER_DATA, cd, sizeof *cd, reinterpret_cast<void*>(msgtest::FillClusterData));
  ZUBLIB_FreeClusterData(cd);
  _XZUBRESOURCEDATA* rd = ZUBLIB_AllocResourceData();
  add(IPC_GET_RESOURCE_DATA, rd, sizeof *rd, reinterpret_cast<void*>(msgtest::FillResourceData));
  ZUBLIB_FreeResourceData(rd, 1);
  char a[] = "resource", b[] = "node", t[] = "<table/>";
  XZUBIPCRESOURCECONTROL rc = {32, a, 1, 0, b};
  add(IPC_RESOURCE_CONTROL, &rc, sizeof rc, nullptr);
  XZUBIPCRECEIVEHEALTHTABLE ht = {16, t};
  add(IPC_RECEIVE_HEALTH_TABLE, &ht, sizeof ht, nullptr);
  XZUBIPCUPDATECLUSTERHEALTH ch = {32, a, b, 5, 0};
  add(IPC_UPDATE_CLUSTER_HEALTH, &ch, sizeof ch, nullptr);
  char param[] = "Manage", data[] = "<zubRequest/>";
  XVFSREQUEST vfs = {sizeof param, sizeof data, param, data};
  add(IPC_VFS_REQUEST, &vfs, sizeof vfs, reinterpret_cast<void*>(Vfs));
  add(IPC_GET_USER_PRIVILEGES, t, std::strlen(t), reinterpret_cast<void*>(Privileges));
  XZUBIPCPOSTMIGRATECLEANUP pm = {24, a, 1, 0};
  add(IPC_POST_MIGRATE_CLEANUP, &pm, sizeof pm, nullptr);
  return out;
}

// Unmarshals one buffer into a fresh object; it is destroyed at once.
uint32_t Feed(EZUBIPCMSG id, Op op, std::string bytes) {
  auto m = msgtest::Make(id);
  return m->Serialize(op, bytes.empty() ? nullptr : &bytes[0], bytes.size());
}

// Every shorter prefix and one byte more: whatever fits must be refused.
TEST(Fuzz, TruncatedAndOverlongBuffersAreRefused) {
  for (const Sample& s : Samples()) {
    struct {
      Op op;
      const std::string& bytes;
    } inputs[] = {{CIpcBase::BUFFER_TO_REQUEST, s.request}, {CIpcBase::BUFFER_TO_RESPONSE, s.response}};
    for (const auto& in : inputs) {
      if (in.bytes.empty()) continue;
      EXPECT_EQ(Feed(s.id, in.op, in.bytes), 0u) << s.id << " op " << in.op;
      for (size_t n = 0; n < in.bytes.size(); ++n)
        EXPECT_NE(Feed(s.id, in.op, in.bytes.substr(0, n)), 0u) << s.id << " op " << in.op << " n " << n;
      EXPECT_NE(Feed(s.id, in.op, in.bytes + "x"), 0u) << s.id << " op " << in.op;
    }
  }
}

// Random changes of bytes, and of the length and count words in particular.
TEST(Fuzz, MutatedBuffersGiveStatusCodes) {
  std::mt19937 rng(20240611);
  const uint32_t interesting[] = {0, 1, 0x7F, 0xFF, 0x100, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
  for (const Sample& s : Samples()) {
    for (const std::string* base : {&s.request, &s.response}) {
      if (base->empty()) continue;
      const Op op = base == &s.request ? CIpcBase::BUFFER_TO_REQUEST : CIpcBase::BUFFER_TO_RESPONSE;
      for (int round = 0; round < 1500; ++round) {
        std::string bytes = *base;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
          size_t at = rng() % bytes.size();
          if (rng() % 2 && at + 4 <= bytes.size()) {
            uint32_t v = interesting[rng() % (sizeof interesting / sizeof *interesting)];
            std::memcpy(&bytes[at], &v, 4);
          } else {
            bytes[at] = static_cast<char>(rng());
          }
        }
        if (rng() % 8 == 0) bytes.resize(rng() % (bytes.size() + 1));
        uint32_t e = Feed(s.id, op, bytes);
        EXPECT_TRUE(e == 0 || e == ERR_INVALID_PARAMETER || e == ERR_NO_MEMORY)
            << s.id << " op " << op << " gave " << e;
      }
    }
  }
}

// Buffers that were never a message.
TEST(Fuzz, RandomBuffers) {
  std::mt19937 rng(7);
  for (unsigned id = 0; id <= ZUBIPC_LAST_MSG; ++id) {
    for (int round = 0; round < 300; ++round) {
      std::string bytes(rng() % 1200, '\0');
      for (char& c : bytes) c = static_cast<char>(rng() % 4 ? 0 : rng());
      for (Op op : {CIpcBase::BUFFER_TO_REQUEST, CIpcBase::BUFFER_TO_RESPONSE}) {
        uint32_t e = Feed(static_cast<EZUBIPCMSG>(id), op, bytes);
        EXPECT_TRUE(e == 0 || e == ERR_INVALID_PARAMETER || e == ERR_NO_MEMORY) << id << " " << e;
      }
    }
  }
}

}  // namespace
