// Enumeration and getInstance against the fake daemon.
#include "daemonfixture.h"

using namespace prvtest;
using CimXml::CIMProperty;

namespace {

// Returns the property itself, or null when the instance lacks it, so tests can check for absence.
const CIMProperty* Prop(const CimXml::CIMInstance& inst, const char* name) { return inst.getProperty(name); }
// An absent property reads as "<absent>", which no expected value equals, so a missing property
// fails differently from an empty string.
std::string Text(const CimXml::CIMInstance& inst, const char* name) {
  const CIMProperty* p = inst.getProperty(name);
  return p ? p->getValue().toStringValue() : "<absent>";
}
// An absent property reads as 0xDEAD, a value that none of the checks expect.
uint32_t UInt32(const CimXml::CIMInstance& inst, const char* name) {
  const CIMProperty* p = inst.getProperty(name);
  return p ? p->getValue().toUInt32() : 0xDEAD;
}

// The instance with this InstanceID among those returned.
const CimXml::CIMInstance* Find(CmpiResult& r, const std::string& iid) {
  // Scans the returned instances in turn and gives null when none has that InstanceID, so callers
  // assert before dereferencing.
  for (const auto& i : r.instances())
    if (i.first.getPropertyValue("InstanceID").toStringValue() == iid) return &i.first;
  return nullptr;
}

}  // namespace

// Each of the three factories must wrap the one shared core. Each call adds one to the base
// provider's use count, hence before + 3.
TEST_F(DaemonTest, FactoriesHandOutOneObjectAndCountEachInterface) {
  const unsigned before = baseTarvexFarwatchClusterProvider.getUseCount();
  CMPIStatus st{CMPI_RC_OK, nullptr};
  CMPIInstanceMI* i = TarvexFarwatchClusterProvider_Create_InstanceMI(&broker, &ctx, &st);
  CMPIMethodMI* m = TarvexFarwatchClusterProvider_Create_MethodMI(&broker, &ctx, &st);
  CMPIAssociationMI* a = TarvexFarwatchClusterProvider_Create_AssociationMI(&broker, &ctx, &st);
  EXPECT_EQ(dynamic_cast<CProviderCore*>(i->hdl), core);
  EXPECT_EQ(dynamic_cast<CProviderCore*>(m->hdl), core);
  EXPECT_EQ(dynamic_cast<CProviderCore*>(a->hdl), core);
  EXPECT_STREQ(i->ft->miName, "instanceTarvexFarwatchClusterProvider");
  EXPECT_STREQ(m->ft->miName, "methodTarvexFarwatchClusterProvider");
  EXPECT_STREQ(a->ft->miName, "associationTarvexFarwatchClusterProvider");
  EXPECT_EQ(i->ft->ftVersion, 200);
  EXPECT_EQ(a->ft->miVersion, 200);
  EXPECT_EQ(baseTarvexFarwatchClusterProvider.getUseCount(), before + 3);
}

// Counts and identities follow the fixture's default scenario. Both enumeration calls run for
// every class and must agree. For association classes only the number of results is compared.
TEST_F(DaemonTest, EnumerationReturnsEveryObjectOfTheClass) {
  const std::string dn = kClusterDN;
  struct Case {
    const char* cls;
    std::vector<std::string> ids;  // InstanceIDs; for associations only their number counts
    size_t count;
  };
  // Short class names for building the expected InstanceIDs.
  const std::string R = "Tarvex_FarwatchClusterResource", S = "Tarvex_FarwatchClusterResourceStatus",
                    P = "Tarvex_FarwatchClusterPeer", X = "Tarvex_FarwatchClusterXform",
                    PP = "Tarvex_FarwatchClusterResourcePreferredPeer";
  // The resource class is given in lower case to show that class names match ignoring case.
  const Case cases[] = {
      {"Tarvex_FarwatchCluster", {Iid("Tarvex_FarwatchCluster", dn)}, 1},
      {"tarvex_farwatchclusterresource", {Iid(R, ResourceDN("R1")), Iid(R, ResourceDN("R2")), Iid(R, ResourceDN("R3"))}, 3},
      {"Tarvex_FarwatchClusterPeer", {Iid(P, "c2:" + dn), Iid(P, "c3:" + dn), Iid(P, "c4:" + dn)}, 3},
      // a status only for resources whose flags have bit 0
      {"Tarvex_FarwatchClusterResourceStatus", {Iid(S, ResourceDN("R1")), Iid(S, ResourceDN("R2"))}, 2},
      {"Tarvex_FarwatchClusterXform",
       {Iid(X, "00000001:00000002:00000003:00000004:" + dn), Iid(X, "0000000a:0000000b:0000000c:0000000d:" + ResourceDN("R1"))},
       2},
      {"Tarvex_FarwatchClusterResourcePreferredPeer",
       {Iid(PP, "c2:" + ResourceDN("R1")), Iid(PP, "c3:" + ResourceDN("R1")), Iid(PP, "c2:" + ResourceDN("R2"))},
       3},
      {"Tarvex_Cluster", {}, 0},
      {"Tarvex_ClusterResource", {}, 0},
      {"Tarvex_FarwatchClusterProgenitorAssn", {}, 1},
      {"Tarvex_FarwatchClusterResourceProgenitorAssn", {}, 3},
      {"Tarvex_FarwatchClusterResourceAssn", {}, 3},
      {"Tarvex_FarwatchClusterPeerAssn", {}, 3},
      {"Tarvex_FarwatchClusterXformAssn", {}, 1},
      {"Tarvex_FarwatchClusterResourceStatusAssn", {}, 3},  // whatever the flags
      {"Tarvex_FarwatchClusterResourcePreferredPeerAssn", {}, 3},
      {"Tarvex_FarwatchClusterResourceXformAssn", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    for (bool instances : {false, true}) {
      CmpiResult r;
      CmpiObjectPath cop(kNs, c.cls);
      // Names land in r.paths() and instances in r.instances().
      CmpiStatus st = instances ? core->enumInstances(Admin(), r, cop, nullptr) : core->enumInstanceNames(Admin(), r, cop);
      ASSERT_EQ(st.rc(), CMPI_RC_OK) << st.msg();
      EXPECT_TRUE(r.done());
      EXPECT_EQ((instances ? r.instances().size() : r.paths().size()), c.count);
      // Both sides are sorted because these checks leave order out. The one check on order follows
      // the loop.
      if (!c.ids.empty()) {
        EXPECT_EQ(Sorted(Ids(r)), Sorted(c.ids));
      }
    }
  }
  // The cluster's rules are built before the resources' rules.
  CmpiResult r;
  // The cluster's rule, owned by "-", must come first in the returned order.
  ASSERT_EQ(core->enumInstanceNames(Admin(), r, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterXform")).rc(), CMPI_RC_OK);
  EXPECT_EQ(Ids(r).front(), Iid(X, "00000001:00000002:00000003:00000004:" + dn));
}

// The class is refused before any fetch: the result stays unfinished and the calls log holds no
// line for messages 0, 1 or 2.
TEST_F(DaemonTest, EnumerationOfAnUnservedClassAsksForNoRecords) {
  CmpiResult r;
  EXPECT_EQ(core->enumInstanceNames(Admin(), r, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterX")).rc(), CMPI_RC_ERR_FAILED);
  EXPECT_FALSE(r.done());
  EXPECT_TRUE(Calls('0').empty());
  EXPECT_TRUE(Calls('1').empty());
  EXPECT_TRUE(Calls('2').empty());
}

// Each case makes one message answer with a daemon error code and checks the CMPI code the
// provider turns it into. Peers come from message 0, the connections fetch.
TEST_F(DaemonTest, AFailedFetchReturnsNothingWithItsTranslatedCode) {
  const struct {
    const char* message;
    const char* code;
    const char* cls;
    CMPIrc rc;
  } cases[] = {
      {"1", "1029", "Tarvex_FarwatchCluster", CMPI_RC_ERR_FAILED},
      {"2", "1012", "Tarvex_FarwatchClusterResource", CMPI_RC_ERR_NOT_SUPPORTED},
      {"0", "1006", "Tarvex_FarwatchClusterPeer", CMPI_RC_ERR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    ipctest::WriteControl(std::string("fail.") + c.message, c.code);
    CmpiResult r;
    EXPECT_EQ(core->enumInstances(Admin(), r, CmpiObjectPath(kNs, c.cls), nullptr).rc(), c.rc);
    // Nothing partial is returned and the result is not marked done.
    EXPECT_TRUE(r.instances().empty());
    EXPECT_FALSE(r.done());
    // The control is cleared with an empty value after each case, so later cases and tests fetch
    // normally.
    ipctest::WriteControl(std::string("fail.") + c.message, "");
  }
}

// The scenario has a cluster but no resource lines. The engine answers the unnamed resource fetch
// with ERR_NO_DATA, and the provider must turn that into an empty, finished enumeration rather
// than an error.
TEST_F(DaemonTest, AClusterWithoutResourcesEnumeratesNone) {
  Scenario().Line({"cluster", "c1", kClusterDN, "1", "1"}).Line({"user", kAdminDN, "6"}).Install(ipctest::Root());
  for (const char* cls : {"Tarvex_FarwatchClusterResource", "Tarvex_FarwatchClusterResourceAssn"}) {
    CmpiResult r;
    EXPECT_EQ(core->enumInstances(Admin(), r, CmpiObjectPath(kNs, cls), nullptr).rc(), CMPI_RC_OK) << cls;
    EXPECT_TRUE(r.done());
    EXPECT_TRUE(r.instances().empty());
  }
}

TEST_F(DaemonTest, InstancesCarryTheRecordsValues) {
  const std::string dn = kClusterDN;
  CmpiResult r;
  ASSERT_EQ(core->enumInstances(Admin(), r, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), nullptr).rc(), CMPI_RC_OK);
  const CimXml::CIMInstance& c = r.instances().at(0).first;
  // The cluster's name fills all four of these properties.
  for (const char* p : {"Name", "ElementName", "Caption", "zubClusterName"}) EXPECT_EQ(Text(c, p), "c1") << p;
  EXPECT_EQ(Text(c, "InstanceID"), Iid("Tarvex_FarwatchCluster", dn));
  // These values come from the default scenario's cluster line.
  EXPECT_EQ(UInt32(c, "zubFlags"), 0x11u);
  EXPECT_EQ(UInt32(c, "zubRevision"), 7u);
  EXPECT_EQ(Text(c, "zubSettings"), "<zubSettings/>");
  EXPECT_EQ(Prop(c, "zubNodeMap"), nullptr);  // the record has none

  CmpiResult res;
  ASSERT_EQ(core->enumInstances(Admin(), res, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterResource"), nullptr).rc(), CMPI_RC_OK);
  const CimXml::CIMInstance* r1 = Find(res, Iid("Tarvex_FarwatchClusterResource", ResourceDN("R1")));
  const CimXml::CIMInstance* r2 = Find(res, Iid("Tarvex_FarwatchClusterResource", ResourceDN("R2")));
  ASSERT_TRUE(r1 && r2);
  for (const char* p : {"Name", "ElementName", "Caption", "zubResourceName"}) EXPECT_EQ(Text(*r1, p), "R1") << p;
  EXPECT_EQ(UInt32(*r1, "zubPriority"), 10u);
  EXPECT_EQ(UInt32(*r1, "zubRevision"), 3u);
  EXPECT_EQ(Text(*r1, "zubSettings"), "<r1/>");
  EXPECT_EQ(UInt32(*r2, "zubFlags"), 0x40000001u);
  // R2's record has no settings, so the property is absent rather than empty.
  EXPECT_EQ(Prop(*r2, "zubSettings"), nullptr);

  CmpiResult peers;
  ASSERT_EQ(core->enumInstances(Admin(), peers, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer"), nullptr).rc(), CMPI_RC_OK);
  const std::string P = "Tarvex_FarwatchClusterPeer";
  const CimXml::CIMInstance* c2 = Find(peers, Iid(P, "c2:" + dn));
  const CimXml::CIMInstance* c3 = Find(peers, Iid(P, "c3:" + dn));
  const CimXml::CIMInstance* c4 = Find(peers, Iid(P, "c4:" + dn));
  ASSERT_TRUE(c2 && c3 && c4);
  // A peer's URL and user come from the records carrying its name. c3 has a connection without a
  // user, so its user name is present and empty, not absent.
  EXPECT_EQ(Text(*c2, "zubPeerClusterURL"), "https://127.0.2.1:5989");
  EXPECT_EQ(Text(*c2, "zubUserName"), kAdminDN);
  EXPECT_EQ(Text(*c3, "zubPeerClusterURL"), "https://127.0.3.1:5989");  // the peer "C3", name case ignored
  EXPECT_EQ(Text(*c3, "zubUserName"), "");
  EXPECT_EQ(UInt32(*c3, "zubConnectionState"), 3u);
  EXPECT_EQ(UInt32(*c3, "zubFlags"), 0x80000001u);
  EXPECT_EQ(Prop(*c4, "zubPeerClusterURL"), nullptr);  // not a peer of the cluster record
  EXPECT_EQ(Prop(*c4, "zubUserName"), nullptr);

  CmpiResult status;
  ASSERT_EQ(core->enumInstances(Admin(), status, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterResourceStatus"), nullptr).rc(),
            CMPI_RC_OK);
  const CimXml::CIMInstance* s1 = Find(status, Iid("Tarvex_FarwatchClusterResourceStatus", ResourceDN("R1")));
  const CimXml::CIMInstance* s2 = Find(status, Iid("Tarvex_FarwatchClusterResourceStatus", ResourceDN("R2")));
  ASSERT_TRUE(s1 && s2);
  EXPECT_EQ(Text(*s1, "zubLocation"), "c1");
  EXPECT_EQ(UInt32(*s1, "zubState"), 0u);
  EXPECT_EQ(Text(*s2, "zubLocation"), "");
  EXPECT_EQ(UInt32(*s2, "zubState"), 1u);  // bit 30: secondary
  EXPECT_EQ(UInt32(*s2, "zubFlags"), 1u);  // busy

  CmpiResult rules;
  ASSERT_EQ(core->enumInstances(Admin(), rules, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterXform"), nullptr).rc(), CMPI_RC_OK);
  const CimXml::CIMInstance* x =
      Find(rules, Iid("Tarvex_FarwatchClusterXform", "00000001:00000002:00000003:00000004:" + dn));
  ASSERT_TRUE(x);
  // Each of the rule ID's four words shows as eight hex digits, and the InstanceID appends the
  // owner's DN.
  EXPECT_EQ(Text(*x, "zubID"), "00000001:00000002:00000003:00000004");
  EXPECT_EQ(Text(*x, "ElementName"), "00000001:00000002:00000003:00000004");
  // The caption carries the rule's description.
  EXPECT_EQ(Text(*x, "Caption"), "cluster rule");
  EXPECT_EQ(Text(*x, "zubSearchString"), "SITE_A");
  EXPECT_EQ(Text(*x, "zubReplaceString"), "SITE_B");
  const CIMProperty* regex = Prop(*x, "zubRegularExpression");
  ASSERT_TRUE(regex);
  EXPECT_EQ(regex->getValue().getType(), CimXml::UINT8);
  EXPECT_EQ(regex->getValue().toUInt8(), 1u);  // the low byte of 0x101
}

// Names in the property list match ignoring case, but the instance keeps the schema's spelling.
// Every property that is not named is dropped.
TEST_F(DaemonTest, APropertyListKeepsOnlyTheNamedProperties) {
  const char* one[] = {"zubFlags", nullptr};
  const char* two[] = {"INSTANCEID", "zubrevision", nullptr};
  CmpiResult r1, r2;
  ASSERT_EQ(core->enumInstances(Admin(), r1, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), one).rc(), CMPI_RC_OK);
  ASSERT_EQ(core->enumInstances(Admin(), r2, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), two).rc(), CMPI_RC_OK);
  const auto& p1 = r1.instances().at(0).first.getProperties();
  ASSERT_EQ(p1.size(), 1u);
  EXPECT_EQ(p1[0].getName(), "zubFlags");
  const auto& p2 = r2.instances().at(0).first.getProperties();
  ASSERT_EQ(p2.size(), 2u);
  EXPECT_EQ(p2[0].getName(), "InstanceID");
  EXPECT_EQ(p2[1].getName(), "zubRevision");
}

// "cn=c1," plus 250 characters makes a DN of 256. The peer identity has 128 + 1 + 256 = 385
// characters and is cut to 256: the 128 'p's, the colon and the first 127 characters of the DN.
// getInstance must accept that cut key and find the same object.
TEST_F(DaemonTest, CompositeIdentitiesAreCutTo256Characters) {
  const std::string dn = "cn=c1," + std::string(250, 'o');  // 256 characters, the most a DN holds
  const std::string peer(128, 'p');
  Scenario()
      .Line({"cluster", "c1", dn, "1", "1"})
      .Line({"status", peer, "0", "0"})
      .Line({"user", kAdminDN, "6"})
      .Install(ipctest::Root());
  CmpiResult r;
  ASSERT_EQ(core->enumInstanceNames(Admin(), r, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer")).rc(), CMPI_RC_OK);
  const std::string identity = (peer + ":" + dn).substr(0, 256);
  ASSERT_EQ(Ids(r), std::vector<std::string>{Iid("Tarvex_FarwatchClusterPeer", identity)});
  CmpiResult g;
  EXPECT_EQ(core->getInstance(Admin(), g, Path("Tarvex_FarwatchClusterPeer", identity), nullptr).rc(), CMPI_RC_OK);
  EXPECT_EQ(g.instances().size(), 1u);
}

// For each class, the key built from the fixture's scenario must return one finished result with
// exactly that identity.
TEST_F(DaemonTest, GetInstanceReturnsTheOneObjectItsPathNames) {
  const std::string dn = kClusterDN;
  const std::pair<const char*, std::string> cases[] = {
      {"Tarvex_FarwatchCluster", dn},
      {"Tarvex_FarwatchClusterResource", ResourceDN("R2")},
      {"Tarvex_FarwatchClusterPeer", "c3:" + dn},
      {"Tarvex_FarwatchClusterResourceStatus", ResourceDN("R1")},
      {"Tarvex_FarwatchClusterXform", "00000001:00000002:00000003:00000004:" + dn},
      {"Tarvex_FarwatchClusterXform", "0000000a:0000000b:0000000c:0000000d:" + ResourceDN("R1")},
      {"Tarvex_FarwatchClusterResourcePreferredPeer", "c3:" + ResourceDN("R1")},
  };
  // The resource, the status, R1's rule and the preferred peer each fetch one named resource,
  // which gives R2, R1, R1, R1 in the message 2 log below. The cluster, the peer and the cluster's
  // rule fetch none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    CmpiResult r;
    ASSERT_EQ(core->getInstance(Admin(), r, Path(c.first, c.second), nullptr).rc(), CMPI_RC_OK);
    EXPECT_TRUE(r.done());
    EXPECT_EQ(Ids(r), std::vector<std::string>{Iid(c.first, c.second)});
  }
  // Objects lie in the namespace of the request, whichever it is.
  CmpiResult r;
  // Path's third argument sets the namespace of the request.
  ASSERT_EQ(core->getInstance(Admin(), r, Path("Tarvex_FarwatchCluster", dn, "root/other"), nullptr).rc(), CMPI_RC_OK);
  EXPECT_EQ(r.instances().at(0).second.getNameSpace(), "root/other");
  // Only the named resource is fetched.
  EXPECT_EQ(Calls('2'), (std::vector<std::string>{"2|R2", "2|R1", "2|R1", "2|R1"}));
}

// Key values compare with exact case. A path without keys matches all three peers, and several
// objects count as not found too.
TEST_F(DaemonTest, GetInstanceOfNoneOrSeveralObjectsIsNotFound) {
  const std::string dn = kClusterDN;
  const struct {
    const char* what;
    CmpiObjectPath path;
  } cases[] = {
      {"another cluster's DN", Path("Tarvex_FarwatchCluster", "cn=c2,ou=kestin,o=tarvex")},
      {"the key in other case", Path("Tarvex_FarwatchCluster", "CN=C1,OU=KESTIN,O=TARVEX")},
      {"a resource the daemon does not know", Path("Tarvex_FarwatchClusterResource", ResourceDN("R9"))},
      {"the status of a resource without one", Path("Tarvex_FarwatchClusterResourceStatus", ResourceDN("R3"))},
      {"a resource named in capitals", Path("Tarvex_FarwatchClusterResource", "CN=R1,CN=C1,OU=KESTIN,O=TARVEX")},
      {"every peer (a path without keys)", CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer")},
      {"one of the cluster services' clusters", CmpiObjectPath(kNs, "Tarvex_Cluster")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CmpiResult r;
    EXPECT_EQ(core->getInstance(Admin(), r, c.path, nullptr).rc(), CMPI_RC_ERR_NOT_FOUND);
    EXPECT_TRUE(r.instances().empty());
  }
}

// The resource name is taken from between a leading "cn=" (in any case) and the following ",cn=".
// Keys that yield no name, an empty name or one over 128 characters are refused before any fetch.
TEST_F(DaemonTest, AKeyThatNamesNoResourceIsAnInvalidParameter) {
  const std::string tooLong = "cn=" + std::string(129, 'r') + "," + kClusterDN;
  const std::string fits = "cn=" + std::string(128, 'r') + "," + kClusterDN;
  const std::pair<std::string, CMPIrc> cases[] = {
      {"o=tarvex", CMPI_RC_ERR_INVALID_PARAMETER},        // no cn=
      {"cn=R1", CMPI_RC_ERR_INVALID_PARAMETER},           // no ,cn= behind it
      {"cn=,cn=c1,o=tarvex", CMPI_RC_ERR_INVALID_PARAMETER},  // an empty name would ask for all
      {tooLong, CMPI_RC_ERR_INVALID_PARAMETER},
      {fits, CMPI_RC_ERR_NOT_FOUND},                       // asked for, unknown
      {"CN=R1,cn=c1,ou=kestin,o=tarvex", CMPI_RC_ERR_NOT_FOUND},  // asks for R1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    CmpiResult r;
    EXPECT_EQ(core->getInstance(Admin(), r, Path("Tarvex_FarwatchClusterResource", c.first), nullptr).rc(), c.second);
  }
  // Only the two keys that yield a name reach the engine. The engine finds "R1" ignoring case, yet
  // the key still differs from the record's DN, which FillResource spells with a lower-case "cn=",
  // so the answer is not found.
  EXPECT_EQ(Calls('2'), (std::vector<std::string>{"2|" + std::string(128, 'r'), "2|R1"}));
}
