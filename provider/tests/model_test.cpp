// The provider's tables and comparisons, without a daemon: class and method
// ids, the error translation, progenitors of paths, path and value
// equality, the property filter, and the masks of the association
// operations.
#include <gtest/gtest.h>

#include "associator.h"
#include "cmpiex.h"
#include "progenitor.h"
#include "providercommon.h"
#include "zub/zubtrace.h"
#include "zubtest/zubtest.h"

namespace {

// Namespace of every path built here; the path equality cases compare other namespaces against it.
const char kNs[] = "root/cimv2";

// Builds a path with exactly one key, whose value is always a string, so the provider code under
// test sees string keys unless a case adds a key of another type itself.
CmpiObjectPath Keyed(const char* cls, const char* key, const std::string& value, const char* ns = kNs) {
  CmpiObjectPath p(ns, cls);
  p.setKey(key, CmpiData(value));
  return p;
}

}  // namespace

// Class names map to single-bit IDs, and case does not matter. A name only matches as a whole, so
// the ...ClusterX case gives 0. The empty name gives 0xFF003F: bits 0x1 to 0x20 and the
// association bits 0x10000 to 0x800000, leaving out 0x40 and 0x80.
TEST(Model, ClassNamesIgnoreCase) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"Tarvex_FarwatchCluster", 0x1},
      {"TARVEX_FARWATCHCLUSTER", 0x1},
      {"tarvex_farwatchcluster", 0x1},
      {"Tarvex_FarwatchClusterX", 0},
      {"Tarvex_FarwatchClusterResource", 0x2},
      {"Tarvex_FarwatchClusterPeer", 0x4},
      {"Tarvex_FarwatchClusterResourceStatus", 0x8},
      {"Tarvex_FarwatchClusterXform", 0x10},
      {"Tarvex_FarwatchClusterResourcePreferredPeer", 0x20},
      {"Tarvex_Cluster", 0x40},
      {"Tarvex_ClusterResource", 0x80},
      {"Tarvex_FarwatchClusterProgenitorAssn", 0x10000},
      {"Tarvex_FarwatchClusterResourceProgenitorAssn", 0x20000},
      {"Tarvex_FarwatchClusterResourceAssn", 0x40000},
      {"Tarvex_FarwatchClusterPeerAssn", 0x80000},
      {"Tarvex_FarwatchClusterXformAssn", 0x100000},
      {"Tarvex_FarwatchClusterResourceStatusAssn", 0x200000},
      {"Tarvex_FarwatchClusterResourcePreferredPeerAssn", 0x400000},
      {"Tarvex_FarwatchClusterResourceXformAssn", 0x800000},
      {"", 0xFF003F},
      // the names the client library asks for, which the model does not have
      {"Tarvex_FarwatchClusterPreferredPeer", 0},
      {"Tarvex_FarwatchClusterPeerreferredPeerAssn", 0},
  };
  // The streamed name labels any failing case.
  for (const auto& c : cases) EXPECT_EQ(ZUBPRV_ClassNameToID(c.first), c.second) << c.first;
}

// Method IDs are powers of two from 1 to 16. Unknown and empty names give 0, so a caller can treat
// 0 as "no such method".
TEST(Model, MethodNamesIgnoreCase) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"zubReceiveHealthTable", 1}, {"zubReportClusterHealth", 2}, {"zubOffline", 4},   {"ZUBOFFLINE", 4},
      {"zubOnline", 8},            {"zubPostMigrateCleanup", 16}, {"zubOnlineX", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ZUBPRV_MethodToID(c.first), c.second) << c.first;
}

// Each nonzero daemon code yields exactly one INFO line naming both codes. The codes 1003, 1006
// and 1012 have their own results, and every other code listed here falls to 1.
TEST(Model, StatusCodesTranslateWithOneLineEach) {
  const std::pair<uint32_t, uint32_t> cases[] = {{1003, 6}, {1006, 4}, {1012, 7}, {1029, 1},
                                                 {1013, 1}, {1000, 1}, {7, 1}};
  for (const auto& c : cases) {
    // A fresh capture per case, so the one-line check sees only this translation.
    zubtest::LogCapture log;
    EXPECT_EQ(ZUBPRV_TranslateZubError(c.first), c.second) << c.first;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[0].text, "ProviderCommon(216.r862): ZUBPRV_TranslateZubError: ZUB=" + std::to_string(c.first) +
                                 ", CMPI=" + std::to_string(c.second));
  }
  // Zero passes through as 0 without any log line, so success paths stay quiet.
  zubtest::LogCapture log;
  EXPECT_EQ(ZUBPRV_TranslateZubError(0), 0u);
  EXPECT_TRUE(log.lines().empty());
}

// The data mask derived from a class-ID set. Cluster-side IDs give 0x1, resource-side IDs give
// 0x2, the peer class 0x4 gives 0x5 and the rule class 0x10 gives 0x3. Zero and the all-classes
// mask 0xFF003F both give 0.
TEST(Progenitor, DataMaskOfEachClass) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0x1, 0x1},      {0x40, 0x1},     {0x10000, 0x1},  {0x80000, 0x1},  {0x100000, 0x1}, {0x2, 0x2},
      {0x8, 0x2},      {0x20, 0x2},     {0x80, 0x2},     {0x20000, 0x2},  {0x200000, 0x2}, {0x400000, 0x2},
      {0x800000, 0x2}, {0x4, 0x5},      {0x10, 0x3},     {0x40000, 0x3},  {0, 0},          {0xFF003F, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(CProgenitor::ProcessProgenitorIDs(c.first), c.second) << std::hex << c.first;
}

// Process reads the resource name from the key value's text between the first two "cn=" markers,
// in any case. With one marker the path is rejected for resource classes, and names over 128
// characters are rejected.
TEST(Progenitor, TheResourceNameLiesBetweenTheFirstTwoCnsOfAnyCase) {
  // InstanceID prefix of resource-side paths; the DN follows it.
  const std::string R = "Tarvex:ZUB:Tarvex_FarwatchClusterResource:";
  // Rule InstanceIDs carry an ID of four hex groups before the DN, so the name search must skip
  // those colons.
  const std::string X = "Tarvex:ZUB:Tarvex_FarwatchClusterXform:00000001:00000002:00000003:00000004:";
  const struct {
    CmpiObjectPath path;
    CMPIrc rc;
    uint32_t mask;
    const char* name;
  } cases[] = {
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "cn=R1,cn=C1,o=org"), CMPI_RC_OK, 0x2, "R1"},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "CN=R1,CN=C1,O=ORG"), CMPI_RC_OK, 0x2, "R1"},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "CN=R1,cn=C1,o=org"), CMPI_RC_OK, 0x2, "R1"},
      {Keyed("Tarvex_FarwatchClusterResourceStatus", "InstanceID", R + "Cn=R2,cN=C1"), CMPI_RC_OK, 0x2, "R2"},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "cn=R1"), CMPI_RC_ERR_INVALID_PARAMETER, 0x2, ""},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "o=org"), CMPI_RC_ERR_INVALID_PARAMETER, 0x2, ""},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "cn=" + std::string(128, 'n') + ",cn=C1"),
       CMPI_RC_OK, 0x2, nullptr},
      {Keyed("Tarvex_FarwatchClusterResource", "InstanceID", R + "cn=" + std::string(129, 'n') + ",cn=C1"),
       CMPI_RC_ERR_INVALID_PARAMETER, 0x2, ""},
      // rules: of a resource, or (one cn= only) of the cluster
      {Keyed("Tarvex_FarwatchClusterXform", "InstanceID", X + "cn=R1,cn=C1,o=org"), CMPI_RC_OK, 0x2, "R1"},
      {Keyed("Tarvex_FarwatchClusterXform", "InstanceID", X + "CN=C1,O=ORG"), CMPI_RC_OK, 0x1, ""},
      {Keyed("Tarvex_FarwatchClusterXform", "InstanceID", X + "o=org"), CMPI_RC_ERR_INVALID_PARAMETER, 0x3, ""},
      // the cluster services' resource: its key "Name"
      {Keyed("Tarvex_ClusterResource", "Name", "cn=R3,cn=C1,o=org"), CMPI_RC_OK, 0x2, "R3"},
      {Keyed("Tarvex_ClusterResource", "Name", "cn=R3"), CMPI_RC_ERR_INVALID_PARAMETER, 0x2, ""},
      // classes that need no name
      {CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), CMPI_RC_OK, 0x1, ""},
      {CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer"), CMPI_RC_OK, 0x5, ""},
  };
  for (const auto& c : cases) {
    // Labels each failure with the path it came from.
    SCOPED_TRACE(c.path.toString());
    CProgenitor p;
    // A rejected path still leaves the class's data mask set, as the 0x3 of the keyless rule case
    // shows.
    EXPECT_EQ(p.Process(c.path), c.rc);
    EXPECT_EQ(p.DataMask(), c.mask);
    // A null name in the table stands for the 128-character boundary name, which is accepted in
    // full.
    const std::string name = c.name ? c.name : std::string(128, 'n');
    EXPECT_EQ(std::string(p.ResourceName()), name);
  }
}

// A missing or non-string key is thrown as a CmpiStatus rather than returned as a code. Callers
// must therefore catch, not only check the result of Process.
TEST(Progenitor, AMissingKeyOrOneThatIsNoTextThrows) {
  CProgenitor p;
  try {
    // No InstanceID at all gives NO_SUCH_PROPERTY.
    p.Process(CmpiObjectPath(kNs, "Tarvex_FarwatchClusterResource"));
    FAIL() << "no exception";
  } catch (const CmpiStatus& st) {
    EXPECT_EQ(st.rc(), CMPI_RC_ERR_NO_SUCH_PROPERTY);
  }
  CmpiObjectPath number(kNs, "Tarvex_FarwatchClusterResource");
  // A uint32 key where text is expected also throws; this test does not pin the code.
  number.setKey("InstanceID", CmpiData(static_cast<CMPIUint32>(5)));
  EXPECT_THROW(p.Process(number), CmpiStatus);
}

// The built path is compared with what a request names. Namespace and class ignore case, while key
// values are case-sensitive. A request without a class or without keys matches any built path, but
// an extra or differently named key does not.
TEST(PathEquality, BuiltPathAgainstRequestPath) {
  CmpiObjectPath built = Keyed("Tarvex_FarwatchCluster", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1");
  const struct {
    const char* what;
    CmpiObjectPath request;
    bool equal;
  } cases[] = {
      {"the same", Keyed("Tarvex_FarwatchCluster", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1"), true},
      {"namespace in other case", Keyed("TARVEX_FARWATCHCLUSTER", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1", "Root/CIMv2"), true},
      {"another namespace", Keyed("Tarvex_FarwatchCluster", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1", "root/other"), false},
      {"the key in other case", Keyed("Tarvex_FarwatchCluster", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:CN=c1"), false},
      {"another class", Keyed("Tarvex_FarwatchClusterPeer", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1"), false},
      {"no class", CmpiObjectPath(kNs, ""), true},
      {"no keys", CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), true},
      {"another key name", Keyed("Tarvex_FarwatchCluster", "Name", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CmpiObjectPathEx(built) == c.request, c.equal) << c.what;
  }
  // Equal on its shared key, yet the second key makes the paths differ, so all request keys must
  // match.
  CmpiObjectPath twoKeys = Keyed("Tarvex_FarwatchCluster", "InstanceID", "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1");
  twoKeys.setKey("Other", CmpiData(std::string("x")));
  EXPECT_FALSE(CmpiObjectPathEx(built) == twoKeys);
}

// Data values are equal only when both type and value match. A uint16 7 therefore differs from a
// uint32 7, and string matching is case-sensitive.
TEST(PathEquality, ValuesCompareByTypeAndValue) {
  EXPECT_TRUE(CmpiDataEx(std::string("a")) == CmpiData("a"));  // string and character array
  EXPECT_FALSE(CmpiDataEx(std::string("a")) == CmpiData("A"));
  EXPECT_TRUE(CmpiDataEx(static_cast<CMPIUint16>(7)) == CmpiData(static_cast<CMPIUint16>(7)));
  EXPECT_FALSE(CmpiDataEx(static_cast<CMPIUint16>(7)) == CmpiData(static_cast<CMPIUint32>(7)));
  EXPECT_TRUE(CmpiDataEx(static_cast<CMPISint64>(-2)) == CmpiData(static_cast<CMPISint64>(-2)));
  EXPECT_FALSE(CmpiDataEx(static_cast<CMPISint8>(-2)) == CmpiData(static_cast<CMPISint8>(2)));
  // Real values cannot be compared at all: the comparison throws NOT_SUPPORTED instead of
  // returning false.
  try {
    (void)(CmpiDataEx(static_cast<CMPIReal64>(1.5)) == CmpiData(static_cast<CMPIReal64>(1.5)));
    FAIL() << "no exception";
  } catch (const CmpiStatus& st) {
    EXPECT_EQ(st.rc(), CMPI_RC_ERR_NOT_SUPPORTED);
  }
  // A reference without a namespace lies in the namespace of its holder.
  CmpiObjectPath end = Keyed("Tarvex_FarwatchCluster", "InstanceID", "x");
  CmpiObjectPath local = end;
  // An empty namespace on the reference is filled from its holder, so the paths still match; a
  // changed key then still breaks the match.
  local.setNameSpace("");
  EXPECT_TRUE(CmpiDataEx(CmpiData(end)) == CmpiData(local));
  local.setKey("InstanceID", CmpiData(std::string("y")));
  EXPECT_FALSE(CmpiDataEx(CmpiData(end)) == CmpiData(local));
}

// Tracing from the comparison code depends on the global g_nLogLevel: level 0 writes nothing, and
// level 1 logs each path and value comparison.
TEST(PathEquality, DebugLinesOnlyWithTheLogLevel) {
  CmpiObjectPath p = Keyed("Tarvex_FarwatchCluster", "InstanceID", "x");
  {
    zubtest::LogCapture log;
    EXPECT_TRUE(ZubPrvPathMatches(p, p));
    EXPECT_TRUE(log.lines().empty());
  }
  // Set only around the single call and reset before the checks, so the global does not leak into
  // later tests.
  g_nLogLevel = 1;
  zubtest::LogCapture log;
  EXPECT_TRUE(ZubPrvPathMatches(p, p));
  g_nLogLevel = 0;
  EXPECT_TRUE(log.Contains("ObjectPathEx(123.r862): ObjectPathEx::==:success"));
  EXPECT_TRUE(log.Contains("DataEx(77.r862): DataEx::== type CMPI_string..rtn true"));
}

// Only names in the null-terminated list are set, matched ignoring case, so "ZUBFLAGS" admits
// zubFlags. A null list means no filter, and a list holding only the terminator sets nothing.
TEST(PropertyFilter, OnlyListedNamesIgnoringCase) {
  CmpiInstanceEx inst(CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"));
  const char* list[] = {"ZUBFLAGS", "Caption", nullptr};
  inst.setFilteredProperty("zubFlags", CmpiData(static_cast<CMPIUint32>(1)), list);
  inst.setFilteredProperty("Name", CmpiData(std::string("c1")), list);
  inst.setFilteredProperty("Caption", CmpiData(std::string("c1")), nullptr);
  // zubFlags and Caption are set, and Name is filtered out.
  ASSERT_EQ(inst.getPropertyCount(), 2u);
  // An absent property throws on read rather than returning empty data.
  EXPECT_THROW(inst.getProperty("Name"), CmpiStatus);
  const char* none[] = {nullptr};
  // The empty list sets nothing, so the count stays at 2.
  inst.setFilteredProperty("zubRevision", CmpiData(static_cast<CMPIUint32>(1)), none);
  EXPECT_EQ(inst.getPropertyCount(), 2u);
}

// The start masks of the association operations per source class and how
// each filter narrows them.
TEST(Associations, AssociatorMasks) {
  // The key text only needs two cn= parts so that resource-side sources yield a name; the class
  // part of the ID is not checked here.
  const std::string iid = "Tarvex:ZUB:x:cn=R1,cn=C1,o=org";
  const struct {
    const char* source;
    const char *assocClass, *resultClass, *role, *resultRole;
    CMPIrc rc;
    uint32_t result, data;
  } cases[] = {
      {"Tarvex_FarwatchCluster", nullptr, nullptr, nullptr, nullptr, CMPI_RC_OK, 0x56, 0x7},
      {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterXformAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0x10, 0x1},
      {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterResourceAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0x2, 0x3},
      {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterPeerAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0x4, 0x5},
      {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterProgenitorAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0x40, 0x1},
      {"Tarvex_FarwatchCluster", nullptr, "Tarvex_Cluster", nullptr, nullptr, CMPI_RC_OK, 0x40, 0x1},
      {"Tarvex_FarwatchCluster", nullptr, nullptr, "GroupComponent", nullptr, CMPI_RC_OK, 0x6, 0x7},
      {"Tarvex_FarwatchCluster", nullptr, nullptr, "dependent", "Antecedent", CMPI_RC_OK, 0x40, 0x1},
      {"Tarvex_FarwatchCluster", nullptr, nullptr, nullptr, "SettingData", CMPI_RC_OK, 0x10, 0x1},
      {"Tarvex_FarwatchCluster", nullptr, nullptr, "PartComponent", nullptr, CMPI_RC_OK, 0, 0x1},
      {"Tarvex_FarwatchCluster", "Other_Assn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0, 0x1},
      {"Tarvex_FarwatchClusterResource", nullptr, nullptr, nullptr, nullptr, CMPI_RC_OK, 0xB9, 0x3},
      {"Tarvex_FarwatchClusterResource", "Tarvex_FarwatchClusterResourceXformAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0x10, 0x2},
      {"Tarvex_FarwatchClusterResource", nullptr, nullptr, "PartComponent", nullptr, CMPI_RC_OK, 0x1, 0x3},
      {"Tarvex_FarwatchClusterResource", nullptr, nullptr, "ManagedElement", "SettingData", CMPI_RC_OK, 0x30, 0x2},
      {"Tarvex_FarwatchClusterResource", nullptr, "Tarvex_FarwatchClusterResourceStatus", nullptr, nullptr, CMPI_RC_OK, 0x8, 0x2},
      {"Tarvex_FarwatchClusterResource", nullptr, "Tarvex_ClusterResource", nullptr, "Antecedent", CMPI_RC_OK, 0x80, 0x2},
      {"Tarvex_FarwatchClusterPeer", nullptr, nullptr, nullptr, nullptr, CMPI_RC_OK, 0x1, 0x5},
      {"Tarvex_FarwatchClusterPeer", nullptr, nullptr, "PartComponent", "GroupComponent", CMPI_RC_OK, 0x1, 0x5},
      {"Tarvex_FarwatchClusterPeer", nullptr, nullptr, "GroupComponent", nullptr, CMPI_RC_OK, 0, 0x5},
      {"Tarvex_FarwatchClusterResourceStatus", nullptr, nullptr, nullptr, nullptr, CMPI_RC_OK, 0x2, 0x2},
      {"Tarvex_FarwatchClusterResourceStatus", "Tarvex_FarwatchClusterResourceAssn", nullptr, nullptr, nullptr, CMPI_RC_OK, 0, 0x2},
      {"Tarvex_FarwatchClusterXform", nullptr, nullptr, nullptr, nullptr, CMPI_RC_OK, 0x3, 0x2},
      {"Tarvex_FarwatchClusterXform", "Tarvex_FarwatchClusterXformAssn", nullptr, "SettingData", "ManagedElement", CMPI_RC_OK, 0x1, 0x2},
      {"Tarvex_FarwatchClusterResourcePreferredPeer", nullptr, nullptr, "SettingData", nullptr, CMPI_RC_OK, 0x2, 0x2},
      {"Tarvex_FarwatchClusterResourcePreferredPeer", nullptr, "Tarvex_FarwatchCluster", nullptr, nullptr, CMPI_RC_OK, 0, 0x2},
      {"Tarvex_Cluster", nullptr, nullptr, nullptr, nullptr, CMPI_RC_ERR_FAILED, 0, 0x1},
      {"Tarvex_FarwatchClusterPeerAssn", nullptr, nullptr, nullptr, nullptr, CMPI_RC_ERR_FAILED, 0, 0x1},
  };
  // ResultMask holds class IDs of the associated objects. For a cluster source, 0x56 is resource,
  // peer, rule and Tarvex_Cluster; for a resource source, 0xB9 is cluster, status, rule, preferred
  // peer and Tarvex_ClusterResource. Each of assocClass, resultClass, role and resultRole can only
  // clear bits. An unknown association class gives 0 with OK, not an error. Association classes
  // and Tarvex_Cluster as sources fail with 0 results.
  for (const auto& c : cases) {
    // Labels each case with its source and all four filters.
    SCOPED_TRACE(std::string(c.source) + " " + ZubPrvShow(c.assocClass) + " " + ZubPrvShow(c.resultClass) + " " +
                 ZubPrvShow(c.role) + " " + ZubPrvShow(c.resultRole));
    CAssociator a;
    EXPECT_EQ(a.Process(Keyed(c.source, "InstanceID", iid), c.assocClass, c.resultClass, c.role, c.resultRole), c.rc);
    EXPECT_EQ(a.ResultMask(), c.result);
    EXPECT_EQ(a.DataMask(), c.data);
  }
}

// ResultMask holds association class IDs. For a cluster source, 0x1D0000 is the progenitor,
// resource, peer and rule associations. A role narrows it: GroupComponent keeps 0xC0000, Dependent
// keeps 0x10000. Unlike the associator, Tarvex_Cluster is a valid source here, but association
// classes are not.
TEST(Associations, ReferenceMasks) {
  const std::string iid = "Tarvex:ZUB:x:cn=R1,cn=C1,o=org";
  const struct {
    const char* source;
    const char *assocClass, *role;
    CMPIrc rc;
    uint32_t result, data;
  } cases[] = {
      {"Tarvex_FarwatchCluster", nullptr, nullptr, CMPI_RC_OK, 0x1D0000, 0x3},
      {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterPeerAssn", nullptr, CMPI_RC_OK, 0x80000, 0x1},
      {"Tarvex_FarwatchCluster", nullptr, "GroupComponent", CMPI_RC_OK, 0xC0000, 0x3},
      {"Tarvex_FarwatchCluster", nullptr, "Dependent", CMPI_RC_OK, 0x10000, 0x1},
      {"Tarvex_FarwatchClusterResource", nullptr, nullptr, CMPI_RC_OK, 0xE60000, 0x3},
      {"Tarvex_FarwatchClusterResource", nullptr, "PartComponent", CMPI_RC_OK, 0x40000, 0x3},
      {"Tarvex_FarwatchClusterResource", nullptr, "ManagedElement", CMPI_RC_OK, 0xC00000, 0x2},
      {"Tarvex_FarwatchClusterResource", "Tarvex_FarwatchClusterResourceStatusAssn", nullptr, CMPI_RC_OK, 0x200000, 0x2},
      {"Tarvex_FarwatchClusterPeer", nullptr, nullptr, CMPI_RC_OK, 0x80000, 0x5},
      {"Tarvex_FarwatchClusterResourceStatus", nullptr, "PartComponent", CMPI_RC_OK, 0x200000, 0x2},
      {"Tarvex_FarwatchClusterXform", nullptr, nullptr, CMPI_RC_OK, 0x900000, 0x2},
      {"Tarvex_FarwatchClusterXform", "Tarvex_FarwatchClusterXformAssn", nullptr, CMPI_RC_OK, 0x100000, 0x2},
      {"Tarvex_FarwatchClusterResourcePreferredPeer", nullptr, "GroupComponent", CMPI_RC_OK, 0, 0x2},
      {"Tarvex_Cluster", nullptr, "Antecedent", CMPI_RC_OK, 0x10000, 0x1},
      {"Tarvex_Cluster", "Other_Assn", nullptr, CMPI_RC_OK, 0, 0x1},
      {"Tarvex_FarwatchClusterXformAssn", nullptr, nullptr, CMPI_RC_ERR_FAILED, 0, 0x1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + ZubPrvShow(c.assocClass) + " " + ZubPrvShow(c.role));
    CReferences r;
    EXPECT_EQ(r.Process(Keyed(c.source, "InstanceID", iid), c.assocClass, c.role), c.rc);
    EXPECT_EQ(r.ResultMask(), c.result);
    EXPECT_EQ(r.DataMask(), c.data);
  }
  // The cluster services' resource names its resource in its key "Name".
  CReferences r;
  // The Name key is read instead of InstanceID, and the result is 0x20000, the resource progenitor
  // association alone.
  EXPECT_EQ(r.Process(Keyed("Tarvex_ClusterResource", "Name", "cn=R7,cn=C1,o=org"), nullptr, nullptr), CMPI_RC_OK);
  EXPECT_EQ(r.ResultMask(), 0x20000u);
  // The progenitor parsed during Process stays readable after it, naming R7.
  EXPECT_STREQ(r.Progenitor().ResourceName(), "R7");
}
