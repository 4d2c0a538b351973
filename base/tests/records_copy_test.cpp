/*
 * Builds linked lists of the shared records with the library's allocators and checks the copy
 * functions against them. Each test reads back the order a copied list comes out in (reversed for
 * some kinds, kept for others), whether texts are separate copies, and which fields the copy
 * keeps, replaces or clears. ZUBLIB_FailAllocationsAfter(n) makes an allocation after n good ones
 * fail and -1 turns that off; the failure tests walk n upward until the copy succeeds. Originals
 * and copies are always released separately, so a shared or lost pointer shows up under the
 * sanitizers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zub/zubmemfault.h"
#include "zub/zubrecordops.h"

namespace {
using Names = std::vector<std::string>;

// Packed fields may be misaligned: gtest compares a copy, never the field.
template <class T>
T Val(T v) {
  return v;
}

char* Dup(const char* s) {
  // Texts come from ZUBLIB_Alloc, the same allocator as the records they hang from.
  char* p = static_cast<char*>(ZUBLIB_Alloc(strlen(s) + 1));
  strcpy(p, s);
  return p;
}

// Builds a list in the given order; `fill` names one element.
template <class T, class Alloc, class Fill>
T* MakeList(const Names& names, Alloc alloc, Fill fill) {
  T* head = nullptr;
  T* last = nullptr;
  for (const auto& n : names) {
    T* e = alloc();
    fill(e, n.c_str());
    // Appending at the tail keeps the names' order; the first element becomes the head.
    if (last) last->pNext = e; else head = e;
    last = e;
  }
  return head;
}

template <class T, class Get>
Names NamesOf(const T* p, Get get) {
  Names out;
  for (; p; p = p->pNext) out.push_back(get(p));
  return out;
}

_XZUBPEERSTATUS* Statuses(const Names& n) {
  // Every status gets the same state and time, so a check on the first element of a copy covers
  // these fields.
  return MakeList<_XZUBPEERSTATUS>(n, ZUBLIB_AllocPeerStatus, [](_XZUBPEERSTATUS* e, const char* s) {
    strcpy(e->szName, s);
    e->dwState = 3;
    e->llDownSince = 1700000000;
  });
}
_XZUBPEER* Peers(const Names& n) {
  return MakeList<_XZUBPEER>(n, ZUBLIB_AllocPeer, [](_XZUBPEER* e, const char* s) {
    strcpy(e->szName, s);
    strcpy(e->szAddress, "https://10.0.0.1:5989");
    // Each peer holds two statuses named after it, e.g. peer "C" holds "C1" and "C2", so a copy
    // shows which peer's statuses it carries and in what order.
    e->pStatus = Statuses({std::string(s) + "1", std::string(s) + "2"});
  });
}
_XZUBRESOURCEPEER* ResourcePeers(const Names& n) {
  return MakeList<_XZUBRESOURCEPEER>(n, ZUBLIB_AllocResourcePeer, [](_XZUBRESOURCEPEER* e, const char* s) {
    strcpy(e->szName, s);
  });
}
_XZUBXFORM* Xforms(const Names& n) {
  return MakeList<_XZUBXFORM>(n, ZUBLIB_AllocXform, [](_XZUBXFORM* e, const char* s) {
    e->pszSearch = Dup(s);
    e->pszReplace = Dup("r");
    // A value whose four bytes all differ, so a partly copied field would not match.
    e->dwRegex = 0xdeadbeef;
    e->xKey = {{1, 2, 3, 4}};
  });
}
_XZUBNVPAIR* Pairs(const Names& n) {
  return MakeList<_XZUBNVPAIR>(n, ZUBLIB_AllocNVPair, [](_XZUBNVPAIR* e, const char* s) {
    e->pszName = Dup(s);
    e->pszValue = Dup("v");
  });
}
_XZUBSCRIPTDATA* Scripts(const Names& n) {
  return MakeList<_XZUBSCRIPTDATA>(n, ZUBLIB_AllocScriptData, [](_XZUBSCRIPTDATA* e, const char* s) {
    e->pszName = Dup(s);
    e->pszDescription = Dup("d");
    e->pszHost = Dup("h");
    e->pszNamespace = Dup("root/cimv2");
    e->pszPrincipal = Dup("p");
    e->pszCredentials = Dup("c");
    e->pszScript = Dup("print 1;");
    e->pParams = Pairs({"P1", "P2"});
    e->xKey = {{5, 6, 7, 8}};
    // Set to a value other than zero so that the script copy test can show the copy clears it.
    e->xAuthKey = {{9, 9, 9, 9}};
    e->wOrder = 3;
    e->dwFlags = 1;
    e->dwScheme = 1;
    e->wPort = 5989;
  });
}
_XZUBRULE* Rules(const Names& n) {
  return MakeList<_XZUBRULE>(n, ZUBLIB_AllocRule, [](_XZUBRULE* e, const char* s) {
    strcpy(e->szCluster, s);
    e->pConstructs = MakeList<_XZUBRULECONSTRUCT>({"m1", "m2"}, ZUBLIB_AllocRuleConstruct,
                                                  [](_XZUBRULECONSTRUCT* c, const char* m) {
                                                    strcpy(c->szMonitor, m);
                                                    c->nValue = -5;
                                                    c->dwOperator = 4;
                                                  });
  });
}
_XZUBMONITOR* Monitors(const Names& n) {
  return MakeList<_XZUBMONITOR>(n, ZUBLIB_AllocMonitor, [](_XZUBMONITOR* e, const char* s) {
    strcpy(e->szName, s);
    // Only the second slot is filled, so the check on it shows the whole array is copied, not just
    // its first entry.
    strcpy(e->aszClusters[1], "beta");
    e->dwIsAlive = 30;
    e->pszParams = Dup("-o x");
  });
}

// A generic lambda, since peers, resource peers, statuses and monitors all carry szName.
auto PeerName = [](const auto* p) { return std::string(p->szName); };
auto SearchText = [](const _XZUBXFORM* p) { return std::string(p->pszSearch); };
auto PairName = [](const _XZUBNVPAIR* p) { return std::string(p->pszName); };
auto ScriptName = [](const _XZUBSCRIPTDATA* p) { return std::string(p->pszName); };
auto RuleCluster = [](const _XZUBRULE* p) { return std::string(p->szCluster); };
auto ConstructMonitor = [](const _XZUBRULECONSTRUCT* p) { return std::string(p->szMonitor); };

// Fills every list and text of a cluster, so the copy tests and the allocation failure loop reach
// each allocation a cluster copy makes.
_XZUBCLUSTER* FullCluster() {
  _XZUBCLUSTER* c = ZUBLIB_AllocCluster();
  strcpy(c->szName, "alpha");
  strcpy(c->szDN, "cn=alpha,o=org");
  c->dwFlags = 0x11;
  c->dwRevision = 4;
  c->pPeers = Peers({"A", "B", "C"});
  c->pXforms = Xforms({"x1", "x2", "x3"});
  c->pMonitors = Monitors({"nodeshare", "nodetally"});
  c->pRules = Rules({"r1", "r2"});
  c->pszSettings = Dup("<settings/>");
  c->pszAffSettings = Dup("<aff/>");
  c->pszNodeMap = Dup("<map/>");
  return c;
}

_XZUBRESOURCEDATA* ResourceList(const Names& names) {
  // Every element has nested lists of different lengths (three peers, two transforms, two load
  // scripts, one unload script), so a mix-up between lists changes the names read back.
  return MakeList<_XZUBRESOURCEDATA>(names, ZUBLIB_AllocResourceData, [](_XZUBRESOURCEDATA* e, const char* s) {
    strcpy(e->xResource.szName, s);
    e->xResource.dwFlags = 1;
    e->xResource.dwRevision = 2;
    e->xResource.pPeers = ResourcePeers({"P1", "P2", "P3"});
    e->xResource.pXforms = Xforms({"x1", "x2"});
    e->xResource.pLoadScripts = Scripts({"L1", "L2"});
    e->xResource.pUnloadScripts = Scripts({"U1"});
    e->xResource.pszSettings = Dup("<s/>");
    strcpy(e->szLocation, "alpha");
    e->dwRevision = 8;
    e->dwState = 0x80000001;
  });
}
}  // namespace

TEST(ListCopy, OrdersFollowEachListsRule) {
  _XZUBPEER* peers = Peers({"A", "B", "C"});
  _XZUBPEER* peerCopy = nullptr;
  // The peer copy puts each copied element in front of the target list, so A, B, C comes out as C,
  // B, A.
  ZUBLIB_CopyPeerStruct(&peerCopy, peers);
  EXPECT_EQ(NamesOf(peerCopy, PeerName), (Names{"C", "B", "A"}));
  EXPECT_EQ(NamesOf(peerCopy->pStatus, PeerName), (Names{"C1", "C2"})) << "statuses keep their order";
  EXPECT_EQ(peerCopy->pStatus->dwState, 3u);
  EXPECT_EQ(Val(peerCopy->pStatus->llDownSince), 1700000000);
  EXPECT_STREQ(peerCopy->szAddress, "https://10.0.0.1:5989");
  // Copies go in front of what the list already held.
  _XZUBPEER* more = Peers({"D", "E"});
  // The copies of D and E go in front of C, B, A, which stays as it was.
  ZUBLIB_CopyPeerStruct(&peerCopy, more);
  EXPECT_EQ(NamesOf(peerCopy, PeerName), (Names{"E", "D", "C", "B", "A"}));

  _XZUBRESOURCEPEER* rp = ResourcePeers({"A", "B", "C"});
  _XZUBRESOURCEPEER* rpCopy = nullptr;
  ZUBLIB_CopyResourcePeerStruct(&rpCopy, rp);
  EXPECT_EQ(NamesOf(rpCopy, PeerName), (Names{"A", "B", "C"}));

  _XZUBPEERSTATUS* st = Statuses({"A", "B", "C"});
  _XZUBPEERSTATUS* stCopy = nullptr;
  // Unlike the other copies, the target is passed without &.
  ZUBLIB_CopyPeerStatusStruct(stCopy, st);
  EXPECT_EQ(NamesOf(stCopy, PeerName), (Names{"A", "B", "C"}));

  _XZUBXFORM* xf = Xforms({"x1", "x2", "x3"});
  _XZUBXFORM* xfCopy = nullptr;
  ZUBLIB_CopyXformStruct(&xfCopy, xf);
  EXPECT_EQ(NamesOf(xfCopy, SearchText), (Names{"x3", "x2", "x1"}));
  // xf->pNext->pNext is x3, the element that heads the copy; the pointers differ while the texts
  // match.
  EXPECT_NE(xfCopy->pszSearch, xf->pNext->pNext->pszSearch) << "texts are deep copies";
  EXPECT_STREQ(xfCopy->pszReplace, "r");
  // A text never set in the source stays null in the copy.
  EXPECT_EQ(xfCopy->pszDescription, nullptr);
  EXPECT_EQ(xfCopy->dwRegex, 0xdeadbeefu);
  EXPECT_EQ(xfCopy->xKey.dwData[3], 4u);

  _XZUBNVPAIR* nv = Pairs({"a", "b", "c"});
  _XZUBNVPAIR* nvCopy = nullptr;
  ZUBLIB_CopyNVPair(&nvCopy, nv);
  EXPECT_EQ(NamesOf(nvCopy, PairName), (Names{"c", "b", "a"}));

  _XZUBRULE* rules = Rules({"r1", "r2", "r3"});
  _XZUBRULE* rulesCopy = nullptr;
  // Rules and monitors keep their order, and their copies return a status code.
  EXPECT_EQ(ZUBLIB_CopyRuleStruct(&rulesCopy, rules), 0u);
  EXPECT_EQ(NamesOf(rulesCopy, RuleCluster), (Names{"r1", "r2", "r3"}));
  EXPECT_EQ(NamesOf(rulesCopy->pConstructs, ConstructMonitor), (Names{"m1", "m2"}));
  EXPECT_EQ(rulesCopy->pConstructs->nValue, -5);
  EXPECT_EQ(rulesCopy->pConstructs->dwOperator, 4u);

  _XZUBMONITOR* mon = Monitors({"m1", "m2", "m3"});
  _XZUBMONITOR* monCopy = nullptr;
  EXPECT_EQ(ZUBLIB_CopyMonitorStruct(&monCopy, mon), 0u);
  EXPECT_EQ(NamesOf(monCopy, PeerName), (Names{"m1", "m2", "m3"}));
  EXPECT_STREQ(monCopy->aszClusters[1], "beta");
  EXPECT_EQ(monCopy->dwIsAlive, 30u);
  EXPECT_STREQ(monCopy->pszParams, "-o x");
  EXPECT_NE(monCopy->pszParams, mon->pszParams);

  // Each list, original and copy, is released on its own, so the copies must share no memory with
  // the sources.
  for (_XZUBPEER* p : {peers, peerCopy, more}) ZUBLIB_FreePeer(p, 1);
  for (_XZUBRESOURCEPEER* p : {rp, rpCopy}) ZUBLIB_FreeResourcePeer(p, 1);
  for (_XZUBPEERSTATUS* p : {st, stCopy}) ZUBLIB_FreePeerStatus(p, 1);
  for (_XZUBXFORM* p : {xf, xfCopy}) ZUBLIB_FreeXform(p, 1);
  for (_XZUBNVPAIR* p : {nv, nvCopy}) ZUBLIB_FreeNVPair(p, 1);
  for (_XZUBRULE* p : {rules, rulesCopy}) ZUBLIB_FreeRule(p);
  for (_XZUBMONITOR* p : {mon, monCopy}) ZUBLIB_FreeMonitor(p);
}

TEST(ListCopy, ScriptDataReversedWithoutTheAuthorisationKey) {
  _XZUBSCRIPTDATA* src = Scripts({"S1", "S2"});
  _XZUBSCRIPTDATA* copy = nullptr;
  ZUBLIB_CopyScriptData(&copy, src);
  // Scripts and the parameter lists inside them both come out reversed, unlike the statuses inside
  // a peer.
  EXPECT_EQ(NamesOf(copy, ScriptName), (Names{"S2", "S1"}));
  EXPECT_EQ(NamesOf(copy->pParams, PairName), (Names{"P2", "P1"}));
  EXPECT_STREQ(copy->pszDescription, "d");
  EXPECT_STREQ(copy->pszHost, "h");
  EXPECT_STREQ(copy->pszNamespace, "root/cimv2");
  EXPECT_STREQ(copy->pszPrincipal, "p");
  EXPECT_STREQ(copy->pszCredentials, "c");
  EXPECT_STREQ(copy->pszScript, "print 1;");
  EXPECT_NE(copy->pszScript, src->pNext->pszScript);
  // The key is copied, in contrast to xAuthKey checked below.
  EXPECT_EQ(copy->xKey.dwData[0], 5u);
  EXPECT_EQ(copy->wOrder, 3);
  EXPECT_EQ(copy->dwFlags, 1u);
  EXPECT_EQ(copy->dwScheme, 1u);
  EXPECT_EQ(copy->wPort, 5989);
  const _XZUBGUID zero{};
  EXPECT_EQ(memcmp(&copy->xAuthKey, &zero, sizeof zero), 0) << "a run's key never travels with a copy";
  ZUBLIB_FreeScriptData(src, 1);
  ZUBLIB_FreeScriptData(copy, 1);
}

TEST(RecordCopy, ClusterCopyReplacesEverything) {
  _XZUBCLUSTER* src = FullCluster();
  // dst already holds full lists, so the copy must release them before it replaces them.
  _XZUBCLUSTER* dst = FullCluster();  // its old lists must go, not leak
  strcpy(src->szName, "beta");
  src->dwRevision = 12;

  ASSERT_EQ(ZUBLIB_CopyClusterStruct(dst, src), 0u);
  EXPECT_STREQ(dst->szName, "beta");
  EXPECT_STREQ(dst->szDN, "cn=alpha,o=org");
  EXPECT_EQ(dst->dwRevision, 12u);
  EXPECT_EQ(dst->dwFlags, 0x11u);
  // Within a cluster copy, rules and monitors keep their order, while peers and transforms come
  // out reversed as in their own copies.
  EXPECT_EQ(NamesOf(dst->pRules, RuleCluster), (Names{"r1", "r2"}));
  EXPECT_EQ(NamesOf(dst->pMonitors, PeerName), (Names{"nodeshare", "nodetally"}));
  EXPECT_EQ(NamesOf(dst->pPeers, PeerName), (Names{"C", "B", "A"}));
  EXPECT_EQ(NamesOf(dst->pXforms, SearchText), (Names{"x3", "x2", "x1"}));
  EXPECT_STREQ(dst->pszSettings, "<settings/>");
  // Val copies the packed pointer fields before gtest compares them.
  EXPECT_NE(Val(dst->pszSettings), Val(src->pszSettings));
  EXPECT_STREQ(dst->pszAffSettings, "<aff/>");
  EXPECT_STREQ(dst->pszNodeMap, "<map/>");

  // A null target and a copy of a record onto itself are both refused with ERR_INVALID_PARAMETER.
  EXPECT_EQ(ZUBLIB_CopyClusterStruct(nullptr, src), ERR_INVALID_PARAMETER);
  EXPECT_EQ(ZUBLIB_CopyClusterStruct(dst, dst), ERR_INVALID_PARAMETER);
  ZUBLIB_FreeCluster(src, 1);
  ZUBLIB_FreeCluster(dst, 1);
}

TEST(RecordCopy, ClusterDataKeepsTagAndNeededRevision) {
  _XZUBCLUSTERDATA* src = ZUBLIB_AllocClusterData();
  _XZUBCLUSTER* full = FullCluster();
  // src->xCluster is itself a copy of full, so its peers are already C, B, A.
  ZUBLIB_CopyClusterStruct(&src->xCluster, full);
  ZUBLIB_FreeCluster(full, 1);
  src->dwNeededRevision = 30;
  src->pPeerStatus = Statuses({"A", "B", "C"});
  _XZUBCLUSTERDATA* dst = ZUBLIB_AllocClusterData();
  dst->dwNeededRevision = 5;
  dst->pPeerStatus = Statuses({"old"});

  ASSERT_EQ(ZUBLIB_CopyClusterDataStruct(dst, src), 0u);
  EXPECT_EQ(dst->qwSize, 480u);
  // The target's needed revision stays 5; the source's 30 is not taken.
  EXPECT_EQ(dst->dwNeededRevision, 5u);
  EXPECT_EQ(Val(dst->xCluster.qwSize), 460u);
  EXPECT_STREQ(dst->xCluster.szName, "alpha");
  // src holds a copy already (C B A): each copy turns the peers round.
  EXPECT_EQ(NamesOf(dst->xCluster.pPeers, PeerName), (Names{"A", "B", "C"}));
  // The status list is replaced: "old" is gone, and A, B, C keep their order.
  EXPECT_EQ(NamesOf(dst->pPeerStatus, PeerName), (Names{"A", "B", "C"}));
  ZUBLIB_FreeClusterData(src);
  ZUBLIB_FreeClusterData(dst);
}

TEST(RecordCopy, ResourceRevisionSurvivesAnEnabledCopyWithoutOne) {
  // The held revision 7 survives only where the copied one is 0 and bit 0x1 of the flags is set;
  // 0x40000001 shows that a further high bit does not change this.
  struct Case { uint32_t held, copied, flags, expect; } cases[] = {
      {7, 0, 0x1, 7},          // enabled without revision: keep ours
      {7, 0, 0x0, 0},          // disabled: 0 is the truth
      {7, 3, 0x1, 3},          // a real revision wins
      {7, 0, 0x40000001, 7},
  };
  for (const auto& c : cases) {
    _XZUBRESOURCE* src = ZUBLIB_AllocResource();
    _XZUBRESOURCE* dst = ZUBLIB_AllocResource();
    src->dwRevision = c.copied;
    src->dwFlags = c.flags;
    src->dwPriority = 40;
    dst->dwRevision = c.held;
    dst->pszSettings = Dup("old");
    ASSERT_EQ(ZUBLIB_CopyResourceStruct(dst, src), 0u);
    EXPECT_EQ(dst->dwRevision, c.expect) << c.held << "/" << c.copied << "/" << c.flags;
    EXPECT_EQ(dst->dwPriority, 40u);
    // The source has no settings text, so the copy leaves the target's "old" text null rather than
    // keeping it.
    EXPECT_EQ(dst->pszSettings, nullptr);
    ZUBLIB_FreeResource(src, 1);
    ZUBLIB_FreeResource(dst, 1);
  }
}

TEST(RecordCopy, ResourceDataListComesOutFirstThenReversed) {
  _XZUBRESOURCEDATA* src = ResourceList({"R1", "R2", "R3"});
  // R2 gets revisions of its own, so the check can show that each element keeps its own values.
  src->pNext->dwRevision = 9;
  src->pNext->dwNeededRevision = 10;
  auto name = [](const _XZUBRESOURCEDATA* p) { return std::string(p->xResource.szName); };

  _XZUBRESOURCEDATA* all = ZUBLIB_AllocResourceData();
  all->dwRevision = 1;
  all->dwNeededRevision = 2;
  // With 1 the whole list is copied: R1 fills the target itself, and R2, then R3, go in front of
  // the rest right after it, which gives R1, R3, R2.
  ASSERT_EQ(ZUBLIB_CopyResourceDataStruct(all, src, 1), 0u);
  EXPECT_EQ(NamesOf(all, name), (Names{"R1", "R3", "R2"}));
  // Every element carries its own revisions, the first and the further ones.
  EXPECT_EQ(all->dwRevision, 8u);
  // The target's own revisions 1 and 2 are overwritten by R1's 8 and 0.
  EXPECT_EQ(all->dwNeededRevision, 0u);
  const _XZUBRESOURCEDATA* r2 = all->pNext->pNext;
  EXPECT_EQ(r2->qwSize, 608u);
  EXPECT_EQ(r2->dwRevision, 9u);
  EXPECT_EQ(r2->dwNeededRevision, 10u);
  EXPECT_EQ(all->pNext->dwRevision, 8u);
  EXPECT_STREQ(r2->szLocation, "alpha");
  EXPECT_EQ(r2->dwState, 0x80000001u);
  EXPECT_EQ(r2->xResource.dwRevision, 2u);
  // Inside each element, resource peers keep their order while transforms and load scripts come
  // out reversed.
  EXPECT_EQ(NamesOf(r2->xResource.pPeers, PeerName), (Names{"P1", "P2", "P3"}));
  EXPECT_EQ(NamesOf(r2->xResource.pXforms, SearchText), (Names{"x2", "x1"}));
  EXPECT_EQ(NamesOf(r2->xResource.pLoadScripts, ScriptName), (Names{"L2", "L1"}));
  EXPECT_EQ(NamesOf(r2->xResource.pUnloadScripts, ScriptName), (Names{"U1"}));
  EXPECT_STREQ(r2->xResource.pszSettings, "<s/>");

  _XZUBRESOURCEDATA* one = ZUBLIB_AllocResourceData();
  // With 0 only the first element is copied.
  ASSERT_EQ(ZUBLIB_CopyResourceDataStruct(one, src, 0), 0u);
  EXPECT_EQ(NamesOf(one, name), (Names{"R1"}));

  ZUBLIB_FreeResourceData(src, 1);
  ZUBLIB_FreeResourceData(all, 1);
  ZUBLIB_FreeResourceData(one, 1);
}

TEST(CopyFailure, StringCopyThrowsTheStatusCode) {
  // With 0 the very first allocation fails.
  ZUBLIB_FailAllocationsAfter(0);
  char* out = nullptr;
  try {
    ZUBLIB_CopyString(&out, "text");
    ADD_FAILURE() << "no exception";
  } catch (_EZUBERROR eErr) {
    EXPECT_EQ(eErr, ERR_NO_MEMORY);
  }
  ZUBLIB_FailAllocationsAfter(-1);
  // The failed copy leaves the target null, and copying a null source also gives null.
  EXPECT_EQ(out, nullptr);
  ZUBLIB_CopyString(&out, nullptr);
  EXPECT_EQ(out, nullptr);
}

TEST(CopyFailure, MonitorCopyReturnsInsteadOfThrowing) {
  _XZUBMONITOR* src = Monitors({"m1", "m2"});
  _XZUBMONITOR* dst = nullptr;
  ZUBLIB_FailAllocationsAfter(1);  // the first monitor, then its parameter text fails
  uint32_t eErr = ERR_SUCCESS;
  EXPECT_NO_THROW(eErr = ZUBLIB_CopyMonitorStruct(&dst, src));
  ZUBLIB_FailAllocationsAfter(-1);
  EXPECT_EQ(eErr, ERR_NO_MEMORY);
  // The monitor copied before the failure stays linked in dst, and the caller frees it.
  EXPECT_EQ(NamesOf(dst, PeerName), (Names{"m1"})) << "what was copied stays";
  ZUBLIB_FreeMonitor(dst);
  ZUBLIB_FreeMonitor(src);
}

// Fails the n-th allocation for every n until the copy gets through: each
// attempt reports 1007 without throwing, and the half-made copy releases
// cleanly (LeakSanitizer and AddressSanitizer watch).
TEST(CopyFailure, RecordCopiesReportEveryFailedAllocation) {
  _XZUBCLUSTERDATA* cluster = ZUBLIB_AllocClusterData();
  _XZUBCLUSTER* full = FullCluster();
  ZUBLIB_CopyClusterStruct(&cluster->xCluster, full);
  ZUBLIB_FreeCluster(full, 1);
  cluster->pPeerStatus = Statuses({"A", "B"});
  _XZUBRESOURCEDATA* resources = ResourceList({"R1", "R2", "R3"});

  int attempts = 0;
  // after is the number of allocations let through before one fails. Each attempt frees its
  // half-made target, a success ends the loop, and any code other than ERR_NO_MEMORY stops the
  // test.
  for (int32_t after = 0;; ++after, ++attempts) {
    _XZUBCLUSTERDATA* dst = ZUBLIB_AllocClusterData();
    ZUBLIB_FailAllocationsAfter(after);
    uint32_t eErr = ZUBLIB_CopyClusterDataStruct(dst, cluster);
    ZUBLIB_FailAllocationsAfter(-1);
    EXPECT_EQ(ZUBLIB_FreeClusterData(dst), 0u);
    if (eErr == ERR_SUCCESS) break;
    ASSERT_EQ(eErr, ERR_NO_MEMORY) << after;
  }
  // Each attempt fails at a different allocation, so more than 20 attempts mean the loop passed
  // through that many of them before the copy went through.
  EXPECT_GT(attempts, 20) << "every list and text was exercised";

  for (int32_t after = 0;; ++after) {
    _XZUBRESOURCEDATA* dst = ZUBLIB_AllocResourceData();
    ZUBLIB_FailAllocationsAfter(after);
    // The whole list is copied (1), so the failure points include the nested lists of every
    // element.
    uint32_t eErr = ZUBLIB_CopyResourceDataStruct(dst, resources, 1);
    ZUBLIB_FailAllocationsAfter(-1);
    EXPECT_EQ(ZUBLIB_FreeResourceData(dst, 1), 0u);
    if (eErr == ERR_SUCCESS) break;
    ASSERT_EQ(eErr, ERR_NO_MEMORY) << after;
  }
  ZUBLIB_FreeClusterData(cluster);
  ZUBLIB_FreeResourceData(resources, 1);
}
