// Associations and references against the fake daemon: only the source's
// own objects come back.
#include "daemonfixture.h"

using namespace prvtest;

namespace {

// Short aliases for the provider's class names, used to build expected instance IDs and class
// lists.
const std::string R = "Tarvex_FarwatchClusterResource", S = "Tarvex_FarwatchClusterResourceStatus",
                  P = "Tarvex_FarwatchClusterPeer", X = "Tarvex_FarwatchClusterXform",
                  PP = "Tarvex_FarwatchClusterResourcePreferredPeer", C = "Tarvex_FarwatchCluster";
// The two rule identifiers the tests expect, the cluster's and R1's; each ends in its owner's DN,
// so a test can tell whose rule came back.
const std::string kClusterRule = "00000001:00000002:00000003:00000004:" + std::string(kClusterDN);
const std::string kR1Rule = "0000000a:0000000b:0000000c:0000000d:" + ResourceDN("R1");

// The cluster and a resource are addressed by InstanceID paths.
CmpiObjectPath Cluster() { return Path(C, kClusterDN); }
CmpiObjectPath Resource(const char* name) { return Path(R, ResourceDN(name)); }

// Builds a path keyed by CreationClassName and Name rather than InstanceID, the key form of the
// cluster-services classes that the progenitor associations point at.
CmpiObjectPath VekPath(const char* cls, const std::string& name) {
  CmpiObjectPath p(kNs, cls);
  p.setKey("CreationClassName", CmpiData(std::string(cls)));
  p.setKey("Name", CmpiData(name));
  return p;
}

// The class of each returned object, in the order returned.
std::vector<std::string> Classes(CmpiResult& r) {
  std::vector<std::string> out;
  // Each call under test fills either paths or instances, never both, so appending one list after
  // the other keeps the returned order.
  for (const auto& p : r.paths()) out.push_back(p.getClassName());
  for (const auto& i : r.instances()) out.push_back(i.second.getClassName());
  return out;
}

}  // namespace

// The cluster's associators are its three resources, its three peers and its own rule only. Both
// the names and the instances variants must give the same answer.
TEST_F(DaemonTest, AssociatorsOfTheClusterAreItsResourcesPeersAndRulesInThatOrder) {
  const std::string dn = kClusterDN;
  const std::vector<std::string> want = {Iid(R, ResourceDN("R1")), Iid(R, ResourceDN("R2")), Iid(R, ResourceDN("R3")),
                                         Iid(P, "c2:" + dn),       Iid(P, "c3:" + dn),       Iid(P, "c4:" + dn),
                                         Iid(X, kClusterRule)};
  // false runs associatorNames and true runs associators, against the same expectations.
  for (bool instances : {false, true}) {
    CmpiResult r;
    CmpiStatus st = instances ? core->associators(Admin(), r, Cluster(), nullptr, nullptr, nullptr, nullptr, nullptr)
                              : core->associatorNames(Admin(), r, Cluster(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(st.rc(), CMPI_RC_OK);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(Sorted(Ids(r)), Sorted(want));  // not the resource's rule
    // IDs are compared sorted, but classes unsorted: the order inside a class may vary, while the
    // class groups must come resources first, then peers, then the rule.
    EXPECT_EQ(Classes(r), (std::vector<std::string>{R, R, R, P, P, P, X}));
  }
}

// R1's associators are the cluster, its status, its own rule and its two preferred peers; the
// cluster's rule must not appear.
TEST_F(DaemonTest, AssociatorsOfAResourceAreItsOwn) {
  CmpiResult r1, r3;
  ASSERT_EQ(core->associatorNames(Admin(), r1, Resource("R1"), nullptr, nullptr, nullptr, nullptr).rc(), CMPI_RC_OK);
  EXPECT_EQ(Sorted(Ids(r1)), Sorted({Iid(C, kClusterDN), Iid(S, ResourceDN("R1")), Iid(X, kR1Rule),
                                     Iid(PP, "c2:" + ResourceDN("R1")), Iid(PP, "c3:" + ResourceDN("R1"))}));
  // R3: no status (flags bit 0 clear), no rules, no preferred peers.
  ASSERT_EQ(core->associators(Admin(), r3, Resource("R3"), nullptr, nullptr, nullptr, nullptr, nullptr).rc(), CMPI_RC_OK);
  // Comparing unsorted is enough here, since exactly one ID is expected.
  EXPECT_EQ(Ids(r3), std::vector<std::string>{Iid(C, kClusterDN)});
}

// Each case narrows associatorNames by association class, result class, role or result role. The
// class and role filters match whatever the letter case, as the upper-case and lower-case entries
// show. A filter that matches nothing, an unknown association or an unknown source gives an empty
// answer, not an error.
TEST_F(DaemonTest, AssociatorFiltersNarrowTheAnswer) {
  const std::string dn = kClusterDN;
  const struct {
    const char* what;
    CmpiObjectPath source;
    const char *assocClass, *resultClass, *role, *resultRole;
    std::vector<std::string> want;
  } cases[] = {
      {"cluster by XformAssn", Cluster(), "Tarvex_FarwatchClusterXformAssn", nullptr, nullptr, nullptr, {Iid(X, kClusterRule)}},
      {"cluster by result class peer", Cluster(), nullptr, "TARVEX_FARWATCHCLUSTERPEER", nullptr, nullptr,
       {Iid(P, "c2:" + dn), Iid(P, "c3:" + dn), Iid(P, "c4:" + dn)}},
      {"cluster by role ManagedElement", Cluster(), nullptr, nullptr, "managedelement", nullptr, {Iid(X, kClusterRule)}},
      {"cluster through ProgenitorAssn", Cluster(), "Tarvex_FarwatchClusterProgenitorAssn", nullptr, nullptr, nullptr, {}},
      {"cluster by role Dependent", Cluster(), nullptr, nullptr, "Dependent", nullptr, {}},
      {"R1 by ResourceXformAssn", Resource("R1"), "Tarvex_FarwatchClusterResourceXformAssn", nullptr, nullptr, nullptr,
       {Iid(X, kR1Rule)}},
      {"R1 by role PartComponent", Resource("R1"), nullptr, nullptr, "PartComponent", nullptr, {Iid(C, dn)}},
      {"R1 by result role GroupComponent", Resource("R1"), nullptr, nullptr, nullptr, "GroupComponent", {Iid(C, dn)}},
      {"peer c2 by its roles", Path(P, "c2:" + dn), nullptr, nullptr, "PartComponent", "GroupComponent", {Iid(C, dn)}},
      {"the status of R1", Path(S, ResourceDN("R1")), nullptr, nullptr, nullptr, nullptr, {Iid(R, ResourceDN("R1"))}},
      {"the rule of R1", Path(X, kR1Rule), nullptr, nullptr, nullptr, nullptr, {Iid(R, ResourceDN("R1"))}},
      {"the cluster's rule", Path(X, kClusterRule), nullptr, nullptr, nullptr, nullptr, {Iid(C, dn)}},
      {"a preferred peer of R1", Path(PP, "c3:" + ResourceDN("R1")), nullptr, nullptr, nullptr, nullptr,
       {Iid(R, ResourceDN("R1"))}},
      {"another product's association", Cluster(), "Other_ComponentAssn", nullptr, nullptr, nullptr, {}},
      {"another cluster", Path(C, "cn=c2,ou=kestin,o=tarvex"), nullptr, nullptr, nullptr, nullptr, {}},
      {"a peer the cluster does not have", Path(P, "c9:" + dn), nullptr, nullptr, nullptr, nullptr, {}},
  };
  // SCOPED_TRACE tags any failure with the case's label, so one failing row does not hide which
  // case it was.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CmpiResult r;
    ASSERT_EQ(core->associatorNames(Admin(), r, c.source, c.assocClass, c.resultClass, c.role, c.resultRole).rc(),
              CMPI_RC_OK);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(Sorted(Ids(r)), Sorted(c.want));
  }
}

// Asking only through the cluster's rule association must not send the daemon message '2' or '0';
// the rule is answered without fetching resource data.
TEST_F(DaemonTest, TheClustersRulesAloneNeedNoResourceData) {
  CmpiResult r;
  ASSERT_EQ(core->associators(Admin(), r, Cluster(), "Tarvex_FarwatchClusterXformAssn", nullptr, nullptr, nullptr,
                              nullptr).rc(),
            CMPI_RC_OK);
  EXPECT_EQ(r.instances().size(), 1u);
  // Calls(c) holds the daemon messages of type c that the fake daemon logged.
  EXPECT_TRUE(Calls('2').empty());
  EXPECT_TRUE(Calls('0').empty());
}

// References of a source are the associations that have it at one end. The cluster has eight:
// three peer, three resource, one progenitor and one rule association. A cluster-services path
// gets only its progenitor association, and a foreign cluster gets none.
TEST_F(DaemonTest, ReferencesAreTheSourcesOwnAssociations) {
  const std::string dn = kClusterDN;
  const struct {
    const char* what;
    CmpiObjectPath source;
    const char *resultClass, *role;
    std::vector<std::string> classes;  // of the associations returned, sorted
  } cases[] = {
      {"the cluster", Cluster(), nullptr, nullptr,
       {"Tarvex_FarwatchClusterPeerAssn", "Tarvex_FarwatchClusterPeerAssn", "Tarvex_FarwatchClusterPeerAssn",
        "Tarvex_FarwatchClusterProgenitorAssn", "Tarvex_FarwatchClusterResourceAssn",
        "Tarvex_FarwatchClusterResourceAssn", "Tarvex_FarwatchClusterResourceAssn", "Tarvex_FarwatchClusterXformAssn"}},
      {"one peer", Path(P, "c3:" + dn), nullptr, nullptr, {"Tarvex_FarwatchClusterPeerAssn"}},
      {"R1 by role PartComponent", Resource("R1"), nullptr, "PartComponent", {"Tarvex_FarwatchClusterResourceAssn"}},
      {"R3, whose status bit is clear", Resource("R3"), nullptr, nullptr,
       {"Tarvex_FarwatchClusterResourceAssn", "Tarvex_FarwatchClusterResourceProgenitorAssn",
        "Tarvex_FarwatchClusterResourceStatusAssn"}},
      {"the cluster services' cluster", VekPath("Tarvex_Cluster", dn), nullptr, nullptr,
       {"Tarvex_FarwatchClusterProgenitorAssn"}},
      {"the cluster services' resource", VekPath("Tarvex_ClusterResource", ResourceDN("R2")), nullptr, nullptr,
       {"Tarvex_FarwatchClusterResourceProgenitorAssn"}},
      {"another cluster services' cluster", VekPath("Tarvex_Cluster", "cn=c2,o=tarvex"), nullptr, nullptr, {}},
      {"the rule of R1", Path(X, kR1Rule), nullptr, nullptr, {"Tarvex_FarwatchClusterResourceXformAssn"}},
      {"an unknown filter class", Cluster(), "Other_Assn", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool instances : {false, true}) {
      CmpiResult r;
      CmpiStatus st = instances ? core->references(Admin(), r, c.source, c.resultClass, c.role, nullptr)
                                : core->referenceNames(Admin(), r, c.source, c.resultClass, c.role);
      ASSERT_EQ(st.rc(), CMPI_RC_OK);
      EXPECT_TRUE(r.done());
      // The expected classes in the table are already sorted, so only the result is sorted before
      // comparing.
      EXPECT_EQ(Sorted(Classes(r)), c.classes);
    }
  }
  // An association instance carries its two ends and nothing else.
  CmpiResult r;
  // Peer c3 has one reference, whose instance is checked property by property.
  ASSERT_EQ(core->references(Admin(), r, Path(P, "c3:" + dn), nullptr, nullptr, nullptr).rc(), CMPI_RC_OK);
  // In instances(), first is the instance itself and second its path.
  const CimXml::CIMInstance& assn = r.instances().at(0).first;
  // Exactly two properties: any extra property fails the test.
  ASSERT_EQ(assn.getProperties().size(), 2u);
  CmpiObjectPath group(assn.getPropertyValue("GroupComponent").toCIMObjectPath());
  CmpiObjectPath part(assn.getPropertyValue("PartComponent").toCIMObjectPath());
  // GroupComponent refers to the cluster and PartComponent to the peer.
  EXPECT_EQ(std::string(group.getKey("InstanceID").getCString()), Iid(C, dn));
  EXPECT_EQ(std::string(part.getKey("InstanceID").getCString()), Iid(P, "c3:" + dn));
}

// Sources that cannot be answered give distinct codes. A cluster-services path has references but
// no associators and fails. An association path fails as a source. An unknown resource is not
// found. A resource path whose key holds only "o=tarvex" is an invalid parameter.
TEST_F(DaemonTest, ASourceWithoutAssociationsOrResourceFails) {
  CmpiResult r;
  EXPECT_EQ(core->associatorNames(Admin(), r, VekPath("Tarvex_Cluster", kClusterDN), nullptr, nullptr, nullptr, nullptr).rc(),
            CMPI_RC_ERR_FAILED);
  CmpiObjectPath assn(kNs, "Tarvex_FarwatchClusterPeerAssn");
  EXPECT_EQ(core->referenceNames(Admin(), r, assn, nullptr, nullptr).rc(), CMPI_RC_ERR_FAILED);
  EXPECT_EQ(core->associatorNames(Admin(), r, Resource("R9"), nullptr, nullptr, nullptr, nullptr).rc(),
            CMPI_RC_ERR_NOT_FOUND);
  EXPECT_EQ(core->referenceNames(Admin(), r, Path(R, "o=tarvex"), nullptr, nullptr).rc(), CMPI_RC_ERR_INVALID_PARAMETER);
  // The same result is reused across the failing calls; none of them may append a path.
  EXPECT_TRUE(r.paths().empty());
}

// Every path of every association class, whether enumeration or a
// reference query returned it, gets back exactly that one association.
TEST_F(DaemonTest, GetInstanceOfAnAssociationReturnsThatOne) {
  // All eight association classes of the provider.
  const char* const classes[] = {
      "Tarvex_FarwatchClusterProgenitorAssn",         "Tarvex_FarwatchClusterResourceProgenitorAssn",
      "Tarvex_FarwatchClusterResourceAssn",           "Tarvex_FarwatchClusterPeerAssn",
      "Tarvex_FarwatchClusterXformAssn",              "Tarvex_FarwatchClusterResourceStatusAssn",
      "Tarvex_FarwatchClusterResourcePreferredPeerAssn", "Tarvex_FarwatchClusterResourceXformAssn",
  };
  std::vector<CimXml::CIMObjectPath> paths;
  for (const char* cls : classes) {
    CmpiResult all;
    ASSERT_EQ(core->enumInstanceNames(Admin(), all, CmpiObjectPath(kNs, cls)).rc(), CMPI_RC_OK) << cls;
    // Each class must enumerate at least one association, or its round trip would go untested.
    EXPECT_FALSE(all.paths().empty()) << cls;
    paths.insert(paths.end(), all.paths().begin(), all.paths().end());
  }
  // Paths returned by reference queries are checked as well as enumerated ones, so both ways of
  // building an association path must round-trip.
  for (const CmpiObjectPath& source : {Cluster(), Resource("R1")}) {
    CmpiResult refs;
    ASSERT_EQ(core->referenceNames(Admin(), refs, source, nullptr, nullptr).rc(), CMPI_RC_OK);
    paths.insert(paths.end(), refs.paths().begin(), refs.paths().end());
  }
  for (const CimXml::CIMObjectPath& p : paths) {
    SCOPED_TRACE(p.toString());
    CmpiResult one;
    // Each path is fetched back on its own.
    ASSERT_EQ(core->getInstance(Admin(), one, CmpiObjectPath(p), nullptr).rc(), CMPI_RC_OK);
    ASSERT_EQ(one.instances().size(), 1u);
    // The returned instance's path must equal the path that was asked for.
    EXPECT_TRUE(one.instances()[0].second.equals(p));
  }
}
