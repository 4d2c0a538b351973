// The status engine against the directory stand-in (slapd through the real
// gateway) and the cluster services stand-in: reading the cluster and its
// resources into the cache, the refresh's mark and sweep, the modifications
// the writes make, revisions, the limits of a resource write, and list order
// across read-write cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "statusfixture.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/guid.h"
#include "zubeng/status.h"

namespace {

using statustest::CClusterCopy;
using statustest::CResourceCopy;
using statustest::Names;
using Strings = std::vector<std::string>;

const char kOwn[] = "<peer><cluster>cluster</cluster><address>10.0.0.1</address></peer>";

std::string Peer(const std::string& name, const std::string& address) {
  return "<peer><cluster>" + name + "</cluster><address>" + address + "</address></peer>";
}
std::string Xform(const std::string& search, const std::string& replace, const std::string& description) {
  return "<xform><search regex=\"false\">" + search + "</search><replace>" + replace + "</replace><description>" +
         description + "</description></xform>";
}
std::string Preferred(const std::string& name, int preference) {
  return "<peer><cluster>" + name + "</cluster><preference>" + std::to_string(preference) + "</preference></peer>";
}

char* Text(const char* text) {
  char* copy = static_cast<char*>(ZUBLIB_Alloc(strlen(text) + 1));
  strcpy(copy, text);
  return copy;
}

// The list with the element appended, as a caller builds a record (list
// fields are reached by member access: packed records may hold them at
// 4-aligned addresses).
template <class T>
T* Appended(T* head, T* element) {
  T* last = head;
  while (last && last->pNext) last = last->pNext;
  if (!last) return element;
  last->pNext = element;
  return head;
}

_XZUBXFORM* NewXform(const char* search, const char* replace) {
  _XZUBXFORM* x = ZUBLIB_AllocXform();
  x->pszSearch = Text(search);
  x->pszReplace = Text(replace);
  x->pszDescription = Text("");
  return x;
}

_XZUBRESOURCEPEER* NewPreferred(const char* name, uint32_t preference) {
  _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
  snprintf(p->szName, sizeof p->szName, "%s", name);
  p->dwPreference = preference;
  return p;
}

_XZUBSCRIPTDATA* NewScript(const char* name, uint16_t order, const std::string& script,
                           const Strings& params = {}) {
  _XZUBSCRIPTDATA* s = ZUBLIB_AllocScriptData();
  s->pszName = Text(name);
  ZUBENG_CreateGuid(&s->xKey);
  s->wOrder = order;
  s->pszScript = Text(script.c_str());
  for (const std::string& p : params) s->pParams = Appended(s->pParams, ZUBLIB_AllocNVPairE(p.c_str(), ("v" + p).c_str()));
  return s;
}

class StatusDirectoryTest : public statustest::StatusFixture {
 protected:
  // The cluster object enabled for the group at `revision`, with only its own
  // peer entry.
  void EnableCluster(const std::string& revision = "1") {
    Set(clusterDN, "vEKZUBRevision", {revision});
    Set(clusterDN, "vEKZUBPeers", {kOwn});
  }
  std::string Stored1(const std::string& dn, const std::string& attr) const {
    Strings v = Stored(dn, attr);
    return v.size() == 1 ? v[0] : "<" + std::to_string(v.size()) + " values>";
  }
};

TEST_F(StatusDirectoryTest, JoinReadsTheClusterAndEveryResource) {
  Set(clusterDN, "vEKZUBRevision", {"3"});
  Set(clusterDN, "vEKZUBAFFState", {"1"});
  Set(clusterDN, "vEKZUBPeers", {Peer("B", "10.0.2.1"), kOwn, "not a peer", Peer("C", "10.0.3.1")});
  Set(clusterDN, "vEKZUBScripts", {Xform("a1", "b1", "first"), Xform("a2", "b2", "second")});
  Set(clusterDN, "vEKZUBSettings", {"<zubSettings/>"});
  Set(clusterDN, "vEKZUBNodeMap", {"0=n0"});
  AddResource("R1", "vEKZUBRevision: 2\nvEKZUBState: 1\nvEKZUBPriority: 7\nvEKCRMFailoverMode: 1\n");
  Set(ResourceDN("R1"), "vEKZUBPeers", {Preferred("P2a", 2), Preferred("P1", 1), Preferred("P2b", 2)});
  Set(ResourceDN("R1"), "vEKRevision", {"4"});
  AddResource("R2", "vEKZUBState: 0\n");
  AddResource("R3", "vEKZUBRevision: 1\n");
  Join();

  CClusterCopy c;
  ASSERT_EQ(c.rc, 0u);
  EXPECT_STREQ(c.cluster().szName, "cluster");
  EXPECT_EQ(std::string(c.cluster().szDN), clusterDN);
  EXPECT_EQ(c.cluster().dwFlags, ZUB_CLUSTER_ENABLED | ZUB_CLUSTER_AFF);
  EXPECT_EQ(c.cluster().dwRevision, 3u);
  // The directory's order; what does not parse is skipped.
  EXPECT_EQ(Names(c.cluster().pPeers), (Strings{"B", "cluster", "C"}));
  Strings searches;
  for (const _XZUBXFORM* x = c.cluster().pXforms; x; x = x->pNext) searches.push_back(x->pszSearch);
  EXPECT_EQ(searches, (Strings{"a1", "a2"}));
  EXPECT_STREQ(c.cluster().pszSettings, "<zubSettings/>");
  EXPECT_STREQ(c.cluster().pszNodeMap, "0=n0");
  EXPECT_EQ(c.data->pPeerStatus, nullptr);

  CResourceCopy r1("r1");  // any letter case
  ASSERT_EQ(r1.rc, 0u);
  EXPECT_EQ(r1.resource->dwFlags, ZUB_RESOURCE_ENABLED | ZUB_RESOURCE_SECONDARY | ZUB_RESOURCE_FAILOVER);
  EXPECT_EQ(r1.resource->dwRevision, 2u);
  EXPECT_EQ(r1.resource->dwPriority, 7u);
  EXPECT_EQ(std::string(r1.resource->szDN), ResourceDN("R1"));
  // By preference; equal preferences in the directory's order.
  EXPECT_EQ(Names(r1.resource->pPeers), (Strings{"P1", "P2a", "P2b"}));

  std::map<std::string, std::pair<uint32_t, std::string>> states;
  _XZUBRESOURCESTATUS first;
  memset(&first, 0, sizeof first);
  ASSERT_EQ(g_cxStatus.GetResourceData("*", &first), 0u);
  for (const _XZUBRESOURCESTATUS* s = &first; s; s = s->pNext) states[s->szName] = {s->dwState, s->szLocation};
  ZUBLIB_FreeResourceStatus(first.pNext, 1);
  EXPECT_EQ(states.size(), 3u);
  EXPECT_EQ(states["R1"], std::make_pair(1u, std::string("")));
  EXPECT_EQ(states["R2"], std::make_pair(0u, std::string("cluster")));
  EXPECT_EQ(states["R3"], std::make_pair(0u, std::string("cluster")));
  _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
  strcpy(data->xResource.szName, "R1");
  ASSERT_EQ(g_cxStatus.GetResourceData(data), 0u);
  EXPECT_EQ(data->dwRevision, 4u);
  ZUBLIB_FreeResourceData(data, 1);

  // The first refresh gives every peer of the list a status, unknown yet.
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  CClusterCopy refreshed;
  EXPECT_EQ(Names(refreshed.data->pPeerStatus), (Strings{"C", "cluster", "B"}));
  for (const _XZUBPEERSTATUS* s = refreshed.data->pPeerStatus; s; s = s->pNext) EXPECT_EQ(s->dwState, 5u);
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("b"), CONN_UNKNOWN);

  // Leaving drops the cache.
  ZUBLIB_MasterDeinit();
  CClusterCopy gone;
  EXPECT_EQ(gone.rc, uint32_t{ERR_NO_DATA});
  CResourceCopy none("R1");
  EXPECT_EQ(none.rc, uint32_t{ERR_INVALID_OBJECT});
}

TEST_F(StatusDirectoryTest, RefreshSweepsDropsAddsAndReReadsOnAHigherRevision) {
  EnableCluster();
  AddResource("R1", "vEKZUBRevision: 1\nvEKZUBPriority: 1\n");
  AddResource("R2");
  AddResource("R3");
  Join();

  // The cluster services stop listing R2 and start listing R4.
  ASSERT_EQ(sim.Ctl({"DELRES", "R2"}), 0);
  AddResource("R4", "vEKZUBPriority: 4\n");
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(CResourceCopy("R2").rc, uint32_t{ERR_INVALID_OBJECT});
  CResourceCopy r4("R4");
  ASSERT_EQ(r4.rc, 0u);
  EXPECT_EQ(r4.resource->dwPriority, 4u);
  // Found in any letter case, and a dropped name that comes back is read anew.
  EXPECT_EQ(CResourceCopy("r4").rc, 0u);
  EXPECT_EQ(CResourceCopy("r3").rc, 0u);
  Set(ResourceDN("R2"), "vEKZUBPriority", {"2"});
  sim.Must({"ADDRES", "R2"});
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  CResourceCopy back("r2");
  ASSERT_EQ(back.rc, 0u);
  EXPECT_EQ(back.resource->dwPriority, 2u);
  ASSERT_EQ(sim.Ctl({"DELRES", "R2"}), 0);
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(CResourceCopy("R2").rc, uint32_t{ERR_INVALID_OBJECT});

  // A change without a higher revision is not seen until one is reported.
  Set(ResourceDN("R1"), "vEKZUBPriority", {"9"});
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(CResourceCopy("R1").resource->dwPriority, 1u);
  Set(ResourceDN("R1"), "vEKRevision", {"5"});
  sim.Must({"SET", "R1", "revision=5"});
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(CResourceCopy("R1").resource->dwPriority, 9u);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 0);

  // The cluster services report 6 while the directory still holds 5 (a
  // replica that lags): re-read, and a retry within ten seconds.
  sim.Must({"SET", "R1", "revision=6"});
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 1);
  _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
  strcpy(data->xResource.szName, "R1");
  ASSERT_EQ(g_cxStatus.GetResourceData(data), 0u);
  EXPECT_EQ(data->dwRevision, 5u);
  EXPECT_EQ(data->dwNeededRevision, 6u);
  ZUBLIB_FreeResourceData(data, 1);
}

TEST_F(StatusDirectoryTest, ClusterWritesTheirModifications) {
  // Not yet of the system's class; no own peer entry.
  Set(clusterDN, "vEKZUBRevision", {"3"});
  Set(clusterDN, "vEKZUBAFFState", {"1"});
  Set(clusterDN, "vEKZUBPeers", {Peer("B", "10.0.2.1"), Peer("C", "10.0.3.1")});
  Set(clusterDN, "vEKZUBScripts", {Xform("old", "x", "")});
  Join();

  CClusterCopy c;
  ASSERT_EQ(c.rc, 0u);
  _XZUBCLUSTER& cluster = c.cluster();
  cluster.dwFlags &= ~ZUB_CLUSTER_AFF;
  ZUBLIB_FreeXform(cluster.pXforms, 1);
  cluster.pXforms = nullptr;
  cluster.pXforms = Appended(cluster.pXforms, NewXform("a<b & ]]> c", "d"));
  cluster.pXforms = Appended(cluster.pXforms, NewXform("e", "f"));
  cluster.pszSettings = Text("<zubSettings><t><![CDATA[60]]></t></zubSettings>");
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&cluster), 0u);

  Strings classes = Stored(clusterDN, "objectClass");
  EXPECT_NE(std::find(classes.begin(), classes.end(), "vEKZUBCluster"), classes.end());
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "4");
  EXPECT_EQ(Stored(clusterDN, "vEKZUBPeers"), (Strings{Peer("B", "10.0.2.1"), Peer("C", "10.0.3.1"), kOwn}));
  EXPECT_TRUE(Stored(clusterDN, "vEKZUBAFFState").empty());
  EXPECT_EQ(Stored(clusterDN, "vEKZUBScripts"),
            (Strings{Xform("a&lt;b &amp; ]]&gt; c", "d", ""), Xform("e", "f", "")}));
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBSettings"), "<zubSettings><t><![CDATA[60]]></t></zubSettings>");
  // The cache holds the own entry too, at the head.
  EXPECT_EQ(Names(CClusterCopy().cluster().pPeers), (Strings{"cluster", "B", "C"}));

  // Written again: the own entry is there already. Read back: the text is
  // the administrator's.
  CClusterCopy again;
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&again.cluster()), 0u);
  EXPECT_EQ(Stored(clusterDN, "vEKZUBPeers").size(), 3u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "5");
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_STREQ(CClusterCopy().cluster().pXforms->pszSearch, "a<b & ]]> c");

  // Disabled: revision 0, and the own entry leaves the object and the cache.
  CClusterCopy disable;
  disable.cluster().dwFlags &= ~ZUB_CLUSTER_ENABLED;
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&disable.cluster()), 0u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "0");
  EXPECT_EQ(Stored(clusterDN, "vEKZUBPeers"), (Strings{Peer("B", "10.0.2.1"), Peer("C", "10.0.3.1")}));
  CClusterCopy disabled;
  EXPECT_EQ(Names(disabled.cluster().pPeers), (Strings{"B", "C"}));
  EXPECT_EQ(disabled.cluster().dwRevision, 0u);
}

TEST_F(StatusDirectoryTest, Revisions) {
  // Without a revision the cluster is not enabled; a write stores "0".
  Join();
  CClusterCopy plain;
  EXPECT_EQ(plain.cluster().dwFlags & ZUB_CLUSTER_ENABLED, 0u);
  ASSERT_EQ(g_cxStatus.DisableAff(), 0u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "0");

  // "Whatever the revision" is answered by any read, 0 included, so no
  // re-read is left pending.
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(CClusterCopy().data->dwNeededRevision, 0u);
  Set(clusterDN, "vEKZUBRevision", {"5"});
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFF, nullptr, 0), 0u);
  EXPECT_EQ(CClusterCopy().data->dwNeededRevision, 5u);
  EXPECT_EQ(CClusterCopy().cluster().dwRevision, 5u);

  // A revision announced before the directory has it: retried until it
  // arrives.
  g_cxStatus.RefreshCache.store(0);
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 9, nullptr, 0), 0u);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 1);
  EXPECT_EQ(CClusterCopy().cluster().dwRevision, 5u);
  Set(clusterDN, "vEKZUBRevision", {"9"});
  g_cxStatus.RefreshCache.store(0);
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  EXPECT_EQ(CClusterCopy().cluster().dwRevision, 9u);
  EXPECT_EQ(g_cxStatus.RefreshCache.load(), 0);

  // Another node wrote 12 meanwhile: a change is written above it.
  Set(clusterDN, "vEKZUBRevision", {"12"});
  CClusterCopy mine;
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&mine.cluster()), 0u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "13");
  EXPECT_EQ(CClusterCopy().cluster().dwRevision, 13u);
  // And one more than the cache when the directory is behind it.
  Set(clusterDN, "vEKZUBRevision", {"2"});
  CClusterCopy ahead;
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&ahead.cluster()), 0u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBRevision"), "14");
}

TEST_F(StatusDirectoryTest, ResourceWritesTheirModifications) {
  EnableCluster();
  AddResource("R1", "vEKZUBRevision: 2\nvEKZUBState: 1\nvEKZUBSettings: old\n");
  Join();

  CResourceCopy r1("R1");
  ASSERT_EQ(r1.rc, 0u);
  _XZUBRESOURCE* r = r1.resource;
  r->pPeers = Appended(r->pPeers, NewPreferred("B", 1));
  r->pPeers = Appended(r->pPeers, NewPreferred("C", 0xFFFFFFFF));  // none: written as 0
  r->pXforms = Appended(r->pXforms, NewXform("s", "t"));
  r->pLoadScripts = Appended(r->pLoadScripts, NewScript("load", 1, "print 1;"));
  r->dwPriority = 3;
  ZUBLIB_Free(r->pszSettings);
  r->pszSettings = nullptr;
  ASSERT_EQ(g_cxStatus.SetResourceInfo(r), 0u);

  std::string dn = ResourceDN("R1");
  Strings classes = Stored(dn, "objectClass");
  EXPECT_NE(std::find(classes.begin(), classes.end(), "vEKZUBResource"), classes.end());
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "2");
  EXPECT_EQ(Stored1(dn, "vEKZUBRevision"), "2");
  EXPECT_EQ(Stored1(dn, "vEKZUBState"), "1");
  EXPECT_EQ(Stored(dn, "vEKZUBPeers"), (Strings{Preferred("B", 1), Preferred("C", 0)}));
  EXPECT_EQ(Stored(dn, "vEKZUBScripts"), (Strings{Xform("s", "t", "")}));
  Strings load = Stored(dn, "vEKZUBLoadSettings");
  ASSERT_EQ(load.size(), 1u);
  EXPECT_EQ(load[0].rfind("<pexa><name>load</name>", 0), 0u) << load[0];
  EXPECT_TRUE(Stored(dn, "vEKZUBSettings").empty());
  EXPECT_EQ(Stored1(dn, "vEKZUBPriority"), "3");

  // Disabled: the group revision goes, the object's revision goes up again.
  CResourceCopy again("R1");
  again.resource->dwFlags &= ~ZUB_RESOURCE_ENABLED;
  ASSERT_EQ(g_cxStatus.SetResourceInfo(again.resource), 0u);
  EXPECT_TRUE(Stored(dn, "vEKZUBRevision").empty());
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "3");

  // A local state change is written; a new location alone is not.
  CResourceCopy enable("R1");
  enable.resource->dwFlags |= ZUB_RESOURCE_ENABLED;
  ASSERT_EQ(g_cxStatus.SetResourceInfo(enable.resource), 0u);
  ASSERT_EQ(g_cxStatus.UpdateResourceState("R1", "cluster", RES_PRIMARY), 0u);
  EXPECT_EQ(Stored1(dn, "vEKZUBState"), "0");
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "5");
  ASSERT_EQ(g_cxStatus.UpdateResourceState("R1", "B", RES_PRIMARY), 0u);
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "5");
  int state = -1;
  ASSERT_EQ(g_cxStatus.GetResourceState("R1", state), 0u);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(g_cxStatus.UpdateResourceState("NOPE", "", RES_SECONDARY), uint32_t{ERR_INVALID_OBJECT});
}

// The cluster services start the resource: the event records it as primary
// here.
TEST_F(StatusDirectoryTest, RunningEventRecordsThePrimary) {
  EnableCluster();
  AddResource("R1", "vEKZUBRevision: 1\nvEKZUBState: 1\n");
  Join();
  sim.Must({"SET", "R1", "state=running"});
  ASSERT_TRUE(zubtest::WaitFor([&] { return Stored1(ResourceDN("R1"), "vEKZUBState") == "0"; }));
  _XZUBRESOURCESTATUS status;
  memset(&status, 0, sizeof status);
  ASSERT_EQ(g_cxStatus.GetResourceData("R1", &status), 0u);
  EXPECT_STREQ(status.szLocation, "cluster");
  EXPECT_EQ(status.dwState, 0u);
}

TEST_F(StatusDirectoryTest, ResourceWriteLimits) {
  AddResource("R1", "vEKZUBRevision: 1\n");
  ASSERT_TRUE(dir.Apply("dn: " + ResourceDN("EMPTY") +
                        "\nchangetype: add\nobjectClass: vEKVolumeResource\ncn: EMPTY\nvEKOLMServer: " +
                        dir.Get("ZUBDIR_SERVER_DN") + "\n\n"));
  sim.Must({"ADDRES", "EMPTY", "type=pool"});
  Join();
  const std::string dn = ResourceDN("R1");

  // A script whose document would not fit: refused before anything else.
  CResourceCopy big("R1");
  big.resource->pUnloadScripts = Appended(big.resource->pUnloadScripts, NewScript("big", 1, std::string(65536, 'x')));
  EXPECT_EQ(g_cxStatus.SetResourceInfo(big.resource), uint32_t{ERR_SCRIPT_TOO_LONG});
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "1");

  // A pool resource without a volume.
  CResourceCopy empty("EMPTY");
  ASSERT_EQ(empty.rc, 0u);
  EXPECT_EQ(g_cxStatus.SetResourceInfo(empty.resource), uint32_t{ERR_POOL_WITHOUT_VOLUME});

  // An enabled resource of a cluster that is not enabled: nothing written,
  // nothing cached.
  CResourceCopy r1("R1");
  r1.resource->dwPriority = 8;
  EXPECT_EQ(g_cxStatus.SetResourceInfo(r1.resource), uint32_t{ERR_NOT_ENABLED});
  EXPECT_EQ(Stored1(dn, "vEKRevision"), "1");
  EXPECT_TRUE(Stored(dn, "vEKZUBPriority").empty());
  EXPECT_EQ(CResourceCopy("R1").resource->dwPriority, 0u);

  _XZUBRESOURCE* nameless = ZUBLIB_AllocResource();
  EXPECT_EQ(g_cxStatus.SetResourceInfo(nameless), uint32_t{ERR_INVALID_PARAMETER});
  ZUBLIB_FreeResource(nameless, 1);
}

// The node's temporary folder is gone (as good as full): every directory
// request fails, and each write leaves the cache as the directory still is.
TEST_F(StatusDirectoryTest, FailedWritesLeaveTheCacheAsTheDirectoryIs) {
  EnableCluster();
  Set(clusterDN, "vEKZUBAFFState", {"1"});
  Set(clusterDN, "vEKZUBSettings", {"<zubSettings/>"});
  AddResource("R1", "vEKZUBRevision: 1\n");
  AddResource("R2", "", false);  // an object the cache does not hold
  Join();
  CResourceCopy r1("R1");
  _XZUBSCRIPTDATA* load = NewScript("load", 1, "print 1;");
  load->pszPrincipal = Text(statustest::Base64("admin").c_str());
  load->pszCredentials = Text(statustest::Base64("secret").c_str());
  const _XZUBGUID key = load->xKey;
  r1.resource->pLoadScripts = Appended(r1.resource->pLoadScripts, load);
  r1.resource->dwPriority = 4;
  ASSERT_EQ(g_cxStatus.SetResourceInfo(r1.resource), 0u);
  const std::string dn = ResourceDN("R1");
  const std::string revision = Stored1(dn, "vEKRevision");
  // A run of the load script holds its key while the writes fail.
  _XZUBGUID authKey;
  ASSERT_EQ(g_cxStatus.CreateScriptAuthKey(&key, &authKey), 0u);

  const std::string tmp = root + "/tmp", away = root + "/tmp.away";
  ASSERT_EQ(rename(tmp.c_str(), away.c_str()), 0);
  CResourceCopy disable("R1");
  disable.resource->dwFlags &= ~ZUB_RESOURCE_ENABLED;
  ZUBLIB_FreeScriptData(disable.resource->pLoadScripts, 1);
  disable.resource->pLoadScripts = nullptr;
  disable.resource->dwPriority = 9;
  EXPECT_EQ(g_cxStatus.SetResourceInfo(disable.resource), uint32_t{ERR_DIRECTORY_READ});
  CResourceCopy added("R2");
  EXPECT_EQ(added.rc, uint32_t{ERR_INVALID_OBJECT});
  added.resource->dwFlags = ZUB_RESOURCE_ENABLED;
  EXPECT_EQ(g_cxStatus.SetResourceInfo(added.resource), uint32_t{ERR_DIRECTORY_READ});
  CClusterCopy cluster;
  ZUBLIB_Free(cluster.cluster().pszSettings);
  cluster.cluster().pszSettings = nullptr;
  cluster.cluster().dwFlags &= ~ZUB_CLUSTER_AFF;
  EXPECT_EQ(g_cxStatus.SetClusterInfo(&cluster.cluster()), uint32_t{ERR_DIRECTORY_READ});
  EXPECT_EQ(g_cxStatus.DisableAff(), uint32_t{ERR_DIRECTORY_READ});
  ASSERT_EQ(rename(away.c_str(), tmp.c_str()), 0);

  CResourceCopy cached("R1");
  EXPECT_EQ(cached.resource->dwFlags & ZUB_RESOURCE_ENABLED, uint32_t{ZUB_RESOURCE_ENABLED});
  EXPECT_EQ(cached.resource->dwPriority, 4u);
  ASSERT_NE(cached.resource->pLoadScripts, nullptr);
  EXPECT_STREQ(cached.resource->pLoadScripts->pszName, "load");
  std::string user, password;
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &authKey, user, password), 0u);
  EXPECT_EQ(user, "admin");
  EXPECT_EQ(CResourceCopy("R2").rc, uint32_t{ERR_INVALID_OBJECT});
  CClusterCopy after;
  EXPECT_NE(after.cluster().dwFlags & ZUB_CLUSTER_AFF, 0u);
  ASSERT_NE(after.cluster().pszSettings, nullptr);
  EXPECT_STREQ(after.cluster().pszSettings, "<zubSettings/>");
  EXPECT_EQ(after.cluster().dwRevision, 1u);
  // And the directory as it was.
  EXPECT_EQ(Stored1(dn, "vEKRevision"), revision);
  EXPECT_EQ(Stored(dn, "vEKZUBLoadSettings").size(), 1u);
  EXPECT_EQ(Stored1(clusterDN, "vEKZUBAFFState"), "1");
}

// Reading and writing back unchanged records, through the copies and
// straight from the directory, leaves every stored list as it was.
TEST_F(StatusDirectoryTest, UnchangedCyclesKeepEveryListsOrder) {
  EnableCluster();
  AddResource("R1", "vEKZUBRevision: 1\n");
  Join();

  CClusterCopy c;
  for (const char* s : {"x1", "x2", "x3"}) c.cluster().pXforms = Appended(c.cluster().pXforms, NewXform(s, "r"));
  for (const char* name : {"m1", "m2"}) {
    _XZUBMONITOR* m = ZUBLIB_AllocMonitor();
    snprintf(m->szName, sizeof m->szName, "%s", name);
    strcpy(m->aszClusters[0], "B");
    strcpy(m->aszClusters[1], "C");
    m->dwFlags = 1;
    m->dwIndicationMax = m->dwLooksAlive = m->dwIsAlive = 5;
    c.cluster().pMonitors = Appended(c.cluster().pMonitors, m);
  }
  for (const char* cluster : {"B", "C"}) {
    _XZUBRULE* rule = ZUBLIB_AllocRule();
    snprintf(rule->szCluster, sizeof rule->szCluster, "%s", cluster);
    for (int value : {1, 2, 3}) {
      _XZUBRULECONSTRUCT* k = ZUBLIB_AllocRuleConstruct();
      k->nValue = value;
      k->dwType = 1;
      k->dwOperator = static_cast<uint32_t>(value);
      snprintf(k->szMonitor, sizeof k->szMonitor, "m%d", value);
      rule->pConstructs = Appended(rule->pConstructs, k);
    }
    c.cluster().pRules = Appended(c.cluster().pRules, rule);
  }
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&c.cluster()), 0u);

  CResourceCopy r("R1");
  for (const char* p : {"B", "C", "D"}) r.resource->pPeers = Appended(r.resource->pPeers, NewPreferred(p, 1));
  for (const char* s : {"y1", "y2", "y3"}) r.resource->pXforms = Appended(r.resource->pXforms, NewXform(s, "r"));
  r.resource->pLoadScripts = Appended(r.resource->pLoadScripts, NewScript("s1", 2, "a", {"p1", "p2", "p3"}));
  r.resource->pLoadScripts = Appended(r.resource->pLoadScripts, NewScript("s2", 1, "b"));
  r.resource->pUnloadScripts = Appended(r.resource->pUnloadScripts, NewScript("s3", 1, "c", {"q1", "q2"}));
  ASSERT_EQ(g_cxStatus.SetResourceInfo(r.resource), 0u);

  const std::string rdn = ResourceDN("R1");
  auto snapshot = [&] {
    std::map<std::string, Strings> lists;
    for (const char* a : {"vEKZUBPeers", "vEKZUBScripts", "vEKZUBAFFMonitors", "vEKZUBAFFRules"})
      lists[std::string("cluster ") + a] = Stored(clusterDN, a);
    for (const char* a : {"vEKZUBPeers", "vEKZUBScripts", "vEKZUBLoadSettings", "vEKZUBUnloadSettings"})
      lists[std::string("R1 ") + a] = Stored(rdn, a);
    return lists;
  };
  const auto before = snapshot();
  ASSERT_EQ(before.at("cluster vEKZUBScripts").size(), 3u);
  ASSERT_EQ(before.at("R1 vEKZUBLoadSettings").size(), 2u);
  EXPECT_NE(before.at("R1 vEKZUBLoadSettings")[0].find("<name>p1</name><value>vp1</value></param><param><name>p2"),
            std::string::npos);

  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    // Straight from the directory, then through the copies.
    ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFF, "R1", 0), 0u);
    CClusterCopy cc;
    ASSERT_EQ(g_cxStatus.SetClusterInfo(&cc.cluster()), 0u);
    CResourceCopy rc("R1");
    ASSERT_EQ(g_cxStatus.SetResourceInfo(rc.resource), 0u);
    EXPECT_EQ(snapshot(), before);
  }
  CClusterCopy cached;
  Strings searches;
  for (const _XZUBXFORM* x = cached.cluster().pXforms; x; x = x->pNext) searches.push_back(x->pszSearch);
  EXPECT_EQ(searches, (Strings{"x1", "x2", "x3"}));
}

}  // namespace
