// The client's transport against a scripted local HTTP peer: URL checks,
// failure kinds and their exception ids, authentication, compression.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "cimxml/cimclient.h"
#include "cimxml/cimxmlcodec.h"
#include "cimxml/gzip.h"
#include "fakepeer.h"
#include "zubtest/zubsocket.h"

using namespace CimXml;

namespace {

using namespace cimxmltest;

// A valid EnumerateInstanceNames answer to the request in `r`.
String NamesReply(const Request& r, int names) {
  Xml::CIMRequest req = Xml::DecodeRequest(r.body.data(), r.body.size());
  Xml::CIMResponse rsp;
  rsp.messageId = req.messageId;
  rsp.method = req.method;
  for (int i = 0; i < names; ++i) {
    Xml::ReturnObject o;
    o.kind = Xml::ReturnObject::INSTANCENAME;
    o.path = CIMObjectPath("Test_Class");
    o.path.setKeyValue("Name", CIMValue("n" + std::to_string(i)));
    rsp.objects.push_back(o);
  }
  String body;
  Xml::EncodeResponse(body, rsp, "h");
  return body;
}

struct Creds : ClientAuthCBIFC {
  std::atomic<int> asked{0};
  String user, password;
  Creds(const String& u, const String& p) : user(u), password(p) {}
  bool getCredentials(const String&, String& name, String& pw, const String&) override {
    ++asked;
    if (user.empty()) return false;
    name = user;
    pw = password;
    return true;
  }
};

int IdOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.getSubClassId();
  }
  return 0;
}

}  // namespace

TEST(Client, UrlsAreCheckedWhenTheHandleIsMade) {
  struct Case {
    const char* url;
    int id;
  } cases[] = {
      {"ftp://127.0.0.1/", CIMEXC_MALFORMED_URL},
      {"127.0.0.1:5989", CIMEXC_MALFORMED_URL},
      {"http://", CIMEXC_MALFORMED_URL},
      {"http://127.0.0.1:12ab", CIMEXC_MALFORMED_URL},
      {"http://127.0.0.1:99999", CIMEXC_SOCKET_ADDRESS},
      {"https://no-such-host.invalid:5989", CIMEXC_UNKNOWN_HOST},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IdOf([&] { ClientCIMOMHandle::createFromURL(c.url); }), c.id) << c.url;
  EXPECT_NO_THROW(ClientCIMOMHandle::createFromURL("https://u:p@127.0.0.1"));
  EXPECT_EQ(ClientCIMOMHandle::createFromURL("https://u:secret@127.0.0.1:1/x")->getURL(), "https://127.0.0.1:1/x");
}

TEST(Client, ClosedPortAndSilentServerRaiseSocketFailures) {
  auto h = ClientCIMOMHandle::createFromURL("http://127.0.0.1:" + std::to_string(zubtest::ClosedLoopbackPort()));
  EXPECT_EQ(IdOf([&] { h->enumInstanceNames("root/cimv2", "Test_Class"); }), CIMEXC_SOCKET);

  FakePeer silent([](const Request&) { return String(); });
  auto s = ClientCIMOMHandle::createFromURL(silent.url());
  s->getWBEMProtocolHandler()->setReceiveTimeout(1);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IdOf([&] { s->enumInstanceNames("root/cimv2", "Test_Class"); }), CIMEXC_SOCKET_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Client, CredentialsAreAskedOnceAndThenSentWithEveryRequest) {
  std::atomic<bool> refuseAll{false};
  FakePeer peer([&](const Request& r) {
    if (refuseAll || !r.hasHeader("Authorization: Basic dXNlcjpwYXNz"))  // user:pass
      return HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n");
    return HttpReply(200, NamesReply(r, 2), "CIMOperation: MethodResponse\r\n");
  });
  IntrusiveReference<Creds> cb(new Creds("user", "pass"));
  auto h = ClientCIMOMHandle::createFromURL(peer.url(), cb);
  EXPECT_EQ(h->enumInstanceNames("root/cimv2", "Test_Class").numberOfElements(), 2u);
  EXPECT_EQ(h->enumInstanceNames("root/cimv2", "Test_Class").numberOfElements(), 2u);
  EXPECT_EQ(cb->asked, 1);
  EXPECT_EQ(peer.requests().size(), 3u);  // one refused, two with credentials
  EXPECT_TRUE(peer.requests()[0].hasHeader("CIMOperation: MethodCall"));
  EXPECT_TRUE(peer.requests()[0].hasHeader("CIMMethod: EnumerateInstanceNames"));
  EXPECT_TRUE(peer.requests()[0].hasHeader("CIMObject: root%2Fcimv2"));

  // Refused credentials: the callback is asked again and the failure is id 7.
  refuseAll = true;
  cb->user.clear();
  EXPECT_EQ(IdOf([&] { h->enumInstanceNames("root/cimv2", "Test_Class"); }), CIMEXC_AUTHENTICATION);
  EXPECT_EQ(cb->asked, 2);

  // Credentials in the URL go out with the first request. (The peer serves
  // one connection at a time.)
  h->close();
  refuseAll = false;
  auto u = ClientCIMOMHandle::createFromURL("http://user:pass@" + peer.url().substr(7));
  EXPECT_EQ(u->enumInstanceNames("root/cimv2", "Test_Class").numberOfElements(), 2u);
}

TEST(Client, ErrorsFromTheServer) {
  FakePeer peer([](const Request& r) {
    Xml::CIMRequest req = Xml::DecodeRequest(r.body.data(), r.body.size());
    if (req.method == "GetInstance") {
      Xml::CIMResponse rsp;
      rsp.messageId = req.messageId;
      rsp.method = req.method;
      rsp.errorCode = CIM_ERR_NOT_FOUND;
      rsp.errorDescription = "gone";
      String body;
      Xml::EncodeResponse(body, rsp, "h");
      return HttpReply(200, body);
    }
    if (req.method == "DeleteInstance") return HttpReply(400, "", "CIMError: request-not-valid\r\n");
    if (req.method == "EnumerateInstances") return HttpReply(200, "<CIM><MESSAGE");
    return HttpReply(200, NamesReply(r, 0).replace(NamesReply(r, 0).find("ID=\""), 5, "ID=\"x"));
  });
  auto h = ClientCIMOMHandle::createFromURL(peer.url());
  CIMObjectPath p("Test_Class");
  p.setKeyValue("Name", CIMValue("n"));
  try {
    h->getInstance("root/cimv2", p);
    FAIL();
  } catch (const CIMException& e) {
    EXPECT_EQ(e.getSubClassId(), CIMEXC_CIM);
    EXPECT_EQ(e.getErrorCode(), CIM_ERR_NOT_FOUND);
    EXPECT_EQ(e.getDescription(), "gone");
  }
  try {
    h->deleteInstance("root/cimv2", p);
    FAIL();
  } catch (const HTTPException& e) {
    EXPECT_EQ(e.getErrorCode(), 400);
    EXPECT_NE(e.getMessage().find("request-not-valid"), String::npos);
  }
  EXPECT_EQ(IdOf([&] { h->enumInstances("root/cimv2", "Test_Class"); }), CIMEXC_XML_PARSE);
  // A response to another message is not taken for ours.
  EXPECT_EQ(IdOf([&] { h->enumInstanceNames("root/cimv2", "Test_Class"); }), CIMEXC_XML_PARSE);
}

TEST(Client, GzipBodiesBothWays) {
  FakePeer peer([](const Request& r) {
    Request plain = r;
    if (r.hasHeader("Content-Encoding: gzip")) plain.body = GzipDecompress(r.body.data(), r.body.size(), 1 << 20);
    String body = NamesReply(plain, 50);
    if (!r.hasHeader("Accept-Encoding: gzip")) return HttpReply(200, body);
    return HttpReply(200, GzipCompress(body.data(), body.size()), "Content-Encoding: gzip\r\n");
  });
  auto h = ClientCIMOMHandle::createFromURL(peer.url());
  EXPECT_EQ(h->enumInstanceNames("root/cimv2", "Test_Class").numberOfElements(), 50u);
  h->getWBEMProtocolHandler()->setCompression(true, true);
  EXPECT_EQ(h->enumInstanceNames("root/cimv2", "Test_Class").numberOfElements(), 50u);
  auto reqs = peer.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_FALSE(reqs[0].hasHeader("Content-Encoding: gzip"));
  EXPECT_TRUE(reqs[1].hasHeader("Content-Encoding: gzip"));
}

// A server that will not take the call now (503) is told apart from one that
// refused the credentials: its own id, the wait it asked for as the code.
TEST(Client, BusyServerIsNoRefusedLogin) {
  struct Case {
    const char* what;
    String answer;
    int id, code;
  } cases[] = {
      {"busy, with a wait", HttpReply(503, "", "Retry-After: 7\r\nConnection: close\r\n"),
       CIMEXC_SERVICE_UNAVAILABLE, 7},
      {"busy, no wait named", HttpReply(503, ""), CIMEXC_SERVICE_UNAVAILABLE, 0},
      {"credentials refused", HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n"),
       CIMEXC_AUTHENTICATION, 401},
      {"another status", HttpReply(500, ""), CIMEXC_HTTP, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakePeer peer([&](const Request&) { return c.answer; });
    auto h = ClientCIMOMHandle::createFromURL("http://user:pass@" + peer.url().substr(7));
    std::pair<int, int> failure{0, 0};
    try {
      h->enumInstanceNames("root/cimv2", "Test_Class");
    } catch (const Exception& e) {
      failure = {e.getSubClassId(), e.getErrorCode()};
    }
    EXPECT_EQ(failure, std::make_pair(c.id, c.code));
  }
}
