// The status engine's cache once filled from the directory stand-in: peer
// statuses with their down-since times, peer reports, status queries one at
// a time per peer, the status of this cluster, busy flags and script keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "statusfixture.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/guid.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

namespace {

using statustest::CClusterCopy;
using statustest::Names;
using Strings = std::vector<std::string>;

const char kOwn[] = "<peer><cluster>cluster</cluster><address>10.0.0.1</address></peer>";

std::string Peer(const std::string& name) {
  return "<peer><cluster>" + name + "</cluster><address>10.9.9.9</address></peer>";
}

// A clock whose time the test sets.
class CSetClock : public CStatusClock {
 public:
  void SleepOneSecond() override {}
  void Now(struct timeval* now) override {
    now->tv_sec = seconds;
    now->tv_usec = 0;
  }
  time_t seconds = 1000;
};

class StatusCacheTest : public statustest::StatusFixture {
 protected:
  void SetUp() override {
    StatusFixture::SetUp();
    g_cxStatus.SetClock(&clock);
  }
  void TearDown() override {
    g_cxStatus.SetClock(nullptr);
    StatusFixture::TearDown();
  }
  void EnableCluster(const Strings& peers) {
    Set(clusterDN, "vEKZUBRevision", {"1"});
    Set(clusterDN, "vEKZUBPeers", peers);
  }
  const _XZUBPEERSTATUS* Status(CClusterCopy& c, const char* name) {
    for (const _XZUBPEERSTATUS* s = c.data->pPeerStatus; s; s = s->pNext)
      if (strcasecmp(s->szName, name) == 0) return s;
    return nullptr;
  }
  // Items of the class queued on the work queue, which these tests never
  // start (the queue destroys them at exit).
  int Queued(const char* name) {
    size_t before = log.lines().size();
    g_cxWorkQueue.Dump(nullptr);
    auto lines = log.lines();
    int n = 0;
    for (size_t i = before; i < lines.size(); ++i)
      n += lines[i].text.find("Dump of object \"" + std::string(name) + "\"") != std::string::npos;
    return n;
  }

  CSetClock clock;
  zubtest::LogCapture log;
};

TEST_F(StatusCacheTest, PeerStatusesFollowThePeerListAndTheirStates) {
  EnableCluster({kOwn, Peer("B"), Peer("C")});
  Join();
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  {
    CClusterCopy c;
    EXPECT_EQ(Names(c.data->pPeerStatus), (Strings{"C", "B", "cluster"}));
    EXPECT_EQ(int64_t{Status(c, "B")->llDownSince}, 1000);  // new: unknown since now
  }

  clock.seconds = 2000;
  EXPECT_EQ(g_cxStatus.UpdatePeerData("B", CONN_OK), 0u);
  clock.seconds = 3000;
  EXPECT_EQ(g_cxStatus.UpdatePeerData("b", CONN_CANNOT_CONNECT), 0u);
  EXPECT_TRUE(log.Contains("Status(1056.r862): Connection state for peer b changed to 3"));
  clock.seconds = 3010;
  EXPECT_EQ(g_cxStatus.UpdatePeerData("B", CONN_NOT_AUTHORIZED), 0u);
  {
    CClusterCopy c;
    EXPECT_EQ(Status(c, "B")->dwState, 4u);
    EXPECT_EQ(int64_t{Status(c, "B")->llDownSince}, 2999);  // when it left state 0, less one second
  }
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("B"), CONN_NOT_AUTHORIZED);
  EXPECT_EQ(g_cxStatus.UpdatePeerData("Z", CONN_OK), uint32_t{ERR_NO_PEER_DATA});

  // What a peer reported goes when it cannot be reached any more.
  _XZUBSTATUS* report = ZUBLIB_AllocStatus();
  strcpy(report->szName, "B");
  report->pPeerStatus = ZUBLIB_AllocPeerStatus();
  strcpy(report->pPeerStatus->szName, "X");
  ASSERT_EQ(g_cxStatus.ProcessStatus(report), 0u);
  ZUBLIB_FreeStatus(report);
  EXPECT_EQ(Names(CClusterCopy().cluster().pPeers->pNext->pStatus), (Strings{"X"}));
  EXPECT_EQ(g_cxStatus.UpdatePeerData("B", CONN_CANNOT_CONNECT), 0u);
  EXPECT_TRUE(CClusterCopy().cluster().pPeers->pNext->pStatus == nullptr);

  // C leaves the peer list and D joins it; B keeps its state.
  Set(clusterDN, "vEKZUBPeers", {kOwn, Peer("B"), Peer("D")});
  ASSERT_EQ(g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFF, nullptr, 0), 0u);
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  CClusterCopy after;
  EXPECT_EQ(Names(after.data->pPeerStatus), (Strings{"D", "B", "cluster"}));
  EXPECT_EQ(Status(after, "B")->dwState, 3u);
  EXPECT_EQ(Status(after, "D")->dwState, 5u);
}

TEST_F(StatusCacheTest, PeerReportTakesOverItsListAndMovesSecondaries) {
  EnableCluster({kOwn, Peer("B")});
  AddResource("R1", "vEKZUBRevision: 1\nvEKZUBState: 1\n");
  AddResource("R3", "vEKZUBRevision: 1\nvEKZUBState: 0\n");
  Join();
  g_bMaster.store(0);  // a node that is not the master: it announces nothing
  g_cxStatus.RefreshCache.store(0);

  _XZUBSTATUS* report = ZUBLIB_AllocStatus();
  strcpy(report->szName, "b");
  _XZUBPEERSTATUS* x = ZUBLIB_AllocPeerStatus();
  _XZUBPEERSTATUS* y = ZUBLIB_AllocPeerStatus();
  strcpy(x->szName, "X");
  strcpy(y->szName, "Y");
  x->pNext = y;
  report->pPeerStatus = x;
  for (const char* name : {"R9", "R3", "R1"}) {
    _XZUBRESOURCESTATUS* r = ZUBLIB_AllocResourceStatus();
    strcpy(r->szName, name);
    strcpy(r->szLocation, "B");
    r->pNext = report->pResourceStatus;
    report->pResourceStatus = r;
  }
  ASSERT_EQ(g_cxStatus.ProcessStatus(report), 0u);
  EXPECT_TRUE(report->pPeerStatus == nullptr);
  ZUBLIB_FreeStatus(report);

  CClusterCopy c;
  const _XZUBPEER* b = c.cluster().pPeers->pNext;
  ASSERT_STREQ(b->szName, "B");
  EXPECT_EQ(Names(b->pStatus), (Strings{"X", "Y"}));
  _XZUBRESOURCESTATUS status;
  memset(&status, 0, sizeof status);
  ASSERT_EQ(g_cxStatus.GetResourceData("R1", &status), 0u);
  EXPECT_STREQ(status.szLocation, "B");  // secondary here: where the peer runs it
  ASSERT_EQ(g_cxStatus.GetResourceData("R3", &status), 0u);
  EXPECT_STREQ(status.szLocation, "cluster");  // primary here: ours
  // Not the master: a move a report made is checked again soon, not hourly.
  EXPECT_EQ(g_cxStatus.RefreshCache.exchange(0), 1);

  // B reports R1 and R3 not running: R1 runs nowhere we know of; R3 stays ours.
  // The same report again moves nothing and asks for no early refresh.
  for (int round = 0; round < 2; ++round) {
    report = ZUBLIB_AllocStatus();
    strcpy(report->szName, "B");
    for (const char* name : {"R3", "R1"}) {
      _XZUBRESOURCESTATUS* r = ZUBLIB_AllocResourceStatus();
      strcpy(r->szName, name);
      r->dwState = RES_SECONDARY;
      r->pNext = report->pResourceStatus;
      report->pResourceStatus = r;
    }
    ASSERT_EQ(g_cxStatus.ProcessStatus(report), 0u);
    ZUBLIB_FreeStatus(report);
    EXPECT_EQ(g_cxStatus.RefreshCache.exchange(0), round == 0 ? 1 : 0);
  }
  ASSERT_EQ(g_cxStatus.GetResourceData("R1", &status), 0u);
  EXPECT_STREQ(status.szLocation, "");
  ASSERT_EQ(g_cxStatus.GetResourceData("R3", &status), 0u);
  EXPECT_STREQ(status.szLocation, "cluster");

  _XZUBSTATUS wrong;
  memset(&wrong, 0, sizeof wrong);
  EXPECT_EQ(g_cxStatus.ProcessStatus(&wrong), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(g_cxStatus.ProcessStatus(nullptr), uint32_t{ERR_INVALID_PARAMETER});
  g_bMaster.store(1);
}

TEST_F(StatusCacheTest, OneStatusQueryPerPeerAtATime) {
  EnableCluster({kOwn, Peer("B"), Peer("C")});
  Join();
  ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
  const int local = Queued("CLocalStatusWork"), peer = Queued("CPeerStatusWork");

  EXPECT_EQ(g_cxStatus.QueryRemotePeers(), 0u);
  EXPECT_EQ(Queued("CLocalStatusWork"), local + 1);  // the own entry is checked locally
  EXPECT_EQ(Queued("CPeerStatusWork"), peer + 2);
  EXPECT_EQ(g_cxStatus.QueryRemotePeers(), 0u);
  EXPECT_EQ(Queued("CPeerStatusWork"), peer + 2);

  // C's query ended: C is queried again, B is still under way.
  EXPECT_EQ(g_cxStatus.StatusWorkComplete("c"), 0u);
  EXPECT_EQ(g_cxStatus.QueryRemotePeers(), 0u);
  EXPECT_EQ(Queued("CPeerStatusWork"), peer + 3);
  EXPECT_EQ(g_cxStatus.StatusWorkComplete("Z"), uint32_t{ERR_NO_PEER_DATA});

  // Asking B directly reports that query's own failure and leaves B's bit
  // to the queued query.
  _XZUBSTATUS* status = ZUBLIB_AllocStatus();
  EXPECT_EQ(ZUBENG_GetStatus("B", status), uint32_t{ERR_CIM_CLIENT});
  EXPECT_TRUE(status->pResourceStatus == nullptr);
  ZUBLIB_FreeStatus(status);
  EXPECT_EQ(g_cxStatus.QueryRemotePeers(), 0u);
  EXPECT_EQ(Queued("CPeerStatusWork"), peer + 3);
}

TEST_F(StatusCacheTest, ThisClustersStatusAndBusyFlags) {
  EnableCluster({kOwn});
  AddResource("R1", "vEKZUBRevision: 1\nvEKZUBState: 1\n");
  AddResource("R2");
  AddResource("R3", "vEKZUBRevision: 1\n");
  Join();

  for (const char* name : {".", "CLUSTER"}) {
    SCOPED_TRACE(name);
    _XZUBSTATUS* status = ZUBLIB_AllocStatus();
    ASSERT_EQ(ZUBENG_GetStatus(name, status), 0u);
    // The enabled ones, in the reverse of the cache's newest-first order.
    EXPECT_EQ(Names(status->pResourceStatus), (Strings{"R1", "R3"}));
    EXPECT_EQ(status->pResourceStatus->dwState, 1u);
    ZUBLIB_FreeStatus(status);
  }
  _XZUBSTATUS* status = ZUBLIB_AllocStatus();
  EXPECT_EQ(ZUBENG_GetStatus("", status), uint32_t{ERR_INVALID_PARAMETER});
  status->qwSize = 1;
  EXPECT_EQ(ZUBENG_GetStatus(".", status), uint32_t{ERR_INVALID_PARAMETER});
  status->qwSize = sizeof(_XZUBSTATUS);
  ZUBLIB_FreeStatus(status);

  bool busy = false;
  EXPECT_EQ(g_cxStatus.SetBusyFlag("r1"), 0u);
  EXPECT_EQ(g_cxStatus.SetBusyFlag("R1"), uint32_t{ERR_RESOURCE_BUSY});
  EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
  EXPECT_TRUE(busy);
  _XZUBRESOURCESTATUS one;
  memset(&one, 0, sizeof one);
  ASSERT_EQ(g_cxStatus.GetResourceData("R1", &one), 0u);
  EXPECT_EQ(one.dwFlags, ZUB_RESDATA_BUSY);
  EXPECT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
  EXPECT_EQ(g_cxStatus.CheckBusyFlag("R1", busy), 0u);
  EXPECT_FALSE(busy);
  EXPECT_EQ(g_cxStatus.SetBusyFlag("R1"), 0u);
  EXPECT_EQ(g_cxStatus.ClearBusyFlag("R1"), 0u);
  EXPECT_EQ(g_cxStatus.SetBusyFlag("NOPE"), uint32_t{ERR_INVALID_OBJECT});
  EXPECT_EQ(g_cxStatus.SetBusyFlag(nullptr), uint32_t{ERR_INVALID_PARAMETER});

  std::vector<std::string> names{"first"};
  EXPECT_EQ(g_cxStatus.GetPeerNames(&names), 0u);
  EXPECT_EQ(names, (Strings{"first", "cluster"}));
}

TEST_F(StatusCacheTest, ScriptAuthorisationKeys) {
  const char kScript[] =
      "<pexa><name>s</name><key>0000000a:0000000b:0000000c:0000000d</key><cimom>host1</cimom>"
      "<scheme>https</scheme><port>0</port><order>1</order><flags>0</flags><principle>dXNlcg==</principle>"
      "<credentials>cGFzcw==</credentials><script>x</script></pexa>";
  const char kNoHost[] =
      "<pexa><name>u</name><key>0000000e:0000000f:00000010:00000011</key><order>1</order>"
      "<script>y</script></pexa>";
  EnableCluster({kOwn});
  AddResource("R1", "vEKZUBRevision: 1\n");
  Set(ResourceDN("R1"), "vEKZUBLoadSettings", {kScript});
  Set(ResourceDN("R1"), "vEKZUBUnloadSettings", {kNoHost});
  Join();

  const _XZUBGUID key = {{0xa, 0xb, 0xc, 0xd}}, other = {{0xe, 0xf, 0x10, 0x11}}, none = {{1, 2, 3, 4}};
  _XZUBGUID first, second, zero = {{0, 0, 0, 0}};
  ASSERT_EQ(g_cxStatus.CreateScriptAuthKey(&key, &first), 0u);
  ASSERT_EQ(g_cxStatus.CreateScriptAuthKey(&key, &second), 0u);
  EXPECT_EQ(ZUBENG_CompareGuid(&second, &second), 1);  // valid
  EXPECT_EQ(ZUBENG_CompareGuid(&first, &second), 0);

  std::string user, password;
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &first, user, password), uint32_t{ERR_INVALID_CREDENTIALS});
  ASSERT_EQ(g_cxStatus.GetScriptCredentials(&key, &second, user, password), 0u);
  EXPECT_EQ(user, "user");
  EXPECT_EQ(password, "pass");

  // The resource's record is re-read (an announcement of the one resource,
  // of every resource) while the script runs: the run keeps its key, and
  // the credentials come from the new record.
  struct {
    const char* resource;
    const char* credentials;
    const char* password;
  } rereads[] = {{"R1", "cGFzczI=", "pass2"}, {"*", "cGFzczM=", "pass3"}};
  uint32_t revision = 1;
  for (const auto& r : rereads) {
    std::string changed = kScript;
    changed.replace(changed.find("cGFzcw=="), 8, r.credentials);
    Set(ResourceDN("R1"), "vEKZUBLoadSettings", {changed});
    Set(ResourceDN("R1"), "vEKZUBRevision", {std::to_string(++revision)});
    ASSERT_EQ(g_cxStatus.RefreshLocalCache(0, 0, r.resource, revision), 0u) << r.resource;
    ASSERT_EQ(g_cxStatus.RefreshStatus(), 0u);
    ASSERT_EQ(g_cxStatus.GetScriptCredentials(&key, &second, user, password), 0u) << r.resource;
    EXPECT_EQ(password, r.password) << r.resource;
    EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &first, user, password), uint32_t{ERR_INVALID_CREDENTIALS});
  }

  std::string url, nameSpace;
  ASSERT_EQ(g_cxStatus.GetScriptUrlAndNS(&key, url, nameSpace), 0u);
  EXPECT_EQ(url, "https://host1:5989");
  EXPECT_EQ(nameSpace, "root/cimv2");
  EXPECT_EQ(g_cxStatus.GetScriptUrlAndNS(&other, url, nameSpace), uint32_t{ERR_INVALID_PARAMETER});

  // After the run: every credential request is refused.
  ASSERT_EQ(g_cxStatus.ClearScriptAuthKey(&key), 0u);
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &second, user, password), uint32_t{ERR_INVALID_CREDENTIALS});
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &zero, user, password), uint32_t{ERR_INVALID_CREDENTIALS});

  EXPECT_EQ(g_cxStatus.CreateScriptAuthKey(&none, &first), uint32_t{ERR_INVALID_OBJECT});
  EXPECT_EQ(g_cxStatus.ClearScriptAuthKey(&none), uint32_t{ERR_INVALID_OBJECT});
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&none, &second, user, password), uint32_t{ERR_INVALID_OBJECT});
  EXPECT_EQ(g_cxStatus.GetScriptUrlAndNS(&none, url, nameSpace), uint32_t{ERR_INVALID_OBJECT});
}

}  // namespace
