// The monitor's credentials: found among the cluster object's peer values,
// unprotected with the program's own copy of the secret store, handed out
// once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "credentials.h"
#include "secretstore/wyx.h"
#include "zub/zublog.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

using zubtest::Hex;

// The stored form of a peer's credentials, protected as the engine does.
std::string Protected(const std::string& plain) {
  // The bag name is passed with sizeof, so its terminating NUL is counted in the length.
  static const char kBag[] = "QorUPProtect";
  int32_t size = 0;
  // The first call, with a null output buffer, only asks for the needed size in `size`. The second
  // call fills a buffer of that size and may lower `size`, hence the resize.
  EXPECT_EQ(WyxProtect(kBag, sizeof kBag, WYX_MODE_PARTITION, plain.data(), static_cast<int32_t>(plain.size()),
                       nullptr, &size),
            0);
  std::string blob(static_cast<size_t>(size), '\0');
  EXPECT_EQ(WyxProtect(kBag, sizeof kBag, WYX_MODE_PARTITION, plain.data(), static_cast<int32_t>(plain.size()),
                       &blob[0], &size),
            0);
  blob.resize(static_cast<size_t>(size));
  // The result is returned as hex, the form the blob has inside a stored value.
  return Hex(blob);
}

// Builds one stored peer value around a cluster name and a hex blob, with no escaping of either.
std::string Value(const std::string& cluster, const std::string& blobHex) {
  return "<credentials><cluster>" + cluster + "</cluster><blob>" + blobHex + "</blob></credentials>";
}

// Wraps the values in a single vEKZUBPeerAuth attribute of an entry named cn=c1, the shape that
// FindPeerAuthBlob searches.
CDsmlEntry EntryWith(const std::vector<std::string>& values) {
  CDsmlAttribute attribute(CDsmlString("vEKZUBPeerAuth"));
  for (const auto& v : values) attribute.AddValue(CDsmlString(v.c_str()));
  CDsmlAttributeSet set;
  set.Add(attribute);
  return CDsmlEntry(CDsmlString("cn=c1"), set);
}

TEST(MonitorCredentials, TheFirstValueNamingTheClusterDecides) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    bool found;
    std::string blob;
  } cases[] = {
      {"other letter case", {Value("c2", "0a"), Value("C1", "0b"), Value("c1", "0c")}, true, "0b"},
      {"first match lacks </blob>",
       {"<credentials><cluster>c1</cluster><blob>0a</credentials>", Value("c1", "0b")}, false, ""},
      {"first match lacks <blob>", {"<credentials><cluster>c1</cluster></credentials>", Value("c1", "0b")}, false,
       ""},
      {"a longer name is another cluster", {Value("c10", "0a")}, false, ""},
      {"none", {}, false, ""},
  };
  // Each case starts with fresh output strings. The cases show that the cluster name matches
  // without regard to letter case and exactly rather than by prefix. They also show that the first
  // value naming c1 decides, even when it is malformed and a later value is good.
  for (const Case& c : cases) {
    CimXml::String work, blob;
    EXPECT_EQ(FindPeerAuthBlob("c1", EntryWith(c.values), work, blob), c.found) << c.what;
    EXPECT_EQ(blob, c.blob) << c.what;
  }
}

// Three pairs of digits in mixed case give three bytes and set capacity to the count written. An
// odd length, a non-hex digit or a space fails, and so does output larger than the capacity given
// (two bytes into one).
TEST(MonitorCredentials, HexToBinaryTakesPairsOfDigitsOnly) {
  unsigned char out[4] = {};
  size_t capacity = sizeof out;
  ASSERT_TRUE(HexToBinary("00fFA9", 6, out, &capacity));
  EXPECT_EQ(capacity, 3u);
  EXPECT_EQ(std::memcmp(out, "\x00\xff\xa9", 3), 0);
  for (const char* bad : {"0", "0g", "abc", " 1"}) {
    capacity = sizeof out;
    EXPECT_FALSE(HexToBinary(bad, std::strlen(bad), out, &capacity)) << bad;
  }
  capacity = 1;
  EXPECT_FALSE(HexToBinary("0102", 4, out, &capacity));
}

TEST(MonitorCredentials, ReadBackFromTheDirectoryAndHandedOutOnce) {
  zubtest::TempRoot root;
  zubdir::DirectoryServer dir("c1");
  ASSERT_TRUE(dir.Running());
  ASSERT_TRUE(dir.InstallGateway(root.path()));
  root.MakeDirs("/tmp");  // the gateway's request files
  // ReadClusterCredentials takes the cluster DN in dotted form, so commas become dots.
  std::string dotted = dir.Get("ZUBDIR_CLUSTER_DN");
  for (char& c : dotted)
    if (c == ',') c = '.';

  struct Case {
    const char* what;
    std::string plain;
    std::string user, password;
    bool handedOut;
  } cases[] = {
      {"user and password", std::string("zubadmin\0s3cret\0", 16), "zubadmin", "s3cret", true},
      {"no final terminator", std::string("zubadmin\0s3cret", 15), "zubadmin", "", false},
      {"one terminator only", std::string("zubadmin\0", 9), "zubadmin", "", false},
      {"no terminator", std::string("zubadmin"), "zubadmin", "", false},
  };
  // Each case replaces the attribute with a C2 value first and a C1 value second, so the lookup of
  // c1 must skip the other cluster and match C1 whatever its case. The plain text is user NUL
  // password NUL. With a terminator missing the read still succeeds, but nothing is handed out;
  // the user is still filled in while the password stays empty.
  for (const Case& c : cases) {
    ASSERT_TRUE(dir.Apply("dn: " + dir.Get("ZUBDIR_CLUSTER_DN") + "\nchangetype: modify\nreplace: vEKZUBPeerAuth\n" +
                          zubdir::LdifValue("vEKZUBPeerAuth", Value("C2", Protected("x\0y\0"))) +
                          zubdir::LdifValue("vEKZUBPeerAuth", Value("C1", Protected(c.plain))) + "-\n"));
    // A fresh callback is made for each case, because its credentials are handed out only once.
    CimXml::IntrusiveReference<WsClientAuthCBIFC> callback(new WsClientAuthCBIFC());
    zubtest::LogCapture log;
    // On failure the last captured log line is printed to show the reason.
    ASSERT_TRUE(ReadClusterCredentials(*callback, dotted.c_str(), "c1"))
        << c.what << ": " << (log.lines().empty() ? "" : log.lines().back().text);
    CimXml::String user, password;
    EXPECT_EQ(callback->getCredentials("realm", user, password, "url"), c.handedOut) << c.what;
    EXPECT_EQ(user, c.user) << c.what;
    EXPECT_EQ(password, c.password) << c.what;
    // Handed out once.
    EXPECT_FALSE(callback->getCredentials("realm", user, password, "url")) << c.what;
    // The refused second call also leaves user and password empty rather than keeping the earlier
    // values.
    EXPECT_EQ(user, "") << c.what;
    EXPECT_EQ(password, "") << c.what;
  }

  zubtest::LogCapture log;
  CimXml::IntrusiveReference<WsClientAuthCBIFC> callback(new WsClientAuthCBIFC());
  // The same callback is reused; a cluster with no value and a DN that does not exist each fail
  // with their own log line.
  EXPECT_FALSE(ReadClusterCredentials(*callback, dotted.c_str(), "c3"));
  EXPECT_TRUE(log.Contains("WsClientAuthCBIFC(198.r862): Credentials for cluster not found."));
  EXPECT_FALSE(ReadClusterCredentials(*callback, "cn=nowhere.o=tarvex", "c1"));
  EXPECT_TRUE(log.Contains("WsClientAuthCBIFC(191.r862): Problem reading cluster object."));
  // A blob that does not open.
  ASSERT_TRUE(dir.Apply("dn: " + dir.Get("ZUBDIR_CLUSTER_DN") + "\nchangetype: modify\nreplace: vEKZUBPeerAuth\n" +
                        zubdir::LdifValue("vEKZUBPeerAuth", Value("c1", "00112233")) + "-\n"));
  // A blob that is valid hex but does not unprotect fails with its own message.
  EXPECT_FALSE(ReadClusterCredentials(*callback, dotted.c_str(), "c1"));
  EXPECT_TRUE(log.Contains("WsClientAuthCBIFC(223.r862): Problem with credentials: "));
}

}  // namespace
