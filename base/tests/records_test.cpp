/*
 * Tests the record allocators and releasers of the base library through their ZUBLIB_ entry
 * points. Tagged records must start with a 64-bit size tag followed by zeroed bytes. Allocation
 * failure is forced with ZUBLIB_FailAllocationsAfter and its single trace line captured. Tagged
 * releasers are fed NULL and altered tags. Further cases cover a cluster freed without its block,
 * resource-data lists freed with and without the rest, name-value pairs built from copied strings,
 * and the order of the attribute and class name tables.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "zub/zubmemfault.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubtest/zubtest.h"

namespace {
// Returns true when every byte in the half-open range [from, to) of p is zero, and also for an
// empty range where from equals to.
bool AllZero(const void* p, size_t from, size_t to) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (size_t i = from; i < to; ++i)
    if (b[i]) return false;
  return true;
}

// Copies s into a block from ZUBLIB_Alloc, so text hung on records comes from the library's
// allocator; the caller assumes the allocation succeeds.
char* Dup(const char* s) {
  char* p = static_cast<char*>(ZUBLIB_Alloc(strlen(s) + 1));
  strcpy(p, s);
  return p;
}
}  // namespace

// Each case gives an allocator and the size its record must carry. The first 8 bytes hold that
// size as a tag, and every byte from 8 up to the size must be zero; for the cluster that means
// bytes 8 to 460.
TEST(RecordAlloc, TaggedRecordsStartZeroedWithTheirSize) {
  struct Case { const char* name; std::function<void*()> alloc; size_t size; } cases[] = {
      {"cluster", [] { return (void*)ZUBLIB_AllocCluster(); }, 460},
      {"resource", [] { return (void*)ZUBLIB_AllocResource(); }, 448},
      {"status", [] { return (void*)ZUBLIB_AllocStatus(); }, 156},
      {"remote result", [] { return (void*)ZUBLIB_AllocRemoteResult(); }, 24},
      {"peer connections", [] { return (void*)ZUBLIB_AllocPeerConnections(); }, 16},
      {"migrate data", [] { return (void*)ZUBLIB_AllocMigrateData(); }, 1040},
  };
  for (const auto& c : cases) {
    void* p = c.alloc();
    ASSERT_NE(p, nullptr) << c.name;
    uint64_t tag;
    // memcpy reads the tag without assuming anything about the block's alignment or type.
    memcpy(&tag, p, sizeof tag);
    EXPECT_EQ(tag, c.size) << c.name;
    EXPECT_TRUE(AllZero(p, 8, c.size)) << c.name;
    free(p);  // no lists yet: the plain block is all there is
  }

  // The data records also tag the record they embed.
  _XZUBCLUSTERDATA* cd = ZUBLIB_AllocClusterData();
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->qwSize, 480u);
  EXPECT_EQ(uint64_t{cd->xCluster.qwSize}, 460u);  // a copy: the field is misaligned
  // The outer tag is 480 while the embedded cluster keeps its own 460 at bytes 12 to 20, so the
  // zero checks skip exactly that span.
  EXPECT_TRUE(AllZero(cd, 8, 12));
  EXPECT_TRUE(AllZero(cd, 20, 480));
  EXPECT_EQ(ZUBLIB_FreeClusterData(cd), 0u);

  // Same layout check as above: the outer tag is 608 and the embedded resource's 448 sits at bytes
  // 16 to 24, which the zero ranges leave out.
  _XZUBRESOURCEDATA* rd = ZUBLIB_AllocResourceData();
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(rd->qwSize, 608u);
  EXPECT_EQ(rd->xResource.qwSize, 448u);
  EXPECT_TRUE(AllZero(rd, 8, 16));
  EXPECT_TRUE(AllZero(rd, 24, 608));
  // Second argument 0 releases only this record, which has no successor because pNext was zeroed
  // on allocation.
  EXPECT_EQ(ZUBLIB_FreeResourceData(rd, 0), 0u);
}

// Each case pairs an allocator with the prefix of the one trace line it must log when allocation
// fails. ZUBLIB_FailAllocationsAfter(0) makes allocations fail from the first one, and -1 at the
// end switches injection off.
TEST(RecordAlloc, FailureReturnsNullAndTracesItsLine) {
  struct Case { std::function<void*()> alloc; const char* line; } cases[] = {
      {[] { return (void*)ZUBLIB_AllocCluster(); }, "Memory(62.r862):"},
      {[] { return (void*)ZUBLIB_AllocResource(); }, "Memory(161.r862):"},
      {[] { return (void*)ZUBLIB_AllocStatus(); }, "Memory(246.r862):"},
      {[] { return (void*)ZUBLIB_AllocRemoteResult(); }, "Memory(305.r862):"},
      {[] { return (void*)ZUBLIB_AllocPeer(); }, "Memory(355.r862):"},
      {[] { return (void*)ZUBLIB_AllocResourcePeer(); }, "Memory(406.r862):"},
      {[] { return (void*)ZUBLIB_AllocMonitor(); }, "Memory(451.r862):"},
      {[] { return (void*)ZUBLIB_AllocRule(); }, "Memory(500.r862):"},
      {[] { return (void*)ZUBLIB_AllocRuleConstruct(); }, "Memory(542.r862):"},
      {[] { return (void*)ZUBLIB_AllocScriptData(); }, "Memory(582.r862):"},
      {[] { return (void*)ZUBLIB_AllocNVPair(); }, "Memory(667.r862):"},
      {[] { return (void*)ZUBLIB_AllocXform(); }, "Memory(756.r862):"},
      {[] { return (void*)ZUBLIB_AllocPeerStatus(); }, "Memory(805.r862):"},
      {[] { return (void*)ZUBLIB_AllocResourceStatus(); }, "Memory(852.r862):"},
      {[] { return (void*)ZUBLIB_AllocPeerConnections(); }, "Memory(901.r862):"},
      {[] { return (void*)ZUBLIB_AllocConnection(); }, "Memory(960.r862):"},
      {[] { return (void*)ZUBLIB_AllocClusterData(); }, "Memory(1010.r862):"},
      {[] { return (void*)ZUBLIB_AllocResourceData(); }, "Memory(1067.r862):"},
      {[] { return (void*)ZUBLIB_AllocMigrateData(); }, "Memory(1122.r862):"},
      {[] { return ZUBLIB_Alloc(16); }, "Memory(1163.r862):"},
  };
  zubtest::LogCapture capture;
  ZUBLIB_FailAllocationsAfter(0);
  // With g_bTrace at 0 the failure still yields NULL, but nothing may be logged.
  g_bTrace = 0;
  EXPECT_EQ(ZUBLIB_AllocPeer(), nullptr);
  EXPECT_TRUE(capture.lines().empty()) << "silent unless tracing";
  g_bTrace = 1;
  for (const auto& c : cases) {
    capture.Clear();
    // The injection count of 0 stays in force for the whole loop, so every case must fail. Its
    // only line is LOG_INFO: the allocator's prefix plus the failed-expression text.
    EXPECT_EQ(c.alloc(), nullptr) << c.line;
    ASSERT_EQ(capture.lines().size(), 1u) << c.line;
    EXPECT_EQ(capture.lines()[0].priority, LOG_INFO);
    EXPECT_EQ(capture.lines()[0].text, std::string(c.line) + " Expression \"false\" failed");
  }
  g_bTrace = 0;
  ZUBLIB_FailAllocationsAfter(-1);
}

// Each tagged releaser must return ERR_INVALID_PARAMETER for NULL and for a wrong tag, and must
// leave the record intact. Restoring the tag must then let it release with ERR_SUCCESS.
TEST(RecordFree, TaggedReleasesRefuseNullAndWrongTags) {
  struct Case {
    const char* name;
    std::function<void*()> alloc;
    std::function<uint32_t(void*)> release;
  } cases[] = {
      {"cluster", [] { return (void*)ZUBLIB_AllocCluster(); },
       [](void* p) { return ZUBLIB_FreeCluster((_XZUBCLUSTER*)p, 1); }},
      {"cluster data", [] { return (void*)ZUBLIB_AllocClusterData(); },
       [](void* p) { return ZUBLIB_FreeClusterData((_XZUBCLUSTERDATA*)p); }},
      {"resource", [] { return (void*)ZUBLIB_AllocResource(); },
       [](void* p) { return ZUBLIB_FreeResource((_XZUBRESOURCE*)p, 1); }},
      {"resource data", [] { return (void*)ZUBLIB_AllocResourceData(); },
       [](void* p) { return ZUBLIB_FreeResourceData((_XZUBRESOURCEDATA*)p, 1); }},
      {"status", [] { return (void*)ZUBLIB_AllocStatus(); },
       [](void* p) { return ZUBLIB_FreeStatus((_XZUBSTATUS*)p); }},
      {"peer connections", [] { return (void*)ZUBLIB_AllocPeerConnections(); },
       [](void* p) { return ZUBLIB_FreePeerConnections((_XZUBPEERCONNECTIONS*)p, 1); }},
      {"migrate data", [] { return (void*)ZUBLIB_AllocMigrateData(); },
       [](void* p) { return ZUBLIB_FreeMigrateData((_XZUBMIGRATEDATA*)p); }},
      {"remote result", [] { return (void*)ZUBLIB_AllocRemoteResult(); },
       [](void* p) { return ZUBLIB_FreeRemoteResult((_XZUBREMOTERESULT*)p); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.release(nullptr), ERR_INVALID_PARAMETER) << c.name;
    void* p = c.alloc();
    ASSERT_NE(p, nullptr);
    uint64_t tag;
    memcpy(&tag, p, sizeof tag);
    // For the cluster the tag is 460, so 459, 461 and 0 are written over the first 8 bytes in
    // turn, each one refused.
    for (uint64_t wrong : {tag - 1, tag + 1, uint64_t{0}}) {
      memcpy(p, &wrong, sizeof wrong);
      EXPECT_EQ(c.release(p), ERR_INVALID_PARAMETER) << c.name << " tag " << wrong;
    }
    // Still intact after the refusals: released for real with its own tag.
    memcpy(p, &tag, sizeof tag);
    EXPECT_EQ(c.release(p), ERR_SUCCESS) << c.name;
  }

  // Untagged list elements accept NULL.
  EXPECT_EQ(ZUBLIB_FreePeer(nullptr, 1), 0u);
  EXPECT_EQ(ZUBLIB_FreeXform(nullptr, 0), 0u);
  EXPECT_EQ(ZUBLIB_FreeScriptData(nullptr, 1), 0u);
  EXPECT_EQ(ZUBLIB_FreeMonitor(nullptr), 0u);
  EXPECT_EQ(ZUBLIB_FreeRule(nullptr), 0u);
  EXPECT_EQ(ZUBLIB_Free(nullptr), 0u);
}

// With second argument 0, FreeCluster keeps the block, its name, flags, revision and tag, but sets
// every list and text pointer to NULL; a later call with 1 releases the block.
TEST(RecordFree, ClusterWithoutRecordKeepsScalarsAndClearsPointers) {
  _XZUBCLUSTER* c = ZUBLIB_AllocCluster();
  strcpy(c->szName, "alpha");
  c->dwFlags = 0x11;
  c->dwRevision = 9;
  c->pPeers = ZUBLIB_AllocPeer();
  c->pPeers->pStatus = ZUBLIB_AllocPeerStatus();
  c->pXforms = ZUBLIB_AllocXform();
  c->pXforms->pszSearch = Dup("x");
  c->pMonitors = ZUBLIB_AllocMonitor();
  c->pMonitors->pszParams = Dup("-p");
  c->pRules = ZUBLIB_AllocRule();
  c->pRules->pConstructs = ZUBLIB_AllocRuleConstruct();
  c->pszSettings = Dup("s");
  c->pszAffSettings = Dup("a");
  c->pszNodeMap = Dup("n");

  EXPECT_EQ(ZUBLIB_FreeCluster(c, 0), 0u);
  EXPECT_STREQ(c->szName, "alpha");
  EXPECT_EQ(c->dwFlags, 0x11u);
  EXPECT_EQ(c->dwRevision, 9u);
  EXPECT_EQ(c->qwSize, 460u);
  // Bytes 404 up to the record size of 460 are taken as the span of list and text pointers.
  EXPECT_TRUE(AllZero(c, 404, 460)) << "every list and text pointer is NULL";
  EXPECT_EQ(ZUBLIB_FreeCluster(c, 1), 0u);
}

// With 0, FreeResourceData releases only the head a, leaving b and its string to the caller. With
// 1, b goes together with its successor c and the peer list on c.
TEST(RecordFree, ResourceDataListWithAndWithoutRest) {
  _XZUBRESOURCEDATA* a = ZUBLIB_AllocResourceData();
  _XZUBRESOURCEDATA* b = ZUBLIB_AllocResourceData();
  a->pNext = b;
  b->xResource.pszSettings = Dup("b");
  EXPECT_EQ(ZUBLIB_FreeResourceData(a, 0), 0u);  // b stays the caller's
  EXPECT_STREQ(b->xResource.pszSettings, "b");
  _XZUBRESOURCEDATA* c = ZUBLIB_AllocResourceData();
  b->pNext = c;
  c->xResource.pPeers = ZUBLIB_AllocResourcePeer();
  EXPECT_EQ(ZUBLIB_FreeResourceData(b, 1), 0u);  // LeakSanitizer sees whether c went too
}

// ZUBLIB_AllocNVPairE stores a copy of the name and, when given, a copy of the value; a NULL value
// stays NULL and pNext starts NULL.
TEST(RecordAlloc, NVPairWithCopies) {
  _XZUBNVPAIR* p = ZUBLIB_AllocNVPairE("ZUB_RESOURCE", nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->pszName, "ZUB_RESOURCE");
  EXPECT_EQ(p->pszValue, nullptr);
  EXPECT_EQ(p->pNext, nullptr);
  EXPECT_EQ(ZUBLIB_FreeNVPair(p, 0), 0u);

  const char* name = "n";
  p = ZUBLIB_AllocNVPairE(name, "v");
  ASSERT_NE(p, nullptr);
  // Pointer inequality shows the name was copied rather than stored as passed.
  EXPECT_NE(p->pszName, name);
  EXPECT_STREQ(p->pszValue, "v");
  ZUBLIB_FreeNVPair(p, 0);

  // Any failing step gives NULL and leaves nothing behind.
  for (int32_t after = 0; after < 3; ++after) {
    // Letting 0, then 1, then 2 allocations succeed moves the failure to a later allocation inside
    // AllocNVPairE each time; every attempt must still return NULL.
    ZUBLIB_FailAllocationsAfter(after);
    EXPECT_EQ(ZUBLIB_AllocNVPairE("n", "v"), nullptr) << after;
  }
  ZUBLIB_FailAllocationsAfter(-1);
}

// The attribute table must hold 27 names and the class table 13. The sampled indexes pin the
// position of each listed name.
TEST(NameTables, IndexedNames) {
  EXPECT_EQ(sizeof g_ppszZubAttrs / sizeof g_ppszZubAttrs[0], 27u);
  EXPECT_EQ(sizeof g_ppszZubClasses / sizeof g_ppszZubClasses[0], 13u);
  struct Case { const char* const* table; int index; const char* name; } cases[] = {
      {g_ppszZubAttrs, 0, "objectClass"},      {g_ppszZubAttrs, 10, "vEKZUBPeerAuth"},
      {g_ppszZubAttrs, 13, "vEKZUBSettings"},  {g_ppszZubAttrs, 22, "Kivra-Associations"},
      {g_ppszZubAttrs, 26, "vEKZUBAFFSettings"}, {g_ppszZubClasses, 0, "vEKZUBCluster"},
      {g_ppszZubClasses, 9, "vEKResourceTemplate"}, {g_ppszZubClasses, 12, "qorfsPool"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.table[c.index], c.name) << c.index;
}
