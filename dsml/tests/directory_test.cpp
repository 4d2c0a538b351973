// Directory operations end to end: the library, the gateway program and a
// private slapd with the system's schema and base tree.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
#include "zub/zubcodec.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

// Copies each value with its length rather than up to a NUL, so values that hold markup or unusual
// bytes compare exactly, in the order the entry keeps them.
std::vector<std::string> Values(const CDsmlAttribute& a) {
  std::vector<std::string> out;
  for (const CDsmlString& v : a.GetStringValueArray()) out.emplace_back(v.GetString(), v.GetLength());
  return out;
}

std::vector<std::string> Values(const CDsmlEntry& e, const char* name) {
  return Values(e.GetAttribute(CDsmlString(name)));
}

// Gives base64 text for LDIF "::" lines, used below for a name and a value holding the \x01 byte;
// a failed encode marks the test failed but still returns whatever the codec holds.
std::string Base64(const std::string& text) {
  CBase64Codec codec;
  EXPECT_TRUE(codec.Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  return std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
}

// Builds one modification; with no values the attribute is sent bare, which for OP_DELETE removes
// the attribute as a whole, as the modify test relies on.
CDsmlModification Mod(CDsmlModification::OPERATOR op, const char* name, std::vector<std::string> values = {}) {
  CDsmlAttribute a{CDsmlString(name)};
  for (const std::string& v : values) a.AddValue(CDsmlString(v.data(), v.size()));
  return CDsmlModification(op, a);
}

class DirectoryTest : public ::testing::Test {
 protected:
  // Each test gets a fresh temporary root: the gateway is installed under it, and the root's /tmp
  // is the folder that TearDown checks for leftover request files.
  void SetUp() override {
    ASSERT_TRUE(dir_.Running());
    ASSERT_TRUE(dir_.InstallGateway(root_.path()));
    tmp_ = root_.MakeDirs("/tmp");
    cluster_ = dir_.Get("ZUBDIR_CLUSTER_DN");
    resource_ = dir_.Get("ZUBDIR_RESOURCE_DN");
  }
  void TearDown() override {
    // Whatever happened, no request file is left behind.
    std::vector<std::string> left;
    // If the folder cannot be opened the list stays empty and the check passes.
    if (DIR* d = opendir(tmp_.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) left.push_back(e->d_name);
      closedir(d);
    }
    // The streamed message is only evaluated when the expectation fails, so front() is never
    // reached on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
  }

  CDsmlEntry ReadOk(const std::string& dn) {
    CDsmlEntry entry;
    EXPECT_TRUE(conn_.Read(CDsmlString(dn.c_str()), &entry)) << dn;
    return entry;
  }
  bool Modify(const std::string& dn, const std::vector<CDsmlModification>& mods) {
    return conn_.Modify(CDsmlString(dn.c_str()), mods.data(), mods.size());
  }
  // p starts at -1 so a value the call never wrote would show; the cases expect 0 even where the
  // call fails, so the connection writes 0 then too.
  int Privileges(const std::string& entry, const std::string& trustee, bool* ok) {
    int p = -1;
    *ok = conn_.GetEffectivePrivileges(CDsmlString(entry.c_str()), CDsmlString(trustee.c_str()),
                                       CDsmlString(DSML_ALL_ATTRIBUTES_RIGHTS), &p);
    return p;
  }

  zubtest::TempRoot root_;
  zubdir::DirectoryServer dir_;
  CPipeDsmlConnection conn_;
  std::string tmp_, cluster_, resource_;
};

// The LDIF appends a second volume and three peers in the order p1, p2, p0; the read must return
// them in that stored order, after the volume the base tree already holds, not sorted.
TEST_F(DirectoryTest, ReadsEntryWithMultiValuedAttributes) {
  ASSERT_TRUE(dir_.Apply("dn: " + resource_ +
                         "\nchangetype: modify\nadd: vEKVolumes\nvEKVolumes: cn=cluster_VOL2,ou=kestin,o=tarvex\n-\n"
                         "add: vEKZUBPeers\nvEKZUBPeers: p1\nvEKZUBPeers: p2\nvEKZUBPeers: p0\n"));
  CDsmlEntry e = ReadOk(resource_);
  EXPECT_EQ(std::string(e.GetDN().GetString()), resource_);
  EXPECT_EQ(Values(e, "cn"), (std::vector<std::string>{"POOL1_SERVER"}));
  EXPECT_EQ(Values(e, "objectClass"), (std::vector<std::string>{"vEKVolumeResource"}));
  EXPECT_EQ(Values(e, "vEKVolumes"),
            (std::vector<std::string>{dir_.Get("ZUBDIR_VOLUME_DN"), "cn=cluster_VOL2,ou=kestin,o=tarvex"}));
  EXPECT_EQ(Values(e, "vEKZUBPeers"), (std::vector<std::string>{"p1", "p2", "p0"}));
  EXPECT_EQ(Values(e, "vEKOLMServer"), (std::vector<std::string>{dir_.Get("ZUBDIR_SERVER_DN")}));
  EXPECT_EQ(Values(e, "vEKRevision"), (std::vector<std::string>{"1"}));

  // The cluster services name the cluster object with dots.
  CDsmlEntry c = ReadOk("cn=cluster.ou=kestin.o=tarvex");
  EXPECT_EQ(std::string(c.GetDN().GetString()), cluster_);
  EXPECT_EQ(Values(c, "objectClass"), (std::vector<std::string>{"vEKBorvaneCluster"}));

  // A failed read leaves the entry empty, with Size() 0.
  CDsmlEntry missing;
  EXPECT_FALSE(conn_.Read(CDsmlString("cn=nothere,o=tarvex"), &missing));
  EXPECT_EQ(missing.Size(), 0u);
}

// The tree built here has RES2 one level below the cluster, DEEP two levels below, and another
// cluster with its own resource; a one-level search from the cluster must find RES2 but neither
// DEEP nor OTHER_RES.
TEST_F(DirectoryTest, SearchesOneLevelByClass) {
  ASSERT_TRUE(dir_.Apply("dn: cn=RES2," + cluster_ +
                         "\nchangetype: add\nobjectClass: vEKClusterResource\ncn: RES2\n\n"
                         "dn: cn=DEEP,cn=RES2," + cluster_ +
                         "\nchangetype: add\nobjectClass: vEKClusterResource\ncn: DEEP\n\n"
                         "dn: cn=other,ou=kestin,o=tarvex\nchangetype: add\nobjectClass: vEKBorvaneCluster\n"
                         "cn: other\n\n"
                         "dn: cn=OTHER_RES,cn=other,ou=kestin,o=tarvex\nchangetype: add\n"
                         "objectClass: vEKClusterResource\ncn: OTHER_RES\n"));
  struct Case {
    const char* objectClass;
    std::vector<std::string> dns;
  } cases[] = {
      {"vEKClusterResource", {resource_, "cn=RES2," + cluster_}},  // a volume resource is a cluster resource
      {"vEKVolumeResource", {resource_}},
      {"groupOfNames", {dir_.Get("ZUBDIR_ADMINS_DN")}},
      {"vEKZUBResource", {}},
  };
  // Both sides are sorted because the search promises no order.
  for (const Case& c : cases) {
    std::vector<CDsmlEntry> entries;
    ASSERT_TRUE(conn_.Search(CDsmlString(cluster_.c_str()), CDsmlString(c.objectClass), &entries)) << c.objectClass;
    std::vector<std::string> dns;
    for (const CDsmlEntry& e : entries) dns.emplace_back(e.GetDN().GetString());
    std::sort(dns.begin(), dns.end());
    std::vector<std::string> expected = c.dns;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dns, expected) << c.objectClass;
  }
  std::vector<CDsmlEntry> entries;
  ASSERT_TRUE(conn_.Search(CDsmlString(cluster_.c_str()), CDsmlString("vEKVolumeResource"), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(Values(entries[0], "cn"), (std::vector<std::string>{"POOL1_SERVER"})) << "with all attributes";
  // A base that does not exist makes the search fail.
  EXPECT_FALSE(conn_.Search(CDsmlString("cn=nothere,o=tarvex"), CDsmlString("vEKClusterResource"), &entries));
}

// One request adds a class and sets several values at once; values sent wrapped in one CDATA
// section come back from a read without the wrapper.
TEST_F(DirectoryTest, ModifiesWithAddDeleteAndReplaceInOneRequest) {
  const std::string peerA = "<peer><cluster>east</cluster><address>10.0.0.1</address></peer>";
  const std::string peerB = "<peer><cluster>west</cluster><address>10.0.0.2</address></peer>";
  const std::string peerC = "<peer><cluster>north</cluster><address>10.0.0.3</address></peer>";
  auto cdata = [](const std::string& s) { return "<![CDATA[" + s + "]]>"; };
  ASSERT_TRUE(Modify(cluster_, {Mod(CDsmlModification::OP_ADD, "objectClass", {"vEKZUBCluster"}),
                                Mod(CDsmlModification::OP_REPLACE, "vEKZUBRevision", {"3"}),
                                Mod(CDsmlModification::OP_ADD, "vEKZUBPeers", {cdata(peerA), cdata(peerB)}),
                                Mod(CDsmlModification::OP_ADD, "vEKZUBSettings", {cdata("<zubSettings/>")}),
                                Mod(CDsmlModification::OP_REPLACE, "vEKZUBAFFState", {"1"})}));
  CDsmlEntry e = ReadOk(cluster_);
  // objectClass values come back as stored: the class from the base tree first, the added one
  // after it.
  EXPECT_EQ(Values(e, "objectClass"), (std::vector<std::string>{"vEKBorvaneCluster", "vEKZUBCluster"}));
  EXPECT_EQ(Values(e, "vEKZUBRevision"), (std::vector<std::string>{"3"}));
  EXPECT_EQ(Values(e, "vEKZUBPeers"), (std::vector<std::string>{peerA, peerB})) << "stored without the wrapper";
  EXPECT_EQ(Values(e, "vEKZUBSettings"), (std::vector<std::string>{"<zubSettings/>"}));

  // The engine's way of changing values: delete one value as it was read
  // (wrapped again), rewrite a single-valued attribute by delete and add.
  ASSERT_TRUE(Modify(cluster_, {Mod(CDsmlModification::OP_DELETE, "vEKZUBPeers", {cdata(peerA)}),
                                Mod(CDsmlModification::OP_ADD, "vEKZUBPeers", {cdata(peerC)}),
                                Mod(CDsmlModification::OP_REPLACE, "vEKZUBRevision", {"4"}),
                                Mod(CDsmlModification::OP_DELETE, "vEKZUBAFFState"),
                                Mod(CDsmlModification::OP_DELETE, "vEKZUBSettings"),
                                Mod(CDsmlModification::OP_ADD, "vEKZUBSettings", {cdata("<zubSettings>2</zubSettings>")})}));
  // Peer A, deleted by its wrapped value, is gone, B stays first and C is appended; the bare
  // delete removed vEKZUBAFFState altogether, and delete followed by add left only the new
  // settings.
  e = ReadOk(cluster_);
  EXPECT_EQ(Values(e, "vEKZUBPeers"), (std::vector<std::string>{peerB, peerC}));
  EXPECT_EQ(Values(e, "vEKZUBRevision"), (std::vector<std::string>{"4"}));
  EXPECT_TRUE(Values(e, "vEKZUBAFFState").empty());
  EXPECT_EQ(Values(e, "vEKZUBSettings"), (std::vector<std::string>{"<zubSettings>2</zubSettings>"}));
  // What the directory itself holds, seen by another client.
  std::string ldif = dir_.Search(cluster_);
  // dir_.Search reads LDIF straight from the directory, so this check does not rest on the
  // connection's own parsing.
  EXPECT_NE(ldif.find("vEKZUBRevision: 4\n"), std::string::npos) << ldif;
  EXPECT_EQ(ldif.find("vEKZUBAFFState"), std::string::npos) << ldif;
}

// Each case is sent alone and must fail; a snapshot of both entries taken before all cases is
// compared after them, so any partial write shows.
TEST_F(DirectoryTest, RefusedModificationGivesFalseAndChangesNothing) {
  ASSERT_TRUE(dir_.Apply("dn: " + cluster_ + "\nchangetype: modify\nadd: vEKZUBScripts\nvEKZUBScripts: kept\n"));
  struct Case {
    const char* what;
    std::string dn;
    std::vector<CDsmlModification> mods;
  } cases[] = {
      {"number syntax", resource_, {Mod(CDsmlModification::OP_REPLACE, "vEKRevision", {"abc"})}},
      {"single value", cluster_, {Mod(CDsmlModification::OP_REPLACE, "vEKZUBSettings", {"a", "b"})}},
      {"value not present", cluster_, {Mod(CDsmlModification::OP_DELETE, "vEKZUBScripts", {"absent"})}},
      {"value present twice", cluster_, {Mod(CDsmlModification::OP_ADD, "vEKZUBScripts", {"kept"})}},
      {"unknown class", cluster_, {Mod(CDsmlModification::OP_ADD, "objectClass", {"noSuchClass"})}},
      {"unknown attribute", cluster_, {Mod(CDsmlModification::OP_ADD, "noSuchAttribute", {"x"})}},
      {"missing entry", "cn=nothere,o=tarvex", {Mod(CDsmlModification::OP_REPLACE, "vEKZUBState", {"1"})}},
      {"all or nothing", cluster_,
       {Mod(CDsmlModification::OP_REPLACE, "vEKZUBNodeMap", {"map"}),
        Mod(CDsmlModification::OP_DELETE, "vEKZUBScripts", {"absent"})}},
  };
  // In the "all or nothing" case the replace would succeed on its own; the failing delete in the
  // same request must keep it from being applied.
  const std::string before = dir_.Search(cluster_) + dir_.Search(resource_);
  for (const Case& c : cases) EXPECT_FALSE(Modify(c.dn, c.mods)) << c.what;
  EXPECT_EQ(dir_.Search(cluster_) + dir_.Search(resource_), before);
}

// 0x6 is the full expected result for the administrator; the guest, an unknown DN and an empty
// trustee all get 0 while the call itself still succeeds.
TEST_F(DirectoryTest, EffectivePrivilegesFollowTheAdministratorsGroup) {
  const std::string admin = dir_.Get("ZUBDIR_USER_ADMIN_DN"), guest = dir_.Get("ZUBDIR_USER_GUEST_DN");
  struct Case {
    std::string entry, trustee;
    int rights;
  } cases[] = {
      {cluster_, admin, 0x6},
      {cluster_, guest, 0},
      {cluster_, "cn=nobody,ou=users,o=tarvex", 0},
      {cluster_, "", 0},
      {resource_, admin, 0x6},  // the group of an entry above counts
      {"cn=cluster.ou=kestin.o=tarvex", admin, 0x6},
      {"ou=kestin,o=tarvex", admin, 0},  // the group lies below, not above
  };
  // ok is checked for every case, so a 0 here is an answer and not a failed call.
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(Privileges(c.entry, c.trustee, &ok), c.rights) << c.entry << " / " << c.trustee;
    EXPECT_TRUE(ok) << c.entry << " / " << c.trustee;
  }
  // Membership is the directory's own data: a new member has the rights at once.
  ASSERT_TRUE(dir_.Apply("dn: " + dir_.Get("ZUBDIR_ADMINS_DN") + "\nchangetype: modify\nadd: member\nmember: " +
                         guest + "\n"));
  // ok is reused: the missing entry sets it to false and still yields 0.
  bool ok = false;
  EXPECT_EQ(Privileges(cluster_, guest, &ok), 0x6);
  EXPECT_EQ(Privileges("cn=nothere,o=tarvex", admin, &ok), 0);
  EXPECT_FALSE(ok);
}

// Whoever may add an entry must not hide its container: an entry whose name
// XML cannot carry is left out of a search, and the others still come.
TEST_F(DirectoryTest, EntryWhoseNameXmlCannotCarryIsLeftOut) {
  // The literal is split after \x01 because a \x escape takes every hex digit that follows, and
  // "d" and "e" are hex digits.
  const std::string hidden = "cn=hid\x01" "den," + cluster_;
  ASSERT_TRUE(dir_.Apply("dn:: " + Base64(hidden) + "\nchangetype: add\nobjectClass: vEKClusterResource\n" +
                         "cn:: " + Base64("hid\x01" "den") + "\n"));
  // The one-level LDIF search proves the entry exists in the directory, so its absence from the
  // connection's result comes from the connection.
  ASSERT_NE(dir_.Search(cluster_, "one").find("dn:: " + Base64(hidden)), std::string::npos) << "it exists";
  std::vector<CDsmlEntry> entries;
  ASSERT_TRUE(conn_.Search(CDsmlString(cluster_.c_str()), CDsmlString("vEKClusterResource"), &entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(std::string(entries[0].GetDN().GetString()), resource_);
}

// The values cover markup, a CDATA terminator, text that would close the current value and open
// another entry or modification if it went unescaped, CR LF with a tab, and UTF-8 bytes; each must
// be stored and read back byte for byte and in order.
TEST_F(DirectoryTest, ValuesRoundTripUnchanged) {
  const std::vector<std::string> values = {
      "a<b&c>d \"q\" 'a'",
      "x]]>y",
      "]]>",
      "</value></attr></searchResultEntry><searchResultEntry dn=\"cn=forged,o=tarvex\"><attr name=\"cn\">"
      "<value>forged",
      "</value></modification><modification name=\"cn\" operation=\"replace\"><value>hacked",
      "line1\r\nline2\ttab",
      "Gr\xc3\xbc\xc3\x9f" "e",
  };
  ASSERT_TRUE(Modify(cluster_, {Mod(CDsmlModification::OP_ADD, "vEKZUBScripts", values)}));
  CDsmlEntry e = ReadOk(cluster_);
  EXPECT_EQ(Values(e, "vEKZUBScripts"), values);
  // An unchanged cn and a single cluster found show that the markup stayed inside its value, both
  // in the request and in the response.
  EXPECT_EQ(Values(e, "cn"), (std::vector<std::string>{"cluster"})) << "no injected modification";
  std::vector<CDsmlEntry> entries;
  ASSERT_TRUE(conn_.Search(CDsmlString("ou=kestin,o=tarvex"), CDsmlString("vEKBorvaneCluster"), &entries));
  ASSERT_EQ(entries.size(), 1u) << "no forged entry";
  EXPECT_EQ(Values(entries[0], "vEKZUBScripts"), values);
  // Removing one by value removes exactly that one.
  ASSERT_TRUE(Modify(cluster_, {Mod(CDsmlModification::OP_DELETE, "vEKZUBScripts", {values[3]})}));
  // values[3] is the text with a second entry's markup; the remaining values keep their order.
  std::vector<std::string> rest = values;
  rest.erase(rest.begin() + 3);
  EXPECT_EQ(Values(ReadOk(cluster_), "vEKZUBScripts"), rest);
}

// p starts at 9 so the final check shows that the failing call still resets it to 0.
TEST_F(DirectoryTest, DirectoryDownGivesFalse) {
  dir_.Stop();
  CDsmlEntry e;
  std::vector<CDsmlEntry> entries;
  int p = 9;
  EXPECT_FALSE(conn_.Read(CDsmlString(cluster_.c_str()), &e));
  EXPECT_FALSE(conn_.Search(CDsmlString(cluster_.c_str()), CDsmlString("vEKClusterResource"), &entries));
  EXPECT_FALSE(Modify(cluster_, {Mod(CDsmlModification::OP_REPLACE, "vEKZUBState", {"1"})}));
  EXPECT_FALSE(conn_.GetEffectivePrivileges(CDsmlString(cluster_.c_str()), CDsmlString("cn=u"),
                                            CDsmlString(DSML_ALL_ATTRIBUTES_RIGHTS), &p));
  EXPECT_EQ(p, 0);
}

}  // namespace
