// Peer connections and stored credentials against a private directory (the
// cluster object with its peer list and stored credentials) and the peers'
// object managers (cimomd with the test provider, or a scripted peer).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fstream>
#include <sstream>
#include <string>

#include "directory/identity.h"
#include "peers/peerfileopener.h"
#include "secretstore/wyx.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubcim/util.h"
#include "zubcimfake.h"
#include "zubcimtest.h"
#include "zubdir/zubdir.h"
#include "zubeng/directory.h"
#include "settings/enginesettings.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"
#include "peerfixture.h"
#include "statusfixture.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubsocket.h"
#include "zubtest/zubtest.h"

namespace {

using peertest::PeerXml;
using zubtest::Hex;

std::string Credentials(const std::string& user, const std::string& password) {
  return Hex(user + std::string(1, '\0') + password + std::string(1, '\0'));
}

// A blob of the secret store over exactly these bytes, as hexadecimal text.
std::string Blob(const std::string& bytes) {
  char* hex = nullptr;
  unsigned long length = 0;
  EXPECT_EQ(ZUBLIB_EncryptBlob(Hex(bytes).c_str(), &hex, &length), 0u);
  std::string out(hex ? hex : "", length);
  free(hex);
  return out;
}

// A node of the cluster "cluster" (cluster services and directory stand-ins)
// whose peer c2 is served by cimomd with the test provider.
class Peers : public peertest::PeerFixture<statustest::StatusFixture> {
 protected:
  Peers() : PeerFixture("cluster c2 cn=c2,o=zub 1 1\npeer c2 0 0\npeer cluster 0 0\n") {}

  void SetUp() override {
    PeerFixture::SetUp();
    ZubEng::SetSetting("cimReceiveTimeout", "10");
  }
  void TearDown() override {
    for (const char* key : {"cimReceiveTimeout", "cimAllowPlainHttp", "cimConnectTimeout", "cimSendTimeout"})
      ZubEng::SetSetting(key, nullptr);
    PeerFixture::TearDown();
  }

  // The cluster's peer list (this cluster, c2 at the peer's address without
  // a scheme, then `more`), in the status engine's cache with a peer status
  // each.
  void ConfigurePeers(const std::vector<std::pair<std::string, std::string>>& more = {}) {
    std::vector<std::string> peers = {PeerXml("cluster", "127.0.0.9"), PeerXml("c2", PeerAddress())};
    for (const auto& p : more) peers.push_back(PeerXml(p.first, p.second));
    Set(clusterDN, "vEKZUBPeers", peers);
    Set(clusterDN, "vEKZUBRevision", {"1"});
    Refresh();
  }
  // Joins, or re-reads the cluster object once joined; then a refresh makes
  // one peer status per peer.
  void Refresh() {
    if (!g_bMember.load()) {
      Join();
    } else {
      g_cxStatus.RefreshLocalCache(1, 0, nullptr, 0);
    }
    g_cxStatus.RefreshStatus();
  }
  // The stored values of vEKZUBPeerAuth.
  std::vector<std::string> Stored() { return StatusFixture::Stored(clusterDN, "vEKZUBPeerAuth"); }
  void Store(const std::string& value) {
    ASSERT_TRUE(dir.Apply("dn: " + clusterDN + "\nchangetype: modify\nadd: vEKZUBPeerAuth\nvEKZUBPeerAuth:: " +
                          statustest::Base64(value) + "\n"));
  }
};

}  // namespace

TEST(PeerUrl, SchemeAddedUnlessGiven) {
  EXPECT_EQ(ZubEng::PeerUrl("10.1.2.3"), "https://10.1.2.3");
  EXPECT_EQ(ZubEng::PeerUrl("host.example:5989"), "https://host.example:5989");
  EXPECT_EQ(ZubEng::PeerUrl("HTTP://10.1.2.3:5988"), "HTTP://10.1.2.3:5988");
  EXPECT_EQ(ZubEng::PeerUrl("https://10.1.2.3"), "https://10.1.2.3");
}

// What a stored value must hold: two zero-ended texts in a blob of the
// store under the credential bag, for the peer named in any letter case.
TEST_F(Peers, ReaderTakesOnlyWholeCredentials) {
  struct Case {
    const char* what;
    std::string stored;
    uint32_t result;
    const char* user;
    const char* password;
  } cases[] = {
      {"user and password", Blob(std::string("tester\0secret\0", 14)), 0, "tester", "secret"},
      {"empty password", Blob(std::string("tester\0\0", 8)), 0, "tester", ""},
      {"one terminator only", Blob(std::string("tester\0", 7)), ERR_INVALID_CREDENTIALS, "", ""},
      {"no terminator", Blob("tester"), ERR_INVALID_CREDENTIALS, "", ""},
      {"nothing", Blob(""), ERR_INVALID_CREDENTIALS, "", ""},
      {"not a blob", Hex("tester\0secret\0"), ERR_INVALID_CREDENTIALS, "", ""},
      {"not hexadecimal", "zz", ERR_INVALID_CREDENTIALS, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDsmlAttributeSet set;
    CDsmlAttribute auth(CDsmlString("vEKZUBPeerAuth"));
    auth.AddValue(CDsmlString("<credentials><cluster>other</cluster><blob>00</blob></credentials>"));
    auth.AddValue(CDsmlString(("<credentials><cluster>C2</cluster><blob>" + c.stored + "</blob></credentials>").c_str()));
    set.Add(auth);
    CDsmlEntry entry(CDsmlString(clusterDN.c_str()), set);
    zubtest::LogCapture log;
    CCredentialReader reader;
    EXPECT_EQ(reader.ReadCredentials("c2", entry), c.result);
    EXPECT_STREQ(reader.UserName(), c.user);
    EXPECT_STREQ(reader.Password(), c.password);
    EXPECT_EQ(log.Contains("Credentials(604.r862): ZUB has experienced problems with WYX.  ZUB: 1014, WYX "),
              c.result != 0);
  }
  CDsmlEntry empty(CDsmlString(clusterDN.c_str()));
  CCredentialReader reader;
  EXPECT_EQ(reader.ReadCredentials("c2", empty), uint32_t{ERR_INVALID_CREDENTIALS});
}

// The callback reads the stored credentials once and hands them out once.
TEST_F(Peers, CallbackHandsOutOnce) {
  Join();
  Store("<credentials><cluster>c2</cluster><blob>" + Blob(std::string("tester\0secret\0", 14)) +
        "</blob></credentials>");
  CimXml::IntrusiveReference<ZUBClientAuthCBIFC> callback(new ZUBClientAuthCBIFC("C2"));
  EXPECT_TRUE(callback->validCredentials());
  std::string name, password;
  EXPECT_TRUE(callback->getCredentials("realm", name, password, "url"));
  EXPECT_EQ(name, "tester");
  EXPECT_EQ(password, "secret");
  EXPECT_FALSE(callback->getCredentials("realm", name, password, "url"));
  EXPECT_EQ(name, "");
  EXPECT_EQ(password, "");

  zubtest::LogCapture log;
  CimXml::IntrusiveReference<ZUBClientAuthCBIFC> none(new ZUBClientAuthCBIFC("c3"));
  EXPECT_FALSE(none->validCredentials());
  EXPECT_TRUE(log.Contains("CimClientFactory(240.r862): Problem reading credentials for cluster 'c3': 1014\n"));
}

// A full temporary folder on this node fails the directory request before
// the directory is asked: the peer's credentials come from the cluster
// object's last copy, so this node keeps reaching its peers. A directory
// that does not answer gives none.
TEST_F(Peers, CredentialsOutliveAFullTemporaryFolderNotADeadDirectory) {
  Join();
  Store("<credentials><cluster>c2</cluster><blob>" + Blob(std::string("tester\0secret\0", 14)) +
        "</blob></credentials>");
  ASSERT_TRUE(CimXml::IntrusiveReference<ZUBClientAuthCBIFC>(new ZUBClientAuthCBIFC("c2"))->validCredentials());

  const std::string tmp = root + "/tmp", gateway = root + "/opt/tarvex/zub/sbin/dsmlv2.py";
  ASSERT_EQ(rename(tmp.c_str(), (tmp + ".away").c_str()), 0);
  std::ofstream(tmp) << "not a folder";
  {
    zubtest::LogCapture log;
    CimXml::IntrusiveReference<ZUBClientAuthCBIFC> callback(new ZUBClientAuthCBIFC("c2"));
    EXPECT_TRUE(callback->validCredentials());
    std::string name, password;
    EXPECT_TRUE(callback->getCredentials("realm", name, password, "url"));
    EXPECT_EQ(name + "/" + password, "tester/secret");
    EXPECT_TRUE(log.Contains("Cannot create temporary file " + tmp + "/.zubd_dsml_t0-"));
  }
  ASSERT_EQ(unlink(tmp.c_str()), 0);
  ASSERT_EQ(rename((tmp + ".away").c_str(), tmp.c_str()), 0);
  ASSERT_EQ(rename(gateway.c_str(), (gateway + ".away").c_str()), 0);
  {
    zubtest::LogCapture log;
    EXPECT_FALSE(CimXml::IntrusiveReference<ZUBClientAuthCBIFC>(new ZUBClientAuthCBIFC("c2"))->validCredentials());
    EXPECT_TRUE(log.Contains("CimClientFactory(240.r862): Problem reading credentials for cluster 'c2': 1010\n"));
  }
  ASSERT_EQ(rename((gateway + ".away").c_str(), gateway.c_str()), 0);
}

// Credentials stored through the engine: protected in the directory (no
// clear text), read back, and sent to the peer's object manager, which
// accepts them; the new state is tested at the next refresh.
TEST_F(Peers, StoredCredentialsReachThePeer) {
  ConfigurePeers();
  zubtest::LogCapture log;
  std::string hex = Credentials("tester", "secret");
  ASSERT_EQ(ZUBLIB_SetCredentials("C2", &hex[0], 0), 0u);
  bool noticed = false;
  for (const auto& l : log.lines())
    noticed |= l.priority == LOG_NOTICE && l.text == "Credentials(263.r862): Credentials set for cluster C2.  Status = 0";
  EXPECT_TRUE(noticed);
  auto stored = Stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].rfind("<credentials><cluster>C2</cluster><blob>", 0), 0u) << stored[0];
  for (const std::string& secret : {std::string("tester"), std::string("secret"), Hex("tester"), Hex("secret")})
    EXPECT_EQ(stored[0].find(secret), std::string::npos) << secret;
  EXPECT_EQ(g_cxStatus.GetConnectionStatus("c2"), CONN_AUTHENTICATING);

  CCredentialReader reader;
  ASSERT_EQ(reader.ReadCredentials("c2"), 0u);
  EXPECT_STREQ(reader.UserName(), "tester");
  EXPECT_STREQ(reader.Password(), "secret");

  ZubCim::ClientRef client, again;
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  ASSERT_EQ(ClientFactory::create("C2", client, state), 0u);
  EXPECT_EQ(state, CONN_OK);
  EXPECT_EQ(client->url(), peer_.HttpsUrl());
  ASSERT_EQ(ClientFactory::create("c2", again, state), 0u);
  EXPECT_EQ(state, CONN_OK);
  EXPECT_EQ(again.get(), client.get());  // pooled

  // Stored again: still one value, and the pooled client goes.
  ASSERT_EQ(ZUBLIB_SetCredentials("c2", &hex[0], 0), 0u);
  EXPECT_EQ(Stored().size(), 1u);
  ASSERT_EQ(ClientFactory::create("c2", again, state), 0u);
  EXPECT_EQ(state, CONN_OK);
  EXPECT_NE(again.get(), client.get());
}

// The user name and password travel as Basic authentication, and only over
// plain HTTP when a setting allows it.
TEST_F(Peers, PlainHttpOnlyWhenAllowed) {
  cimxmltest::FakePeer scripted([](const cimxmltest::Request& r) {
    if (!r.hasHeader("Authorization: Basic dGVzdGVyOnNlY3JldA=="))
      return cimxmltest::HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n");
    return zubcimtest::CimAnswer(r);
  });
  ConfigurePeers({{"c3", scripted.url()}});
  std::string hex = Credentials("tester", "secret");
  ASSERT_EQ(ZUBLIB_SetCredentials("c3", &hex[0], 0), 0u);

  zubtest::LogCapture log;
  ZubCim::ClientRef client;
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  ASSERT_EQ(ClientFactory::create("c3", client, state), 0u);
  EXPECT_EQ(state, CONN_INVALID_CREDENTIALS);
  EXPECT_FALSE(client);
  EXPECT_TRUE(log.Contains("CimClientFactory(110.r862): Not sending credentials for cluster 'c3' over plain HTTP"));
  EXPECT_TRUE(scripted.requests().empty());

  ZubEng::SetSetting("cimAllowPlainHttp", "1");
  ASSERT_EQ(ClientFactory::create("c3", client, state), 0u);
  EXPECT_EQ(state, CONN_OK);
  auto requests = scripted.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].hasHeader("Authorization:"));
  EXPECT_TRUE(requests[1].hasHeader("Authorization: Basic dGVzdGVyOnNlY3JldA=="));
}

TEST_F(Peers, StoringIsRefusedForUnknownPeersAndKeepsBlobs) {
  ConfigurePeers();
  std::string hex = Credentials("tester", "secret");
  zubtest::LogCapture log;
  EXPECT_EQ(ZUBLIB_SetCredentials("c9", &hex[0], 0), uint32_t{ERR_INVALID_CLUSTER_NAME});
  EXPECT_TRUE(log.Contains("Credentials(263.r862): Credentials set for cluster c9.  Status = 1026"));
  EXPECT_EQ(ZUBLIB_SetCredentials(nullptr, &hex[0], 0), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_SetCredentials("", &hex[0], 0), uint32_t{ERR_INVALID_PARAMETER});
  std::string odd = "abc";
  EXPECT_EQ(ZUBLIB_SetCredentials("c2", &odd[0], 0), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_TRUE(Stored().empty());

  // An already protected blob is stored as it is.
  std::string blob = Blob(std::string("tester\0secret\0", 14));
  ASSERT_EQ(ZUBLIB_SetCredentials("c2", &blob[0], 1), 0u);
  EXPECT_EQ(Stored(), std::vector<std::string>{"<credentials><cluster>c2</cluster><blob>" + blob + "</blob></credentials>"});
  CCredentialReader reader;
  ASSERT_EQ(reader.ReadCredentials("C2"), 0u);
  EXPECT_STREQ(reader.Password(), "secret");
}

// A protection that fails changes nothing: the working credentials stay.
TEST_F(Peers, FailedProtectKeepsTheOldValue) {
  // A machine key that the cryptographic library refuses (too short), read
  // anew: the store starts over.
  WyxShutdown();
  mkdir((root + "/etc").c_str(), 0755);
  mkdir((root + "/etc/opt").c_str(), 0755);
  mkdir((root + "/etc/opt/tarvex").c_str(), 0755);
  mkdir((root + "/etc/opt/tarvex/ptk2").c_str(), 0700);
  std::string key = root + "/etc/opt/tarvex/ptk2/partition.key";
  std::ofstream(key, std::ios::binary) << std::string(31, 'k');
  chmod(key.c_str(), 0600);
  const std::string old = "<credentials><cluster>c2</cluster><blob>00ff</blob></credentials>";
  Store(old);
  ConfigurePeers();
  zubtest::LogCapture log;
  std::string hex = Credentials("tester", "secret");
  EXPECT_EQ(ZUBLIB_SetCredentials("c2", &hex[0], 0), uint32_t{ERR_UNKNOWN});
  EXPECT_EQ(Stored(), std::vector<std::string>{old});
  EXPECT_TRUE(log.Contains("Credentials(452.r862): ZUB has experienced problems with WYX.  ZUB: 1000, WYX "));
  EXPECT_TRUE(log.Contains("Credentials(263.r862): Credentials set for cluster c2.  Status = 1000"));
}

// Credentials that could never work are refused before anything changes:
// the stored value, the pooled client and the peer's state stay.
TEST_F(Peers, UnusableCredentialsAreRefusedAndChangeNothing) {
  ConfigurePeers();
  const std::string old = "<credentials><cluster>c2</cluster><blob>" + Blob(std::string("tester\0secret\0", 14)) +
                          "</blob></credentials>";
  Store(old);
  g_cxStatus.UpdatePeerData("c2", CONN_OK);
  const struct {
    const char* what;
    std::string text;
    int alreadyProtected;
    uint32_t code;
  } cases[] = {
      {"clear: one terminator", Hex(std::string("tester\0secret", 13)), 0, ERR_INVALID_PARAMETER},
      {"clear: no terminator", Hex("testersecret"), 0, ERR_INVALID_PARAMETER},
      {"clear: empty", "", 0, ERR_INVALID_PARAMETER},
      {"clear: empty user", Hex(std::string("\0secret\0", 8)), 0, ERR_INVALID_PARAMETER},
      {"clear: empty password", Hex(std::string("tester\0\0", 8)), 0, ERR_INVALID_PARAMETER},
      {"clear: a third text", Hex(std::string("tester\0secret\0x\0", 16)), 0, ERR_INVALID_PARAMETER},
      {"protected: not hexadecimal", "zz]]>zz", 1, ERR_INVALID_PARAMETER},
      {"protected: empty", "", 1, ERR_INVALID_CREDENTIALS},
      {"protected: not a blob", Credentials("tester", "secret"), 1, ERR_INVALID_CREDENTIALS},
      {"protected: a blob of one text", Blob(std::string("tester\0", 7)), 1, ERR_INVALID_CREDENTIALS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = c.text;
    zubtest::LogCapture log;
    EXPECT_EQ(ZUBLIB_SetCredentials("c2", &text[0], c.alreadyProtected), c.code);
    EXPECT_TRUE(log.Contains("Credentials(263.r862): Credentials set for cluster c2.  Status = " +
                             std::to_string(c.code)));
    EXPECT_EQ(Stored(), std::vector<std::string>{old});
    EXPECT_EQ(g_cxStatus.GetConnectionStatus("c2"), CONN_OK);
  }
}

// Two stored values for one peer (names differing in case): a new one
// replaces both, so no stale value is read before it.
TEST_F(Peers, StoringReplacesEveryValueOfThePeer) {
  ConfigurePeers();
  Store("<credentials><cluster>C2</cluster><blob>" + Blob(std::string("stale\0one\0", 10)) + "</blob></credentials>");
  Store("<credentials><cluster>c2</cluster><blob>" + Blob(std::string("stale\0two\0", 10)) + "</blob></credentials>");
  const std::string other = "<credentials><cluster>c3</cluster><blob>00</blob></credentials>";
  Store(other);
  std::string hex = Credentials("tester", "secret");
  ASSERT_EQ(ZUBLIB_SetCredentials("c2", &hex[0], 0), 0u);
  std::vector<std::string> stored = Stored();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], other);
  EXPECT_EQ(stored[1].rfind("<credentials><cluster>c2</cluster>", 0), 0u) << stored[1];
  CCredentialReader reader;
  ASSERT_EQ(reader.ReadCredentials("C2"), 0u);
  EXPECT_STREQ(reader.UserName(), "tester");
}

TEST_F(Peers, ConnectionStates) {
  ZubCim::ClientRef client;
  _EZUBCONNSTATE state = CONN_OK;
  // The cluster has no peers yet.
  Join();
  EXPECT_EQ(ClientFactory::create("c2", client, state), uint32_t{ERR_NO_PEER_DATA});
  EXPECT_EQ(state, CONN_UNKNOWN);

  ConfigurePeers();
  zubtest::LogCapture log;
  EXPECT_EQ(ClientFactory::create("c9", client, state), uint32_t{ERR_INVALID_CLUSTER_NAME});
  EXPECT_TRUE(log.Contains("CimClientFactory(76.r862): Cluster 'c9' not found."));
  EXPECT_EQ(ClientFactory::create("c2", client, state), 0u);
  EXPECT_EQ(state, CONN_INVALID_CREDENTIALS);  // nothing stored
  EXPECT_TRUE(log.Contains("CimClientFactory(240.r862): Problem reading credentials for cluster 'c2': 1014\n"));

  struct Case {
    const char* what;
    const char* password;
    std::string ca;
    _EZUBCONNSTATE state;
  } cases[] = {
      {"password refused", "wrong", peer_.Pki().ca, CONN_INVALID_CREDENTIALS},
      {"certificate of another authority", "secret", cimomtest::MakePki(peer_.Dir(), "other").ca, CONN_UNKNOWN},
      {"works", "secret", peer_.Pki().ca, CONN_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string hex = Credentials("tester", c.password);
    ASSERT_EQ(ZUBLIB_SetCredentials("c2", &hex[0], 0), 0u);
    ZubEng::SetSetting("cimCaFile", c.ca.c_str());
    EXPECT_EQ(ClientFactory::create("c2", client, state), 0u);
    EXPECT_EQ(state, c.state);
    EXPECT_TRUE(client);  // the caller keeps the client it tested
  }

  // The peer's object manager goes away: the pooled client fails its test
  // and is dropped, without a second attempt in the same call; it comes
  // back.
  ZubCim::ClientRef pooled = client;
  peer_.Server().Stop();
  log.Clear();
  EXPECT_EQ(ClientFactory::create("c2", client, state), 0u);
  EXPECT_EQ(state, CONN_CANNOT_CONNECT);
  int attempts = 0;
  for (const auto& line : log.lines())
    attempts += line.text.find("Client(102.r862): Caught an exception: CimXml::SocketException(what=") !=
                std::string::npos;
  EXPECT_EQ(attempts, 1);
  peer_.Server().Start();
  ZubEng::SetSetting("cimCaFile", peer_.Pki().ca.c_str());
  ConfigurePeers();  // the restarted server listens on new ports
  EXPECT_EQ(ClientFactory::create("c2", client, state), 0u);
  EXPECT_EQ(state, CONN_OK);
  EXPECT_NE(client.get(), pooled.get());
}

// A peer whose object manager accepts connections and never answers holds
// up only its own callers: another peer's client is made and tested while
// the hung peer's call still waits for its time-out.
TEST_F(Peers, AHungPeerDelaysOnlyItsOwnCallers) {
  int port = 0;
  int listener = zubtest::ListenLoopback(&port);  // the kernel accepts; nobody answers
  ASSERT_GE(listener, 0);
  ConfigurePeers({{"c3", "127.0.0.1:" + std::to_string(port)}});
  for (const char* peer : {"c2", "c3"}) {
    std::string hex = Credentials("tester", "secret");
    ASSERT_EQ(ZUBLIB_SetCredentials(peer, &hex[0], 0), 0u) << peer;
  }
  ZubEng::SetSetting("cimReceiveTimeout", "8");

  zubtest::LogCapture log;
  std::atomic<bool> hungDone{false};
  _EZUBCONNSTATE hungState = CONN_OK, sharedState = CONN_OK;
  std::thread hung([&] {
    ZubCim::ClientRef client;
    ClientFactory::create("c3", client, hungState);
    hungDone.store(true);
  });
  // A second caller of the hung peer while the first one's attempt is under
  // way takes that attempt's outcome instead of making one of its own.
  std::thread second([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ZubCim::ClientRef client;
    ClientFactory::create("C3", client, sharedState);
  });
  // Two callers of the healthy peer, one of them while a pooled client exists.
  for (int i = 0; i < 2; ++i) {
    ZubCim::ClientRef client;
    _EZUBCONNSTATE state = CONN_UNKNOWN;
    EXPECT_EQ(ClientFactory::create("c2", client, state), 0u);
    EXPECT_EQ(state, CONN_OK);
  }
  EXPECT_FALSE(hungDone.load()) << "the healthy peer's calls waited for the hung one";
  hung.join();
  second.join();
  EXPECT_NE(hungState, CONN_OK);
  EXPECT_EQ(sharedState, hungState);
  const std::string hungUrl = "127.0.0.1:" + std::to_string(port);
  int attempts = 0;
  for (const auto& line : log.lines())
    attempts += line.text.find("Client(102.r862)") != std::string::npos && line.text.find(hungUrl) != std::string::npos;
  EXPECT_EQ(attempts, 1);
  close(listener);
}

// A peer that answers one byte now and then never lets the send or receive
// limit (silence) trip: the attempt still ends within the three time-outs
// together, and a caller sharing it waits no longer.
TEST_F(Peers, ATricklingPeerHoldsItsCallersNoLongerThanTheTimeOutsTogether) {
  int port = 0;
  int listener = zubtest::ListenLoopback(&port);
  ASSERT_GE(listener, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> connections{0};
  std::thread peer([&] {
    std::vector<std::thread> drips;
    pollfd p = {listener, POLLIN, 0};
    while (!stop.load()) {
      if (poll(&p, 1, 50) != 1) continue;
      int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections;
      drips.emplace_back([&stop, fd] {
        char buf[4096];
        (void)!read(fd, buf, sizeof buf);
        const char head[] = "HTTP/1.1 200 OK\r\nX-Trickle: ";
        bool ok = send(fd, head, sizeof head - 1, MSG_NOSIGNAL) > 0;
        while (ok && !stop.load()) {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ok = send(fd, "a", 1, MSG_NOSIGNAL) == 1;
        }
        close(fd);
      });
    }
    for (auto& t : drips) t.join();
  });
  struct Stop {
    std::atomic<bool>& stop;
    std::thread& peer;
    ~Stop() {
      stop.store(true);
      peer.join();
    }
  } stopper{stop, peer};

  ZubEng::SetSetting("cimAllowPlainHttp", "1");
  ConfigurePeers({{"c3", "http://127.0.0.1:" + std::to_string(port)}});
  std::string hex = Credentials("tester", "secret");
  ASSERT_EQ(ZUBLIB_SetCredentials("c3", &hex[0], 0), 0u);
  // Room for the credentials' directory read inside the bound on a loaded
  // machine; the trickle (a byte every 200 ms) never lets 4 s of silence pass.
  ZubEng::SetSetting("cimConnectTimeout", "3");
  ZubEng::SetSetting("cimSendTimeout", "3");
  ZubEng::SetSetting("cimReceiveTimeout", "4");
  const double bound = 10;

  using Clock = std::chrono::steady_clock;
  auto took = [](Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); };
  _EZUBCONNSTATE firstState = CONN_OK, sharedState = CONN_OK;
  double firstTook = 0, sharedTook = 0;
  std::atomic<bool> firstDone{false};
  auto t0 = Clock::now();
  std::thread first([&] {
    ZubCim::ClientRef client;
    EXPECT_EQ(ClientFactory::create("c3", client, firstState), 0u);
    firstTook = took(t0);
    firstDone.store(true);
  });
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } joiner{first};
  // Once the first caller's attempt is at the peer, a second caller shares it.
  ASSERT_TRUE(zubtest::WaitFor([&] { return connections.load() > 0 || firstDone.load(); }, 60000));
  ASSERT_GT(connections.load(), 0) << "the first caller never reached the peer: state " << firstState;
  auto t1 = Clock::now();
  {
    ZubCim::ClientRef client;
    EXPECT_EQ(ClientFactory::create("C3", client, sharedState), 0u);
    sharedTook = took(t1);
  }
  first.join();
  EXPECT_LT(firstTook, bound + 1);
  EXPECT_LT(sharedTook, bound + 1);
  EXPECT_EQ(firstState, CONN_CANNOT_CONNECT);
  EXPECT_EQ(sharedState, firstState);
  EXPECT_EQ(connections.load(), 1);
}

// A control-file request to a peer goes through a remote file on the peer.
TEST_F(Peers, ControlFileRequestOnAPeer) {
  ConfigurePeers();
  std::string hex = Credentials("tester", "secret");
  ASSERT_EQ(ZUBLIB_SetCredentials("c2", &hex[0], 0), 0u);
  mkdir((peer_.AdminRoot() + "/Tarvex").c_str(), 0700);
  mkdir((peer_.AdminRoot() + "/Tarvex/Cluster").c_str(), 0700);
  const std::string file = peer_.AdminRoot() + "/Tarvex/Cluster/ZUB_Manage.cmd";
  cimomtest::WriteFile(file, "........<vekReply><ok/></vekReply>");
  ZUBENG_SetPeerFileOpener(ZubEng::OpenPeerFile);
  _XZUBREMOTERESULT* result = ZUBLIB_AllocRemoteResult();
  EXPECT_EQ(ZUBLIB_RemoteRequest("C2", "/admin/Tarvex/Cluster/ZUB_Manage.cmd", "<req/>", "vekReply", result), 0u);
  ASSERT_NE(result->pszText, nullptr);
  EXPECT_EQ(std::string(result->pszText), "<req/>..<vekReply><ok/></vekReply>");
  EXPECT_EQ(zubtest::ReadFile(file), "<req/>..<vekReply><ok/></vekReply>");
  EXPECT_EQ(ZUBLIB_RemoteRequest("c9", "/admin/Tarvex/Cluster/ZUB_Manage.cmd", "<req/>", "vekReply", result),
            uint32_t{ERR_CIM_CLIENT});
  ZUBLIB_FreeRemoteResult(result);
  ZUBENG_SetPeerFileOpener(nullptr);
}
