// Directory helpers against a private slapd with the system's schema and base
// tree, through the gateway program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/identity.h"
#include "zub/zuberror.h"
#include "zubdir/zubdir.h"
#include "zubeng/directory.h"
#include "zubeng/xmldocs.h"
#include "zub/zubrecordops.h"
#include "zubtest/zubtest.h"

namespace {

// Collects every string value of one attribute. Each value is built from its pointer and length
// rather than from a terminator.
std::vector<std::string> Values(const CDsmlEntry& e, const char* name) {
  std::vector<std::string> out;
  for (const CDsmlString& v : e.GetAttribute(CDsmlString(name)).GetStringValueArray())
    out.emplace_back(v.GetString(), v.GetLength());
  return out;
}

class DirectoryServerTest : public ::testing::Test {
 protected:
  // Each test needs the private server running and the gateway installed under the temporary root.
  // SetClusterIdentity makes the server's cluster DN this node's cluster with membership on, and
  // TearDown clears it again.
  void SetUp() override {
    ASSERT_TRUE(dir_.Running());
    ASSERT_TRUE(dir_.InstallGateway(root_.path()));
    root_.MakeDirs("/tmp");
    cluster_ = dir_.Get("ZUBDIR_CLUSTER_DN");
    org_ = "ou=kestin,o=tarvex";
    ZubEng::SetClusterIdentity(cluster_.c_str(), "cluster", true);
  }
  void TearDown() override { ZubEng::SetClusterIdentity(nullptr, nullptr, false); }

  // An entry of one or more classes (and further "attr: value" lines).
  std::string Add(const std::string& dn, const std::vector<std::string>& classes,
                  const std::string& more = "") {
    // Builds one LDIF add record. Any lines passed in more must end with their own newlines, and
    // the extra newline added on apply ends the record. EXPECT_TRUE lets the test go on after a
    // failed add, and returning dn lets cases be built inline.
    std::string ldif = "dn: " + dn + "\nchangetype: add\n";
    for (const std::string& c : classes) ldif += "objectClass: " + c + "\n";
    ldif += more;
    EXPECT_TRUE(dir_.Apply(ldif + "\n")) << ldif;
    return dn;
  }

  zubtest::TempRoot root_;
  zubdir::DirectoryServer dir_;
  std::string cluster_, org_;
};

TEST_F(DirectoryServerTest, ClassifiesObjectsAndTellsWhichBelongHere) {
  // A second cluster object beside this one, used by the cases that must not count as ours.
  const std::string other = Add("cn=other," + org_, {"vEKBorvaneCluster"}, "cn: other\n");
  struct {
    std::string dn;
    unsigned int bits;
    bool ours;
  } cases[] = {
      {cluster_, OBJ_LEGACY_CLUSTER, true},
      {dir_.Get("ZUBDIR_RESOURCE_DN"), OBJ_VOLUME_RESOURCE, true},
      {dir_.Get("ZUBDIR_SERVER_DN"), OBJ_FILE_SERVER, true},
      // Volumes and pools are judged by their host server.
      {dir_.Get("ZUBDIR_VOLUME_DN"), OBJ_VOLUME, true},
      {dir_.Get("ZUBDIR_POOL_DN"), OBJ_POOL, true},
      // The first value that names a known class decides.
      {Add("cn=TWO," + cluster_, {"vEKClusterResource", "vEKVolumeResource"}, "cn: TWO\n"),
       OBJ_CLUSTER_RESOURCE, true},
      {Add("cn=TPL," + cluster_, {"vEKResourceTemplate"}, "cn: TPL\n"), OBJ_RESOURCE_TEMPLATE, true},
      {Add("cn=VS," + cluster_, {"vEKOLMServer"}, "cn: VS\n"), OBJ_VIRTUAL_SERVER, true},
      // The master IP resource by its name, whatever its classes.
      {Add("cn=master_ip_address_resource," + cluster_, {"vEKResourceTemplate"},
           "cn: master_ip_address_resource\n"),
       OBJ_MASTER_IP_RESOURCE, true},
      // State bits: any revision enables, only "1" is secondary.
      {Add("cn=ON," + cluster_, {"vEKClusterResource"}, "cn: ON\nvEKZUBRevision: 0\nvEKZUBState: 1\n"),
       OBJ_CLUSTER_RESOURCE | OBJ_ZUB_ENABLED | OBJ_SECONDARY, true},
      {Add("cn=PRIMARY," + cluster_, {"vEKClusterResource"}, "cn: PRIMARY\nvEKZUBState: 10\n"),
       OBJ_CLUSTER_RESOURCE, true},
      // A name that needs escaping: its parent is found past the escaped comma.
      {Add("cn=a\\,b," + cluster_, {"vEKClusterResource"}, "cn: a,b\n"), OBJ_CLUSTER_RESOURCE, true},
      // Another cluster's objects.
      {other, OBJ_LEGACY_CLUSTER, false},
      {Add("cn=R," + other, {"vEKClusterResource"}, "cn: R\n"), OBJ_CLUSTER_RESOURCE, false},
      {Add("cn=other_SRV," + org_, {"oLMServer"}, "cn: other_SRV\nvEKBorvaneCluster: " + other + "\n"),
       OBJ_FILE_SERVER, false},
      {Add("cn=other_VOL," + org_, {"Volume"}, "cn: other_VOL\nhostServer: cn=other_SRV," + org_ + "\n"),
       OBJ_VOLUME, false},
      // A pool whose host is a volume: one level only.
      {Add("cn=odd_POOL," + org_, {"qorfsPool"}, "cn: odd_POOL\nhostServer: " +
                                                     dir_.Get("ZUBDIR_VOLUME_DN") + "\n"),
       OBJ_POOL, false},
      {org_, 0, false},
  };
  // Each DN is read, classified and checked for ownership. bits starts non-zero, so a
  // classification that left it untouched would not match any expected value, including 0.
  for (const auto& c : cases) {
    CDsmlEntry entry;
    ASSERT_EQ(ZUBLIB_ReadEntry(c.dn.c_str(), false, &entry), 0u) << c.dn;
    unsigned int bits = 0xDEAD;
    ZUBLIB_ClassifyObject(entry, &bits);
    EXPECT_EQ(bits, c.bits) << c.dn;
    EXPECT_EQ(ZUBLIB_IsObjectForThisCluster(c.dn.c_str()), c.ours ? 1 : 0) << c.dn;
  }
  // With its second argument false, the internal check does not count the seeded volume as this
  // cluster's, although the public call in the loop does.
  EXPECT_FALSE(ZUBLIB_InternalIsObjectForThisCluster(dir_.Get("ZUBDIR_VOLUME_DN").c_str(), false));
  EXPECT_EQ(ZUBLIB_IsObjectForThisCluster("cn=nothere,o=tarvex"), 0);
  // Empty and null DNs are not this cluster's. Neither is the cluster DN padded with 257 blanks.
  EXPECT_EQ(ZUBLIB_IsObjectForThisCluster(""), 0);
  EXPECT_EQ(ZUBLIB_IsObjectForThisCluster(nullptr), 0);
  EXPECT_EQ(ZUBLIB_IsObjectForThisCluster((cluster_ + std::string(257, ' ')).c_str()), 0);

  unsigned int bits = 0;
  // With true the first argument is a resource name under this cluster. "a,b" finds the entry that
  // was added with an escaped comma.
  ZUBLIB_ClassifyObject("a,b", true, &bits);
  EXPECT_EQ(bits, OBJ_CLUSTER_RESOURCE) << "read by its resource name";
  // An unknown name sets bits to 0, overwriting the value left by the previous call.
  ZUBLIB_ClassifyObject("NOTHERE", true, &bits);
  EXPECT_EQ(bits, 0u);

  // A node that is not a member classifies nothing and owns nothing.
  ZubEng::SetClusterIdentity(cluster_.c_str(), "cluster", false);
  // With membership off, even the seeded pool resource classifies as nothing.
  ZUBLIB_ClassifyObject("POOL1_SERVER", true, &bits);
  EXPECT_EQ(bits, 0u);
  // Every earlier case, including this cluster's own DN, now reports 0.
  for (const auto& c : cases) EXPECT_EQ(ZUBLIB_IsObjectForThisCluster(c.dn.c_str()), 0) << c.dn;
}

TEST_F(DirectoryServerTest, PoolAndVolumeInformation) {
  const std::string server = dir_.Get("ZUBDIR_SERVER_DN"), pool = dir_.Get("ZUBDIR_POOL_DN"),
                    volume = dir_.Get("ZUBDIR_VOLUME_DN"), resource = dir_.Get("ZUBDIR_RESOURCE_DN");
  XZUBPOOLINFO info;
  // Filling the record with 0x5A first shows that each checked field was written by the call and
  // is not left over from before.
  memset(&info, 0x5A, sizeof info);
  ASSERT_EQ(ZUBLIB_GetPoolVolInfo("POOL1_SERVER", &info, true), 0u);
  EXPECT_EQ(std::string(info.szResourceDN), resource);
  EXPECT_EQ(std::string(info.szServerDN), server);
  EXPECT_EQ(std::string(info.szPoolDN), pool);
  ASSERT_EQ(info.dwVolumeCount, 1u);
  EXPECT_STREQ(info.pVolumes[0].szName, "VOL1");
  EXPECT_EQ(std::string(info.pVolumes[0].szDN), volume);
  // Freeing resets pVolumes to null as well as releasing the list.
  EXPECT_EQ(ZUBLIB_FreePoolVolInfo(&info), 0u);
  EXPECT_EQ(info.pVolumes, nullptr);

  memset(&info, 0x5A, sizeof info);
  // With false only the DNs are filled: the count is 0 and the list is null.
  ASSERT_EQ(ZUBLIB_GetPoolVolInfo("POOL1_SERVER", &info, false), 0u);
  EXPECT_EQ(info.dwVolumeCount, 0u);
  EXPECT_EQ(info.pVolumes, nullptr);
  EXPECT_EQ(std::string(info.szPoolDN), pool);

  // A volume that cannot be read ends the list: the count is what was filled.
  Add("cn=cluster_VOL3," + org_, {"Volume"}, "cn: cluster_VOL3\nhostResourceName: VOL3\n");
  // Adds two volume references. The first names no entry, so the list stops there and VOL3 after
  // it is not reported.
  ASSERT_TRUE(dir_.Apply("dn: " + resource + "\nchangetype: modify\nadd: vEKVolumes\nvEKVolumes: cn=gone," +
                         org_ + "\nvEKVolumes: cn=cluster_VOL3," + org_ + "\n\n"));
  ASSERT_EQ(ZUBLIB_GetPoolVolInfo("POOL1_SERVER", &info, true), 0u);
  ASSERT_EQ(info.dwVolumeCount, 1u);
  EXPECT_STREQ(info.pVolumes[0].szName, "VOL1");
  ZUBLIB_FreePoolVolInfo(&info);

  // A pool resource without volumes; a resource that is no pool; none at all.
  Add("cn=EMPTY," + cluster_, {"vEKVolumeResource"}, "cn: EMPTY\nvEKOLMServer: " + server + "\n");
  // A volume resource with no volume references succeeds. It gives an empty pool DN and takes the
  // server DN from its vEKOLMServer value.
  ASSERT_EQ(ZUBLIB_GetPoolVolInfo("EMPTY", &info, true), 0u);
  EXPECT_EQ(info.dwVolumeCount, 0u);
  EXPECT_EQ(info.pVolumes, nullptr);
  EXPECT_STREQ(info.szPoolDN, "");
  EXPECT_EQ(std::string(info.szServerDN), server);
  Add("cn=WEB," + cluster_, {"vEKClusterResource"}, "cn: WEB\n");
  // Separate codes tell apart a resource that is not a pool, a name with no entry, and an empty
  // name.
  EXPECT_EQ(ZUBLIB_GetPoolVolInfo("WEB", &info, true), uint32_t{ERR_NO_POOL});
  EXPECT_EQ(ZUBLIB_GetPoolVolInfo("NOTHERE", &info, true), uint32_t{ERR_DIRECTORY_READ});
  EXPECT_EQ(ZUBLIB_GetPoolVolInfo("", &info, true), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(info.dwVolumeCount, 0u);
  EXPECT_EQ(info.pVolumes, nullptr);
}

TEST_F(DirectoryServerTest, ReadsSearchesAndModifiesByNameOrDN) {
  // The cn holds a comma and a plus, both escaped in the DN. Afterwards the entry is addressed
  // only by its plain resource name.
  Add("cn=a\\,b\\+c," + cluster_, {"vEKClusterResource"}, "cn: a,b+c\n");
  CDsmlAttribute revision{CDsmlString("vEKZUBRevision")};
  revision.AddValue(CDsmlString("7"));
  CDsmlAttribute peers{CDsmlString("vEKZUBPeers")};
  // The value is written wrapped in CDATA, and reading it back returns only the inner markup.
  peers.AddValue(CDsmlString("<![CDATA[<peer><cluster>x&y</cluster></peer>]]>"));
  CDsmlModification mods[] = {CDsmlModification(CDsmlModification::OP_REPLACE, revision),
                              CDsmlModification(CDsmlModification::OP_ADD, peers)};
  // Applies a replace and an add in one call, addressing the entry by resource name.
  ASSERT_EQ(ZUBLIB_ModifyEntry("a,b+c", true, mods, 2), 0u);

  CDsmlEntry entry;
  ASSERT_EQ(ZUBLIB_ReadEntry("a,b+c", true, &entry), 0u);
  EXPECT_EQ(Values(entry, "cn"), std::vector<std::string>{"a,b+c"});
  EXPECT_EQ(Values(entry, "vEKZUBRevision"), std::vector<std::string>{"7"});
  EXPECT_EQ(Values(entry, "vEKZUBPeers"), std::vector<std::string>{"<peer><cluster>x&y</cluster></peer>"});

  std::vector<CDsmlEntry> entries;
  // The search runs below the cluster DN for one class. Its order is not fixed, so the names are
  // sorted before they are compared.
  ASSERT_EQ(ZUBLIB_SearchEntry(cluster_.c_str(), "vEKClusterResource", &entries), 0u);
  std::vector<std::string> names;
  for (const CDsmlEntry& e : entries) names.push_back(Values(e, "cn").at(0));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"POOL1_SERVER", "a,b+c"}));

  EXPECT_EQ(ZUBLIB_ReadEntry("NOTHERE", true, &entry), uint32_t{ERR_DIRECTORY_READ});
  EXPECT_EQ(ZUBLIB_ReadEntry("", false, &entry), uint32_t{ERR_DIRECTORY_READ});
  // A 129-character name is over the limit and is refused as a parameter, not as a failed read.
  EXPECT_EQ(ZUBLIB_ReadEntry(std::string(129, 'n').c_str(), true, &entry), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_SearchEntry("cn=nothere,o=tarvex", "vEKClusterResource", &entries),
            uint32_t{ERR_DIRECTORY_READ});
  EXPECT_EQ(ZUBLIB_ModifyEntry("NOTHERE", true, mods, 1), uint32_t{ERR_DIRECTORY_MODIFY});
  EXPECT_EQ(ZUBLIB_ModifyEntry("", true, mods, 1), uint32_t{ERR_INVALID_PARAMETER});
  // With false the first argument is a DN, here the cluster object itself.
  EXPECT_EQ(ZUBLIB_ModifyEntry(cluster_.c_str(), false, mods, 1), 0u) << "by DN";
}

TEST_F(DirectoryServerTest, DocumentsSurviveTheDirectory) {
  // Values as the status engine writes them: a script with markup in its
  // texts and credentials, a transformation rule, and twelve preferred peers.
  const char markup[] = "if ($a < $b && $c > 0) { print \"]]>\"; }";
  _XZUBSCRIPTDATA* script = ZUBLIB_AllocScriptData();
  // 8 bytes hold the six characters of the name plus its terminator.
  script->pszName = static_cast<char*>(ZUBLIB_Alloc(8));
  strcpy(script->pszName, "a&b<c>");
  script->pszScript = static_cast<char*>(ZUBLIB_Alloc(sizeof markup));
  strcpy(script->pszScript, markup);
  script->pszCredentials = static_cast<char*>(ZUBLIB_Alloc(16));
  strcpy(script->pszCredentials, "c2VjcmV0");
  script->xKey = {{9, 8, 7, 6}};
  // The buffer is sized by the length function plus one for the terminator, so the length and the
  // formatted output must agree.
  std::vector<char> value(ZUBENG_GetScriptXmlLength(script) + 1);
  ASSERT_EQ(ZUBENG_FormatScriptXml(value.data(), value.size(), script), 0u);

  _XZUBXFORM* xform = ZUBLIB_AllocXform();
  xform->pszSearch = static_cast<char*>(ZUBLIB_Alloc(sizeof markup));
  strcpy(xform->pszSearch, markup);
  std::string xformDoc;
  ASSERT_EQ(ZUBENG_FormatXformXml(xform, &xformDoc), 0u);

  CDsmlAttribute classes{CDsmlString("objectClass")}, load{CDsmlString("vEKZUBLoadSettings")},
      xforms{CDsmlString("vEKZUBScripts")}, peers{CDsmlString("vEKZUBPeers")};
  classes.AddValue(CDsmlString("vEKZUBResource"));
  load.AddValue(CDsmlString(value.data()));
  // Transformation and peer documents are stored CDATA-wrapped, while the load settings are stored
  // exactly as formatted.
  xforms.AddValue(CDsmlString(ZUBENG_CdataWrap(xformDoc).c_str()));
  // Twelve peers, each with a name that needs escaping and preference i, stored as one value each.
  for (uint32_t i = 0; i < 12; ++i) {
    _XZUBRESOURCEPEER peer = {};
    snprintf(peer.szName, sizeof peer.szName, "peer<%u>", i);
    peer.dwPreference = i;
    std::string doc;
    ASSERT_EQ(ZUBENG_FormatResourcePeerXml(&peer, &doc), 0u);
    peers.AddValue(CDsmlString(ZUBENG_CdataWrap(doc).c_str()));
  }
  CDsmlModification mods[] = {CDsmlModification(CDsmlModification::OP_ADD, classes),
                              CDsmlModification(CDsmlModification::OP_ADD, load),
                              CDsmlModification(CDsmlModification::OP_ADD, xforms),
                              CDsmlModification(CDsmlModification::OP_ADD, peers)};
  ASSERT_EQ(ZUBLIB_ModifyEntry("POOL1_SERVER", true, mods, 4), 0u);

  CDsmlEntry entry;
  ASSERT_EQ(ZUBLIB_ReadEntry("POOL1_SERVER", true, &entry), 0u);
  std::vector<std::string> stored = Values(entry, "vEKZUBLoadSettings");
  ASSERT_EQ(stored.size(), 1u);
  // The credential string must not appear verbatim in the stored value, yet parsing it back
  // returns it.
  EXPECT_EQ(stored[0].find("c2VjcmV0"), std::string::npos) << "credentials are not stored in the clear";
  _XZUBSCRIPTDATA* back = ZUBLIB_AllocScriptData();
  ASSERT_EQ(ZUBENG_ParseScriptDataXml(stored[0].data(), stored[0].size(), back), 0u) << stored[0];
  EXPECT_STREQ(back->pszName, "a&b<c>");
  EXPECT_STREQ(back->pszScript, markup);
  EXPECT_STREQ(back->pszCredentials, "c2VjcmV0");
  EXPECT_EQ(back->xKey.dwData[0], 9u);

  stored = Values(entry, "vEKZUBScripts");
  ASSERT_EQ(stored.size(), 1u);
  _XZUBXFORM* xback = ZUBLIB_AllocXform();
  ASSERT_EQ(ZUBLIB_ParseXformXml(stored[0].data(), stored[0].size(), xback), 0u) << stored[0];
  EXPECT_STREQ(xback->pszSearch, markup);

  stored = Values(entry, "vEKZUBPeers");
  ASSERT_EQ(stored.size(), 12u);
  // Index i must parse to preference i, so the values come back in the order they were added.
  for (uint32_t i = 0; i < 12; ++i) {
    _XZUBRESOURCEPEER peer = {};
    ASSERT_EQ(ZUBLIB_ParseResourcePeerXml(stored[i].data(), stored[i].size(), &peer), 0u) << stored[i];
    EXPECT_EQ(peer.dwPreference, i);
    EXPECT_EQ(std::string(peer.szName), "peer<" + std::to_string(i) + ">");
  }
  ZUBLIB_FreeScriptData(script, 1);
  ZUBLIB_FreeScriptData(back, 1);
  ZUBLIB_FreeXform(xform, 1);
  ZUBLIB_FreeXform(xback, 1);
}

}  // namespace
