// The exported wire-form functions of texts, lists and bare resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipcmarshal.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

namespace {

// Collects szName along pNext from the head, and works for any record with both members. A null
// list gives an empty vector.
template <class T>
std::vector<std::string> Names(const T* list) {
  std::vector<std::string> names;
  for (; list; list = list->pNext) names.push_back(list->szName);
  return names;
}

// Returns the _EZUBERROR value that f throws, or 0 if f returns normally. Exceptions of other
// types propagate out of the test.
uint32_t Thrown(void (*f)()) {
  try {
    f();
  } catch (_EZUBERROR e) {
    return e;
  }
  return 0;
}

TEST(Marshal, Texts) {
  char buf[32];
  for (const char* t : {static_cast<const char*>(nullptr), ""}) {
    // A null text and an empty text both take 8 bytes on the wire and both read back as NULL.
    EXPECT_EQ(ZUBIPC_GetStringResponseSize(t), 8u);
    EXPECT_EQ(ZUBIPC_StringToBuffer(buf, sizeof buf, t), 8u);
    char* out = nullptr;
    EXPECT_EQ(ZUBIPC_BufferToString(&out, buf, 8), 8u);
    EXPECT_EQ(out, nullptr);  // both arrive as NULL
  }
  // 13 is the 8 bytes of the empty form plus the five characters. No terminator travels.
  EXPECT_EQ(ZUBIPC_StringToBuffer(buf, sizeof buf, "hello"), 13u);
  char* out = nullptr;
  EXPECT_EQ(ZUBIPC_BufferToString(&out, buf, 13), 13u);
  EXPECT_STREQ(out, "hello");
  ZUBLIB_Free(out);
  // Too short to read or to write.
  EXPECT_EQ(Thrown([] {
              // The write fits exactly in 13 bytes, but reading from only 12 leaves the last
              // character out of reach, so the read must throw.
              char b[13];
              ZUBIPC_StringToBuffer(b, sizeof b, "hello");
              char* o = nullptr;
              ZUBIPC_BufferToString(&o, b, 12);
            }),
            uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(Thrown([] {
              // The buffer is one byte short of the 13 that "hello" needs, so the write throws.
              char b[12];
              ZUBIPC_StringToBuffer(b, sizeof b, "hello");
            }),
            uint32_t{ERR_INVALID_PARAMETER});
}

// The loop pushes each peer at the front, so the list runs a, b, c.
TEST(Marshal, ListsArriveReversedInFrontOfWhatWasThere) {
  _XZUBPEER* peers = nullptr;
  for (const char* n : {"c", "b", "a"}) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    std::strcpy(p->szName, n);
    p->pStatus = ZUBLIB_AllocPeerStatus();
    p->pNext = peers;
    peers = p;
  }
  EXPECT_EQ(ZUBIPC_GetPeerCount(peers), 3u);
  // Each peer adds 276 bytes to a 4-byte part: 4 + 3 * 276 = 832.
  EXPECT_EQ(ZUBIPC_GetPeerResponseSize(peers), 4u + 3 * 276);
  std::vector<char> buf(ZUBIPC_GetPeerResponseSize(peers));
  EXPECT_EQ(ZUBIPC_PeerToBuffer(buf.data(), buf.size(), peers), buf.size());
  // The receiving list already holds "old". Read peers are put in front of it one at a time, which
  // both prepends them and reverses their order.
  _XZUBPEER* read = ZUBLIB_AllocPeer();
  std::strcpy(read->szName, "old");
  EXPECT_EQ(ZUBIPC_BufferToPeer(&read, buf.data(), buf.size()), buf.size());
  EXPECT_EQ(Names(read), (std::vector<std::string>{"c", "b", "a", "old"}));
  // Each sent peer had a status, yet none comes back, so peer status never travels.
  for (const _XZUBPEER* p = read; p; p = p->pNext) EXPECT_TRUE(p->pStatus == nullptr);
  ZUBLIB_FreePeer(read, 1);
  ZUBLIB_FreePeer(peers, 1);

  _XZUBRESOURCEPEER* rps = nullptr;
  // Pushing rp1 and then rp0 at the front gives rp0, rp1. They come back as rp1, rp0, and the
  // head's preference of 1 shows that each field stays with its own name.
  for (int i = 1; i >= 0; --i) {
    _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
    std::snprintf(p->szName, sizeof p->szName, "rp%d", i);
    p->dwPreference = i;
    p->pNext = rps;
    rps = p;
  }
  EXPECT_EQ(ZUBIPC_GetResourcePeerResponseSize(rps), 4u + 2 * 144);
  std::vector<char> rbuf(ZUBIPC_GetResourcePeerResponseSize(rps));
  ZUBIPC_ResourcePeerToBuffer(rbuf.data(), rbuf.size(), rps);
  _XZUBRESOURCEPEER* rread = nullptr;
  ZUBIPC_BufferToResourcePeer(&rread, rbuf.data(), rbuf.size());
  EXPECT_EQ(Names(rread), (std::vector<std::string>{"rp1", "rp0"}));
  EXPECT_EQ(rread->dwPreference, 1u);
  ZUBLIB_FreeResourcePeer(rread, 1);
  ZUBLIB_FreeResourcePeer(rps, 1);
}

TEST(Marshal, RulesAndBareResources) {
  _XZUBRESOURCE* r = ZUBLIB_AllocResource();
  std::strcpy(r->szName, "vol1");
  r->dwPriority = 9;
  r->pPeers = ZUBLIB_AllocResourcePeer();
  std::strcpy(r->pPeers->szName, "east");
  // Pushing the rules at the front gives "second", "first". On the way back the description "" and
  // the null replacement both arrive as null, while dwRegex and the key's last word survive.
  for (int i = 0; i < 2; ++i) {
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    ZUBLIB_CopyString(&x->pszSearch, i ? "second" : "first");
    ZUBLIB_CopyString(&x->pszDescription, "");
    x->dwRegex = 0xFFFFFFFEu;
    x->xKey.dwData[3] = 77u + i;
    x->pNext = r->pXforms;
    r->pXforms = x;
  }
  ZUBLIB_CopyString(&r->pszSettings, "<s/>");
  // rules: 4 + per rule 3 texts and 20 bytes
  EXPECT_EQ(ZUBIPC_GetXformResponseSize(r->pXforms), 4u + (8 + 6 + 8 + 8 + 20) + (8 + 5 + 8 + 8 + 20));
  // The size is 408, plus one resource peer (4 + 144), plus the rules, plus the settings text (8
  // bytes and the four characters of "<s/>").
  const uint64_t size = ZUBIPC_GetResourceResponseSize(r);
  EXPECT_EQ(size, 408 + (4 + 144) + ZUBIPC_GetXformResponseSize(r->pXforms) + 8 + 4);
  std::vector<char> buf(size);
  EXPECT_EQ(ZUBIPC_ResourceToBuffer(buf.data(), buf.size(), r), size);

  _XZUBRESOURCE* back = ZUBLIB_AllocResource();
  EXPECT_EQ(ZUBIPC_BufferToResource(back, buf.data(), buf.size()), size);
  EXPECT_STREQ(back->szName, "vol1");
  EXPECT_EQ(back->dwPriority, 9u);
  EXPECT_EQ(Names(back->pPeers), (std::vector<std::string>{"east"}));
  ASSERT_TRUE(back->pXforms != nullptr);
  const _XZUBXFORM* x = back->pXforms;  // reversed: "first" comes back first
  EXPECT_STREQ(x->pszSearch, "first");
  EXPECT_TRUE(x->pszReplace == nullptr && x->pszDescription == nullptr);
  EXPECT_EQ(x->dwRegex, 0xFFFFFFFEu);
  EXPECT_EQ(x->xKey.dwData[3], 77u);
  EXPECT_STREQ(back->pszSettings, "<s/>");
  // ZUBLIB_FreeResource returns 0 both for the record read back and for the one sent.
  EXPECT_EQ(ZUBLIB_FreeResource(back, 1), 0u);
  EXPECT_EQ(ZUBLIB_FreeResource(r, 1), 0u);
}

}  // namespace
