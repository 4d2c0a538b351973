// The typed wrappers of a peer's objects against cimomd serving the system's
// model from the test provider: getters and their failure values, finders,
// associations (append versus replace), methods with their parameter names
// and CIM types, and the resource status rules.
#include <gtest/gtest.h>

#include "zubcim/cluster.h"
#include "zubcim/peer.h"
#include "zubcim/preferredpeer.h"
#include "zubcim/resource.h"
#include "zubcim/resourcestatus.h"
#include "zubcim/xform.h"
#include "zubcimfake.h"
#include "zubcimtest.h"

using namespace ZubCim;

namespace {

// The data each test starts from. pool1 and pool5 have one status each, pool3 has two, and pool2
// and pool4 have none. Peer C2 has no URL or user. The "return" entry makes zubOnline answer 1025.
const std::string kData =
    "cluster c1 cn=c1,o=zub 1 4 node1,node2\n"
    "peer c1 0 1 https://127.0.0.1:5989 admin\n"
    "peer C2 3 0\n"
    "resource pool1 2 1 5\n"
    "resource pool2 0 0 3\n"
    "resource pool3 1 1 1\n"
    "resource pool4 3 1 1\n"
    "resource pool5 0 0 1\n"
    "status pool1 c1 0 0\n"
    "status pool3 c1 0 1\n"
    "status pool3 c2 1 0\n"
    "status pool5 c1 0 0\n"
    "xform cluster 00000001:00000002:00000003:00000004 1 foo bar\n"
    "xform pool1 0000000a:0000000b:0000000c:0000000d 0 a b\n"
    "preferred pool1 c1\n"
    "preferred pool1 C2\n"
    "return zubOnline 1025\n";

// Each test gets its own cimom serving kData, and a client made for that cimom's HTTPS URL.
class Objects : public ::testing::Test {
 protected:
  // Uses the cimom's URL and CA, so cimom must already be constructed when this runs.
  ClientRef Connect() {
    CimXml::ClientAuthCBIFCRef creds(new zubcimtest::FixedCredentials("tester", "secret"));
    return ClientRef(Client::Create(cimom.HttpsUrl(), "root/cimv2", creds, cimom.Pki().ca));
  }
  // Lines logged at error priority or above, in order.
  static std::vector<std::string> Errors(const zubtest::LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
      if (l.priority <= LOG_ERR) out.push_back(l.text);
    return out;
  }
  // EXPECT_EQ lets the test go on after a failed find, with r as the finder left it.
  ResourceRef Find(const char* name) {
    ResourceRef r;
    EXPECT_EQ(ResourceFactory::find(client, name, r), 0) << name;
    return r;
  }

  // Must stay declared before client. Members are initialised in declaration order, and client's
  // initialiser calls Connect, which reads cimom.
  zubcimtest::FarwatchCimom cimom{kData};
  ClientRef client = Connect();
};

}  // namespace

TEST_F(Objects, ClusterFoundInAnyCaseWithItsProperties) {
  zubtest::LogCapture log;
  ClusterRef cluster;
  // "C1" finds cluster c1, so the cluster finder ignores case. The not-found message below shows
  // it searching with LIKE.
  ASSERT_EQ(ClusterFactory::find(client, "C1", cluster), 0);
  EXPECT_EQ(cluster->getClusterName(), "c1");
  EXPECT_EQ(cluster->getFlags(), 1u);
  EXPECT_EQ(cluster->getRevision(), 4u);
  EXPECT_EQ(cluster->getNodeMap(), "node1,node2");
  EXPECT_EQ(cluster->getSettings(), "(null)");  // the cluster has none
  EXPECT_EQ(cluster->getInstanceID(), "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1,o=zub");
  EXPECT_TRUE(Errors(log).empty());

  // dump logs the instance at info priority. Only the start of the last captured line is checked.
  cluster->dump();
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back().priority, LOG_INFO);
  EXPECT_EQ(log.lines().back().text.rfind("ObjectBase(55.r862): instance of Tarvex_FarwatchCluster", 0), 0u);

  log.Clear();
  // A missing cluster returns -1, leaves the ref empty and logs exactly one error.
  EXPECT_EQ(ClusterFactory::find(client, "c9", cluster), -1);
  EXPECT_FALSE(cluster);
  EXPECT_EQ(Errors(log), std::vector<std::string>{
                             "Cluster(334.r862): Instance of Tarvex_FarwatchCluster with zubClusterName LIKE \"c9\" "
                             "not found"});

  // A cluster without flags and node map.
  cimom.SetData("cluster c1 cn=c1,o=zub - 4\n");
  // The provider reads its data file again at each request, so the replaced data applies to the
  // next find without a new client.
  log.Clear();
  ASSERT_EQ(ClusterFactory::find(client, "c1", cluster), 0);
  // The absent flags property fails conversion, so the getter returns all ones and logs once. The
  // absent node map gives "(null)" and logs nothing, so only one error is expected.
  EXPECT_EQ(cluster->getFlags(), 0xFFFFFFFFu);
  EXPECT_EQ(cluster->getNodeMap(), "(null)");
  EXPECT_EQ(Errors(log),
            std::vector<std::string>{"Cluster(47.r862): Caught an exception converting CIMValue to UInt32"});

  // The "fail" entry makes every request for the cluster class throw CMPI code 1, and find returns
  // that code instead of -1.
  cimom.SetData(kData + "fail Tarvex_FarwatchCluster 1\n");
  log.Clear();
  EXPECT_EQ(ClusterFactory::find(client, "c1", cluster), 1);
  EXPECT_EQ(Errors(log).back(), "Cluster(304.r862): Error getting instances of class 'Tarvex_FarwatchCluster'");
}

TEST_F(Objects, PeersAndClusterAssociations) {
  ClusterRef cluster;
  ASSERT_EQ(ClusterFactory::find(client, "c1", cluster), 0);
  PeerArray peers;
  ASSERT_EQ(cluster->getPeers(peers), 0);
  // Calling getPeers again into the same array appends: two peers each time gives four.
  ASSERT_EQ(cluster->getPeers(peers), 0);
  EXPECT_EQ(peers.size(), 4u);  // the cluster's associations append
  XformArray xforms;
  ASSERT_EQ(cluster->getXforms(xforms), 0);
  // Only the xform owned by "cluster" is linked to the cluster; pool1's belongs to its resource.
  ASSERT_EQ(xforms.size(), 1u);
  EXPECT_EQ(xforms[0]->getID(), "00000001:00000002:00000003:00000004");
  EXPECT_EQ(xforms[0]->getSearchString(), "foo");
  EXPECT_EQ(xforms[0]->getReplaceString(), "bar");
  EXPECT_TRUE(xforms[0]->getRegularExpression());  // sent as an 8-bit number
  ResourceArray resources;
  ASSERT_EQ(cluster->getResources(resources), 0);
  // Every resource is linked to the cluster, whatever its status.
  EXPECT_EQ(resources.size(), 5u);

  PeerRef peer;
  // "c2" finds peer C2, so this lookup ignores case, unlike PeerFactory::find below.
  ASSERT_EQ(Cluster::getPeer("c1", "c2", client, peer), 0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->getPeerClusterName(), "C2");
  EXPECT_EQ(peer->getConnectionState(), 3u);
  EXPECT_EQ(peer->getFlags(), 0u);
  EXPECT_EQ(peer->getPeerClusterURL(), "(null)");
  EXPECT_EQ(peer->getUserName(), "(null)");
  EXPECT_EQ(peer->getInstanceID(), "Tarvex:ZUB:Tarvex_FarwatchClusterPeer:C2:cn=c1,o=zub");
  // An unknown peer in a known cluster gives 0 with an empty ref; an unknown cluster gives -1.
  EXPECT_EQ(Cluster::getPeer("c1", "c9", client, peer), 0);
  EXPECT_FALSE(peer);
  EXPECT_EQ(Cluster::getPeer("c9", "c1", client, peer), -1);

  // The finder of peers matches the name exactly.
  EXPECT_FALSE(PeerFactory::find(client, "c2"));
  peer = PeerFactory::find(client, "C2");
  ASSERT_TRUE(peer);
  ClusterRef back = peer->getCluster();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->getClusterName(), "c1");
  // The provider links no resources to a peer.
  EXPECT_TRUE(peer->getResources().empty());

  PeerArray all{peer, peer, peer};
  // getAllPeers empties the array first: three entries go in and two come out.
  ASSERT_EQ(Peer::getAllPeers(client, all), 0);
  ASSERT_EQ(all.size(), 2u);  // replaced
  // all[0] is c1, the first peer in the data and the only one with a URL and a user.
  EXPECT_EQ(all[0]->getPeerClusterURL(), "https://127.0.0.1:5989");
  EXPECT_EQ(all[0]->getUserName(), "admin");
}

TEST_F(Objects, MethodsSendTheirParametersTyped) {
  ClusterRef cluster;
  ASSERT_EQ(ClusterFactory::find(client, "c1", cluster), 0);
  // value starts at 77 so the test can see which calls write it.
  uint32_t value = 77;
  EXPECT_EQ(cluster->reportClusterHealth("nodeshare", "c2", 7, value), 0);
  // The provider returns 0 for any method that has no "return" entry.
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Cluster::receiveHealthTable("C1", client, "<table seq=\"1\"/>", value), 0);
  value = 77;
  // An unknown cluster returns -1 before any method is invoked. value keeps 77, and the calls file
  // gets no entry.
  EXPECT_EQ(Cluster::receiveHealthTable("c9", client, "x", value), -1);
  EXPECT_EQ(value, 77u);  // nothing was called

  ResourceRef pool1 = Find("POOL1");
  // An empty node is sent as "*" (see the calls below), and value takes 1025 from the "return
  // zubOnline" entry.
  EXPECT_EQ(pool1->zubOnline("", value), 0);
  EXPECT_EQ(value, 1025u);
  EXPECT_EQ(pool1->zubOnline("c1n2", value), 0);
  // Passing true adds the bForwarded boolean parameter to the call.
  EXPECT_EQ(Resource::zubOnline("pool1", "", client, value, true), 0);  // a hand to the master
  EXPECT_EQ(pool1->zubPostMigrateCleanup(3, value), 0);
  EXPECT_EQ(Resource::zubOffline("pool1", client, value), 0);
  EXPECT_EQ(value, 0u);
  {
    zubtest::LogCapture log;
    value = 77;
    // An unknown resource returns -1 without logging anything.
    EXPECT_EQ(Resource::zubOffline("nope", client, value), -1);
    EXPECT_EQ(value, 77u);
    EXPECT_TRUE(log.lines().empty());
  }

  std::string key = "Tarvex:ZUB:Tarvex_FarwatchClusterResource:cn=pool1,cn=c1,o=zub";
  std::string clusterKey = "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1,o=zub";
  // The provider appends one entry per invoked method, in call order, with each parameter's CIM
  // type. nType goes as sint32 while nHealth goes as uint32, and zubOffline sends no parameters.
  EXPECT_EQ(cimom.Calls(),
            "zubReportClusterHealth " + clusterKey +
                " strMonitorName:string=nodeshare strClusterName:string=c2 nHealth:uint32=7\n"
                "zubReceiveHealthTable " + clusterKey + " strTable:string=<table seq=\"1\"/>\n"
                "zubOnline " + key + " strNode:string=*\n"
                "zubOnline " + key + " strNode:string=c1n2\n"
                "zubOnline " + key + " strNode:string=* bForwarded:boolean=true\n"
                "zubPostMigrateCleanup " + key + " nType:sint32=3\n"
                "zubOffline " + key + "\n");

  // A failed call gives its exception id and all ones; so does a method
  // that returned no value, with the conversion's line.
  zubtest::LogCapture log;
  // The health report now throws CMPI code 1, and receiveHealthTable returns no value at all.
  cimom.SetData(kData + "fail zubReportClusterHealth 1\nreturn zubReceiveHealthTable none\n");
  EXPECT_EQ(cluster->reportClusterHealth("m", "c1", 1, value), 1);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  value = 5;
  // Returns 0 because the call itself succeeded, yet sets all ones because there was nothing to
  // convert.
  EXPECT_EQ(cluster->receiveHealthTable("t", value), 0);
  EXPECT_EQ(value, 0xFFFFFFFFu);
  auto errors = Errors(log);
  // The failed call's exception is logged first through Util. The last two entries are the
  // conversion errors logged in Cluster.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].rfind("Util(120.r862): Caught an exception: CimXml::CIMException(", 0), 0u);
  EXPECT_EQ(errors[2], "Cluster(218.r862): Cauth an exception converting CIMValue to UInt32");
  EXPECT_EQ(errors[3], "Cluster(260.r862): Cauth an exception converting CIMValue to UInt32");
}

TEST_F(Objects, ResourceStatusRules) {
  // The expected result, status location and error prefixes for each resource. By the data, a
  // resource with flags 1 expects one status and flags 0 expects none. pool3 keeps its first
  // status, pool4 fails with -1, and pool5 gets no status.
  struct Case {
    const char* resource;
    int result;
    const char* location;  // nullptr: no status
    std::vector<std::string> errors;
  } cases[] = {
      {"pool1", 0, "c1", {}},
      {"pool2", 0, nullptr, {}},
      {"pool3", 0, "c1", {"Resource(205.r862): Should be 1 instance of resource status, found 2\n"}},
      {"pool4", -1, nullptr,
       {"Resource(205.r862): Should be 1 instance of resource status, found 0\n",
        "Resource(218.r862): Caught a std:exception: ", "Resource(233.r862): CIM Client error: -1,"}},
      {"pool5", 0, nullptr, {"Resource(228.r862): Should be 0 instances of resource status, found 1\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    ResourceRef r = Find(c.resource);
    ResourceStatusRef status;
    zubtest::LogCapture log;
    EXPECT_EQ(r->getResourceStatus(status), c.result);
    EXPECT_EQ(bool(status), c.location != nullptr);
    if (status) {
      EXPECT_EQ(status->getLocation(), c.location);
      EXPECT_EQ(status->getResourceName(), c.resource);
      // A status reached through its resource carries no client.
      EXPECT_FALSE(status->client());
    }
    auto errors = Errors(log);
    ASSERT_EQ(errors.size(), c.errors.size());
    // rfind(prefix, 0) == 0 holds only when the error starts with the prefix.
    for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i].rfind(c.errors[i], 0), 0u) << errors[i];
  }

  ResourceRef pool3 = Find("pool3");
  ResourceStatusRef status;
  ASSERT_EQ(pool3->getResourceStatus(status), 0);
  // pool3's kept status comes from "status pool3 c1 0 1": state 0, flags 1.
  EXPECT_EQ(status->getState(), 0u);
  EXPECT_EQ(status->getFlags(), 1u);

  // Every resource of the cluster: the first failure ends the walk, with
  // the statuses found before it kept.
  ResourceStatusArray statuses{status};
  zubtest::LogCapture log;
  // The walk clears statuses, takes pool1's and pool3's statuses, and stops at pool4's failure
  // with -1. That leaves two entries, without the one passed in.
  EXPECT_EQ(Resource::getResourceStatus("c1", client, statuses), -1);
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]->getResourceName(), "pool1");
  EXPECT_EQ(statuses[1]->getResourceName(), "pool3");
  EXPECT_EQ(Errors(log).back().rfind("Resource(264.r862): CIM Client error: -1,", 0), 0u);

  statuses = {status};
  // Clears the array and lists every status entry in the data: four.
  ASSERT_EQ(ResourceStatus::getAllResourceStatus(client, statuses), 0);
  EXPECT_EQ(statuses.size(), 4u);  // replaced
}

TEST_F(Objects, ResourceAssociationsReplace) {
  ResourceRef pool1 = Find("pool1");
  EXPECT_EQ(pool1->getResourceName(), "pool1");
  EXPECT_EQ(pool1->getRevision(), 2u);
  EXPECT_EQ(pool1->getFlags(), 1u);
  // From "resource pool1 2 1 5": revision 2, flags 1, priority 5.
  EXPECT_EQ(pool1->getPriority(), 5u);
  EXPECT_EQ(pool1->getSettings(), "(null)");
  EXPECT_EQ(pool1->getLoadSettings(), "(null)");  // the provider serves none
  ClusterRef cluster;
  ASSERT_EQ(pool1->getCluster(cluster), 0);
  EXPECT_EQ(cluster->getClusterName(), "c1");

  XformArray xforms;
  ASSERT_EQ(pool1->getXforms(xforms), 0);
  ASSERT_EQ(pool1->getXforms(xforms), 0);
  ASSERT_EQ(xforms.size(), 1u);  // replaced, not appended
  EXPECT_FALSE(xforms[0]->getRegularExpression());
  PreferredPeerArray peers;
  ASSERT_EQ(pool1->getPreferredPeers(peers), 0);
  // Preferred peers also replace: still two after two calls, in the order they appear in the data.
  ASSERT_EQ(pool1->getPreferredPeers(peers), 0);
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0]->getPeerClusterName(), "c1");
  EXPECT_EQ(peers[1]->getPeerClusterName(), "C2");
  CimXml::CIMInstanceEnumeration e;
  EXPECT_EQ(PreferredPeer::enumerateInstances(client, e), 0);
  // Lists the preferred peers of all resources; only pool1 has any here.
  EXPECT_EQ(e.numberOfElements(), 2u);

  // A failed association call: its result and the client's message.
  cimom.SetData(kData + "fail Tarvex_FarwatchClusterResourceAssn 1\n");
  zubtest::LogCapture log;
  // The association failure makes getCluster return the CMPI code 1 and leave the ref empty.
  EXPECT_EQ(pool1->getCluster(cluster), 1);
  EXPECT_FALSE(cluster);
  EXPECT_EQ(Errors(log).back().rfind("Resource(303.r862): CIM Client error: 1,", 0), 0u);
}
