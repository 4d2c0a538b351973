// Our client against a running cimomd: every intrinsic operation, queries,
// associations, typed method calls, every value type, each failure kind
// with its exception id, and malformed requests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <random>
#include <thread>

#include "../../../cimxml/tests/values.h"
#include "cimomclient.h"
#include "zubtest/zubsocket.h"
#include "cimxml/cimxmlcodec.h"

using namespace CimXml;

namespace {

const char* const kNs = "root/cimv2";

class Server : public ::testing::Test {
 protected:
  // Runs before each test: a fresh PKI in the temporary directory, then a fresh cimomd that uses
  // it, so changes made by one test (a created w9, a resized w2) never reach another. The PKI must
  // exist first because the server is handed it.
  void SetUp() override {
    pki = cimomtest::MakePki(dir.path());
    cimomd.reset(new cimomtest::Cimomd(dir.path(), pki));
  }
  // Connects with the fixture's test user over HTTPS by default, trusting only this fixture's CA;
  // `https = false` picks the plain HTTP URL of the same server.
  ClientCIMOMHandleRef Client(const String& user = cimomtest::Cimomd::kUser,
                              const String& password = cimomtest::Cimomd::kPassword, bool https = true) {
    return cimomtest::Client(https ? cimomd->HttpsUrl() : cimomd->HttpUrl(), pki.ca, user, password);
  }
  // A key path `Test_Widget.Name=<name>` in kNs, the form every instance operation below takes.
  static CIMObjectPath Widget(const String& name) {
    CIMObjectPath p("Test_Widget", kNs);
    p.setKeyValue("Name", CIMValue(name));
    return p;
  }
  // Drains the enumeration and gathers one key per path as text, so results compare without regard
  // to order; duplicates would collapse into one entry.
  static std::set<String> Keys(CIMObjectPathEnumeration e, const char* key) {
    std::set<String> out;
    while (e.hasMoreElements()) out.insert(e.nextElement().getKeyValue(key).toString());
    return out;
  }
  // The same for instances, reading the value from a property instead of a key.
  static std::set<String> Keys(CIMInstanceEnumeration e, const char* key) {
    std::set<String> out;
    while (e.hasMoreElements()) out.insert(e.nextElement().getPropertyValue(key).toString());
    return out;
  }

  // Members are destroyed in reverse order, so the server in `cimomd` goes before the directory
  // `dir` that holds its files.
  zubtest::TempDir dir{"cimom"};
  cimomtest::Pki pki;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
};

// Runs `f` and returns the sub-class id of the `Exception` it throws, or 0 if it returns normally;
// `code`, when given, gets the error code and is left untouched when nothing is thrown. Other
// exception types pass through.
int IdOf(const std::function<void()>& f, int* code = nullptr) {
  try {
    f();
  } catch (const Exception& e) {
    if (code) *code = e.getErrorCode();
    return e.getSubClassId();
  }
  return 0;
}

// Sends one raw HTTP request; returns the status line and headers and body.
String RawPost(int port, const String& body, const String& extraHeaders = "") {
  // An empty answer on a failed connect makes every `find` in the callers fail, so the test
  // reports it.
  int fd = zubtest::ConnectLoopback(port);
  if (fd < 0) return String();
  // Always sends the test user's credentials. `Connection: close` makes the server end the
  // connection after its answer, which is what ends the read loop below.
  String req = cimomtest::PostHead(cimomtest::BasicAuthLine("tester", "secret"), body.size(),
                                   "Connection: close\r\n" + extraHeaders) +
               body;
  if (write(fd, req.data(), req.size()) < 0) {
    close(fd);
    return String();
  }
  String out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// The body of a raw chunked answer and what follows its last chunk (the
// trailer); `complete` tells whether the last chunk came.
String Dechunk(const String& answer, String* trailer, bool* complete) {
  // Skips the head up to the blank line, then reads chunks of the form `<hex size>\r\n<data>\r\n`.
  // For `5\r\nhello\r\n0\r\n\r\n` the body becomes "hello", the size 0 ends the loop, and the
  // trailer is the remaining "\r\n".
  size_t at = answer.find("\r\n\r\n");
  String body;
  *complete = false;
  if (at == String::npos) return body;
  at += 4;
  for (;;) {
    size_t eol = answer.find("\r\n", at);
    if (eol == String::npos) return body;
    size_t n = std::stoul(answer.substr(at, eol - at), nullptr, 16);
    at = eol + 2;
    if (n == 0) {
      *trailer = answer.substr(at);
      *complete = true;
      return body;
    }
    // A chunk whose data (and its CRLF) has not fully arrived means the answer broke off: what
    // came so far is returned with `complete` still false.
    if (at + n + 2 > answer.size()) return body;
    body.append(answer, at, n);
    at += n + 2;
  }
}

// A CIM-XML EnumerateInstances request body for `cls` in kNs, for tests that post raw HTTP.
String EnumerateRequest(const char* cls) {
  Xml::CIMRequest req;
  req.method = "EnumerateInstances";
  req.nameSpace = kNs;
  req.iparams.push_back(Xml::IParamValue::ClassName("ClassName", cls));
  return Xml::EncodeRequest(req);
}

}  // namespace

TEST_F(Server, IntrinsicInstanceOperations) {
  auto c = Client();
  EXPECT_EQ(Keys(c->enumInstanceNames(kNs, "Test_Widget"), "Name"), (std::set<String>{"w1", "w2", "w3"}));
  CIMInstanceEnumeration all = c->enumInstances(kNs, "Test_Widget");
  // The server starts with exactly three widgets: w1, w2 and w3.
  ASSERT_EQ(all.numberOfElements(), 3u);
  CIMInstance w1 = all.nextElement();
  EXPECT_EQ(w1.getPropertyValue("Size").toUInt64(), 100u);
  EXPECT_EQ(w1.getKeys().size(), 1u);

  StringArray only{"Label"};
  // The property list holds only "Label", so the answer carries just that one property.
  CIMInstance w2 = c->getInstance(kNs, Widget("w2"), false, false, false, &only);
  EXPECT_EQ(w2.getProperties().size(), 1u);
  EXPECT_EQ(w2.getPropertyValue("Label").toStringValue(), "widget 2");
  EXPECT_EQ(c->getProperty(kNs, Widget("w2"), "Size").toString(), "200");

  CIMInstance fresh("Test_Widget");
  fresh.setProperty("Name", CIMValue("w9"));
  fresh.setProperty("Size", CIMValue(uint64_t(9)));
  CIMObjectPath created = c->createInstance(kNs, fresh);
  EXPECT_EQ(created.getKeyValue("Name").toStringValue(), "w9");
  int code = 0;
  // The same key again must fail with ALREADY_EXISTS instead of replacing w9.
  EXPECT_EQ(IdOf([&] { c->createInstance(kNs, fresh); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_ALREADY_EXISTS);

  // Taking the keys from the returned path makes modifyInstance address the w9 just created.
  fresh.setKeys(created.getKeys());
  fresh.setProperty("Label", CIMValue("nine"));
  c->modifyInstance(kNs, fresh);
  EXPECT_EQ(c->getInstance(kNs, Widget("w9")).getPropertyValue("Label").toStringValue(), "nine");

  c->deleteInstance(kNs, Widget("w9"));
  EXPECT_EQ(IdOf([&] { c->getInstance(kNs, Widget("w9")); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_NOT_FOUND);
  EXPECT_EQ(IdOf([&] { c->enumInstances(kNs, "No_Such_Class"); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_INVALID_CLASS);

  CIMClass cls = c->getClass(kNs, "Test_Widget");
  EXPECT_EQ(cls.getKeyNames(), (StringArray{"Name"}));
  EXPECT_TRUE(cls.getMethod("Resize"));
}

TEST_F(Server, QueriesInWql2) {
  auto c = Client();
  EXPECT_EQ(c->execQuery(kNs, "SELECT * FROM Test_Widget", "wql2").numberOfElements(), 3u);
  EXPECT_EQ(Keys(c->execQuery(kNs, "select * from Test_Widget where Size = 200", "wql2"), "Name"),
            (std::set<String>{"w2"}));
  EXPECT_EQ(Keys(c->execQuery(kNs, "SELECT * FROM Test_Widget WHERE Label LIKE 'WIDGET _'", "wql2"), "Name"),
            (std::set<String>{"w1", "w2", "w3"}));
  EXPECT_EQ(c->execQuery(kNs, "SELECT * FROM Test_Widget WHERE Name = 'W1'", "wql2").numberOfElements(), 0u);
  int code = 0;
  EXPECT_EQ(IdOf([&] { c->execQuery(kNs, "SELECT * FROM Test_Widget", "CQL"); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED);
  // A select list other than `*` is refused as an invalid query.
  EXPECT_EQ(IdOf([&] { c->execQuery(kNs, "SELECT Name FROM Test_Widget", "wql2"); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_INVALID_QUERY);
}

TEST_F(Server, Associations) {
  auto c = Client();
  CIMObjectPath w1 = Widget("w1");
  EXPECT_EQ(Keys(c->associators(kNs, w1), "Id"), (std::set<String>{"p1", "p2"}));
  EXPECT_EQ(Keys(c->associators(kNs, w1, "Test_WidgetPart", "Test_Part", "GroupComponent", "PartComponent"), "Id"),
            (std::set<String>{"p1", "p2"}));
  EXPECT_EQ(c->associators(kNs, w1, "", "", "PartComponent").numberOfElements(), 0u);
  EXPECT_EQ(c->associators(kNs, w1, "Other_Assoc").numberOfElements(), 0u);
  CIMObjectPathEnumeration names = c->associatorNames(kNs, w1);
  ASSERT_EQ(names.numberOfElements(), 2u);
  // Associator names come back with their namespace filled in.
  EXPECT_EQ(names[0].getNameSpace(), kNs);
  CIMObjectPath p3("Test_Part", kNs);
  p3.setKeyValue("Id", CIMValue("p3"));
  // The same association followed from the part side leads back to its widget.
  EXPECT_EQ(Keys(c->associators(kNs, p3), "Name"), (std::set<String>{"w2"}));
  CIMInstanceEnumeration refs = c->references(kNs, w1);
  ASSERT_EQ(refs.numberOfElements(), 2u);
  CIMInstance link = refs.nextElement();
  EXPECT_EQ(link.getClassName(), "Test_WidgetPart");
  EXPECT_EQ(link.getPropertyValue("GroupComponent").toCIMObjectPath().getKeyValue("Name").toStringValue(), "w1");
  EXPECT_EQ(c->referenceNames(kNs, w1, "Test_WidgetPart", "GroupComponent").numberOfElements(), 2u);
  EXPECT_EQ(c->referenceNames(kNs, w1, "", "PartComponent").numberOfElements(), 0u);
}

TEST_F(Server, TypedMethodCallsAndThePrincipal) {
  auto c = Client();
  // 4294967297 is 2^32 + 1, too large for 32 bits, so the new size only survives if the 64-bit
  // type is kept end to end.
  CIMParamValueArray in{CIMParamValue("NewSize", CIMValue(uint64_t(4294967297ull)))}, out;
  CIMValue rv = c->invokeMethod(kNs, Widget("w2"), "Resize", in, out);
  EXPECT_EQ(rv.toUInt32(), 0u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].getName(), "OldSize");
  EXPECT_EQ(out[0].getValue().toUInt64(), 200u);
  EXPECT_EQ(c->getInstance(kNs, Widget("w2")).getPropertyValue("Size").toUInt64(), 4294967297ull);
  // An untyped (text) argument takes the declared type.
  CIMParamValueArray text{CIMParamValue("NewSize", CIMValue("5"))}, out2;
  c->invokeMethod(kNs, Widget("w2"), "Resize", text, out2);
  // OldSize returned by the second call is the size set by the first, which proves the first
  // call's value was stored.
  EXPECT_EQ(out2[0].getValue().toUInt64(), 4294967297ull);
  CIMParamValueArray none, out3;
  // WhoAmI answers with the user the server authenticated for this connection.
  EXPECT_EQ(c->invokeMethod(kNs, Widget("w1"), "WhoAmI", none, out3).toStringValue(), "tester");
  int code = 0;
  EXPECT_EQ(IdOf([&] { c->invokeMethod(kNs, Widget("w1"), "NoSuchMethod", none, out3); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_METHOD_NOT_FOUND);
}

TEST_F(Server, EveryValueTypeSurvivesTheRoundTrip) {
  auto c = Client();
  for (const auto& v : testvalues::All()) {
    SCOPED_TRACE(v.name);
    // Echo gets the value twice. Its return value and the second out parameter must both equal the
    // input, in value and in type, so for instance a narrow integer type cannot come back widened.
    CIMParamValueArray in{CIMParamValue("Value", v.value), CIMParamValue("Copy", v.value)}, out;
    CIMValue rv = c->invokeMethod(kNs, Widget("w1"), "Echo", in, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[1].getValue().equal(v.value)) << out[1].getValue().toString();
    EXPECT_EQ(out[1].getValue().getType(), v.value.getType());
    EXPECT_TRUE(rv.equal(v.value)) << rv.toString();
  }
}

TEST_F(Server, EachFailureKindHasItsExceptionId) {
  // Wrong credentials, and none at all.
  EXPECT_EQ(IdOf([&] { Client("tester", "wrong")->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_AUTHENTICATION);
  EXPECT_EQ(IdOf([&] { Client("", "")->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_AUTHENTICATION);
  // A provider's CIM error.
  auto c = Client();
  CIMParamValueArray in{CIMParamValue("Code", CIMValue(uint32_t(CIM_ERR_ACCESS_DENIED)))}, out;
  int code = 0;
  EXPECT_EQ(IdOf([&] { c->invokeMethod(kNs, Widget("w1"), "Fail", in, out); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_ACCESS_DENIED);
  // A certificate from another authority, and one for another host.
  cimomtest::Pki other = cimomtest::MakePki(dir.path(), "other");
  // Trusts only a CA from another PKI, so the server's certificate cannot be verified and the call
  // fails with an SSL error.
  auto untrusted = cimomtest::Client(cimomd->HttpsUrl(), other.ca);
  EXPECT_EQ(IdOf([&] { untrusted->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_SSL);
  auto byName = cimomtest::Client("https://localhost:" + std::to_string(cimomd->HttpsPort()), pki.ca);
  EXPECT_NO_THROW(byName->enumInstanceNames(kNs, "Test_Widget"));  // the certificate names localhost
  // A server that accepts the connection and never answers.
  int silentPort = 0;
  // Accepts connections but never answers; with the receive timeout set below, the call ends in a
  // socket timeout and does not hang.
  int silent = zubtest::ListenLoopback(&silentPort, 4);
  auto quiet = ClientCIMOMHandle::createFromURL("http://127.0.0.1:" + std::to_string(silentPort));
  quiet->getWBEMProtocolHandler()->setReceiveTimeout(1);
  EXPECT_EQ(IdOf([&] { quiet->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_SOCKET_TIMEOUT);
  close(silent);
  // A closed port: the stopped server.
  auto plain = Client("tester", "secret", false);
  // A successful plain HTTP call before the stop, so the failure afterwards comes from the stopped
  // server. `Stop()` returning 0 is expected of a clean stop.
  EXPECT_NO_THROW(plain->enumInstanceNames(kNs, "Test_Widget"));
  EXPECT_EQ(cimomd->Stop(), 0);
  EXPECT_EQ(IdOf([&] { c->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_SOCKET);
}

TEST_F(Server, HostNameThatTheCertificateDoesNotNameIsRefused) {
  // A second server whose certificate names another host.
  zubtest::TempDir d2("cimom2");
  cimomtest::Pki wrong = cimomtest::MakePki(d2.path(), "wrong");
  // Re-issue the server certificate for wrong.example only.
  cimomtest::WriteFile(d2.path() + "/wrong-ext.cnf", "subjectAltName=DNS:wrong.example\n");
  // Signs the second server's certificate request again with its own CA, this time with the
  // extension file. The new certificate names only wrong.example and replaces `wrong.cert`, so the
  // URL used below does not match it even though the CA is trusted.
  ASSERT_EQ(cimomtest::Run({"openssl", "x509", "-req", "-in", d2.path() + "/wrong-server.csr", "-CA", wrong.ca,
                            "-CAkey", d2.path() + "/wrong-ca.key", "-out", wrong.cert, "-days", "2", "-extfile",
                            d2.path() + "/wrong-ext.cnf"},
                           d2.path() + "/openssl.log"),
            0);
  cimomtest::Cimomd second(d2.path(), wrong);
  auto c = cimomtest::Client(second.HttpsUrl(), wrong.ca);
  EXPECT_EQ(IdOf([&] { c->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_SSL);
}

TEST_F(Server, MalformedRequestsGetClearErrorsAndTheServerGoesOn) {
  int port = 0;
  // The ports file holds `https=<n>` then `http=<n>`; `%*d` skips the HTTPS port. If the text does
  // not match, `port` stays 0 and every raw post fails.
  sscanf(cimomtest::ReadFile(dir.path() + "/ports").c_str(), "https=%*d\nhttp=%d", &port);
  // Broken XML and XML that is not a valid CIM message are told apart in the CIMError header.
  EXPECT_NE(RawPost(port, "<CIM><MESSAGE").find("CIMError: request-not-well-formed"), String::npos);
  EXPECT_NE(RawPost(port, "<CIM/>").find("CIMError: request-not-valid"), String::npos);
  // An unknown intrinsic method is a CIM-level error. It comes back as `200 OK` carrying an error
  // code, not as an HTTP error status.
  String unknown = RawPost(port,
                           "<CIM><MESSAGE ID=\"7\"><SIMPLEREQ><IMETHODCALL NAME=\"Frobnicate\"><LOCALNAMESPACEPATH>"
                           "<NAMESPACE NAME=\"root\"/><NAMESPACE NAME=\"cimv2\"/></LOCALNAMESPACEPATH>"
                           "</IMETHODCALL></SIMPLEREQ></MESSAGE></CIM>");
  EXPECT_NE(unknown.find("200 OK"), String::npos);
  EXPECT_NE(unknown.find("CODE=\"7\""), String::npos);
  // The gzip header on an uncompressed body makes the body undecodable, so it counts as not
  // well-formed.
  EXPECT_NE(RawPost(port, "<CIM/>", "Content-Encoding: gzip\r\n").find("request-not-well-formed"), String::npos);

  // Mutations of a valid request: every answer is an HTTP answer.
  Xml::CIMRequest req;
  req.intrinsic = false;
  req.method = "Echo";
  req.nameSpace = kNs;
  req.target = Widget("w1");
  // The seed request carries every test value type, so random damage can land in any kind of value
  // encoding.
  for (const auto& v : testvalues::All()) req.params.push_back(CIMParamValue(v.name, v.value));
  String seed = Xml::EncodeRequest(req);
  ASSERT_NE(RawPost(port, seed, "CIMMethod: Echo\r\n").find("200 OK"), String::npos);
  // A fixed seed makes each of the 150 mutated bodies the same on every run, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 150; ++i) {
    String body = seed;
    for (int k = 0; k < 3; ++k) {
      // Three edits per body, each either overwriting one byte with a random one or deleting up to
      // 39 bytes at a random place.
      size_t pos = rng() % body.size();
      if (rng() % 2) body[pos] = static_cast<char>(rng() % 256);
      else body.erase(pos, rng() % 40);
    }
    String answer = RawPost(port, body);
    ASSERT_EQ(answer.compare(0, 9, "HTTP/1.1 "), 0) << "no answer to:\n" << body;
    // Every mutated body must still get a proper HTTP answer: a CIM answer or a 400, never a
    // dropped connection or an empty reply.
    ASSERT_TRUE(answer.find(" 200 OK") != String::npos || answer.find(" 400 ") != String::npos) << answer;
  }
  // Afterwards the server must still serve, and its log must hold no sanitizer report.
  EXPECT_EQ(Client()->enumInstanceNames(kNs, "Test_Widget").numberOfElements(), 3u);
  EXPECT_EQ(cimomd->Log().find("AddressSanitizer"), String::npos);
}

TEST_F(Server, RequestsFramedTwoWaysAreRefused) {
  int port = 0;
  sscanf(cimomtest::ReadFile(dir.path() + "/ports").c_str(), "https=%*d\nhttp=%d", &port);
  String body = EnumerateRequest("Test_Widget");
  // RawPost adds a Content-Length of the body's own size last.
  struct Case {
    const char* what;
    String headers;
    const char* status;
  } cases[] = {
      {"one length", "", "HTTP/1.1 200"},
      {"the same length twice", "Content-Length: " + std::to_string(body.size()) + "\r\n", "HTTP/1.1 200"},
      {"two lengths", "Content-Length: 5\r\n", "HTTP/1.1 400"},
      {"two lengths, the longer first", "Content-Length: " + std::to_string(body.size() + 1) + "\r\n",
       "HTTP/1.1 400"},
      {"a length and chunks", "Transfer-Encoding: chunked\r\n", "HTTP/1.1 400"},
      {"a length and another coding", "Transfer-Encoding: gzip\r\n", "HTTP/1.1 400"},
  };
  // Only a single Content-Length, or the same value repeated, is accepted. Any disagreement
  // between lengths, or a length combined with Transfer-Encoding, gets a 400.
  for (const auto& c : cases) EXPECT_EQ(RawPost(port, body, c.headers).substr(0, 12), c.status) << c.what;
}

TEST_F(Server, ManyClientsAtOnceWithCompressedBodies) {
  // A failure in any thread, whether a wrong count or any exception, is counted here and checked
  // after all threads are joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      try {
        auto c = Client();
        // Each client turns compression on, and the second argument alternates between threads, so
        // both settings run side by side.
        c->getWBEMProtocolHandler()->setCompression(true, t % 2 == 0);
        for (int i = 0; i < 3; ++i)
          if (c->enumInstances(kNs, "Test_Bulk").numberOfElements() != 1000u) ++failures;
      } catch (const std::exception& e) {
        ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  // Stopping with kept-alive connections open ends promptly and cleanly.
  auto idle = Client();
  idle->enumInstanceNames(kNs, "Test_Widget");
  EXPECT_EQ(cimomd->Stop(), 0);
}

TEST_F(Server, EnumerationsArriveInChunksAndLateErrorsInTheTrailer) {
  int port = cimomd->HttpPort();
  // A whole answer in chunks, decoded as it arrives.
  String answer = RawPost(port, EnumerateRequest("Test_Bulk"));
  ASSERT_NE(answer.find("Transfer-Encoding: chunked"), String::npos);
  String trailer;
  bool complete;
  String body = Dechunk(answer, &trailer, &complete);
  EXPECT_TRUE(complete);
  // A trailer of just "\r\n" means the final chunk carried no trailer fields.
  EXPECT_EQ(trailer, "\r\n");
  EXPECT_EQ(Xml::DecodeResponse(body.data(), body.size()).objects.size(), 1000u);
  for (bool gzip : {false, true}) {
    auto c = Client();
    c->getWBEMProtocolHandler()->setCompression(gzip, false);
    CIMInstanceEnumeration e = c->enumInstances(kNs, "Test_Bulk10000");
    ASSERT_EQ(e.numberOfElements(), 10000u);
    // The last of 10000 instances arrives intact, in both compression modes.
    EXPECT_EQ(e[9999].getPropertyValue("Id").toString(), "bulk-9999");
    // The same connection after an answer that broke off: the next one
    // starts afresh.
    EXPECT_EQ(IdOf([&] { c->enumInstances(kNs, "Test_BulkBroken"); }), CIMEXC_CIM);
    EXPECT_EQ(c->enumInstances(kNs, "Test_Bulk").numberOfElements(), 1000u);
  }

  // The provider fails after the answer has begun: a client that takes
  // trailers gets the error there, any other sees the body cut short.
  answer = RawPost(port, EnumerateRequest("Test_BulkBroken"), "TE: trailers\r\n");
  body = Dechunk(answer, &trailer, &complete);
  EXPECT_TRUE(complete);
  EXPECT_GT(body.size(), 64u * 1024);
  EXPECT_EQ(trailer, "CIMStatusCode: 1\r\nCIMStatusCodeDescription: the bulk store broke\r\n\r\n");
  // Without `TE: trailers` the final chunk never comes, and the client's library reports this as a
  // failed CIM operation.
  answer = RawPost(port, EnumerateRequest("Test_BulkBroken"));
  Dechunk(answer, &trailer, &complete);
  EXPECT_FALSE(complete);
  int code = 0;
  EXPECT_EQ(IdOf([&] { Client()->enumInstances(kNs, "Test_BulkBroken"); }, &code), CIMEXC_CIM);
  EXPECT_EQ(code, CIM_ERR_FAILED);

  // Before the first chunk an error is the whole answer.
  answer = RawPost(port, EnumerateRequest("Test_Nothing"));
  body = Dechunk(answer, &trailer, &complete);
  EXPECT_EQ(Xml::DecodeResponse(body.data(), body.size()).errorCode, CIM_ERR_INVALID_CLASS);
}

TEST_F(Server, UnknownNamespacesAreRefused) {
  auto c = Client();
  CIMParamValueArray none, out;
  // Each call names a namespace that does not exist: an unknown one, one without the root prefix,
  // a near miss with an extra letter, and an empty one. Each must fail with INVALID_NAMESPACE.
  const std::function<void()> calls[] = {
      [&] { c->enumInstanceNames("root/nothing", "Test_Widget"); },
      [&] { c->getInstance("interop", Widget("w1")); },
      [&] { c->getClass("root/nothing", "Test_Widget"); },
      [&] { c->invokeMethod("root/cimv2x", Widget("w1"), "WhoAmI", none, out); },
      [&] { c->enumInstanceNames("", "Test_Widget"); },
  };
  for (const auto& call : calls) {
    int code = 0;
    EXPECT_EQ(IdOf(call, &code), CIMEXC_CIM);
    EXPECT_EQ(code, CIM_ERR_INVALID_NAMESPACE);
  }
  // Namespace names compare without regard to case.
  EXPECT_EQ(c->enumInstanceNames("ROOT/CIMV2", "Test_Widget").numberOfElements(), 3u);
}

TEST_F(Server, UserNamesAreLoggedWithControlCharactersEscaped) {
  // Each user name carries control characters: a CR LF followed by text shaped like a log line, an
  // escape sequence, and a double quote. Each login is refused.
  for (const char* user : {"mallory\r\n2024-01-01 00.00.00.000 cimomd info - forged", "esc\x1b[2Jape", "quote\"d"})
    EXPECT_EQ(IdOf([&] { Client(user, "wrong")->enumInstanceNames(kNs, "Test_Widget"); }), CIMEXC_AUTHENTICATION);
  String log = cimomd->Log();
  // No raw CR or ESC may reach the log, and the forged text must not start a line of its own.
  EXPECT_EQ(log.find("\n2024-01-01"), String::npos) << log;
  EXPECT_EQ(log.find('\r'), String::npos) << log;
  EXPECT_EQ(log.find('\x1b'), String::npos) << log;
  // The name appears quoted, with CR, LF and ESC written as escapes and the inner quote
  // backslash-escaped.
  EXPECT_NE(log.find("credentials of \"mallory\\r\\n2024-01-01 00.00.00.000 cimomd info - forged\" refused"),
            String::npos)
      << log;
  EXPECT_NE(log.find("credentials of \"esc\\x1b[2Jape\" refused"), String::npos) << log;
  EXPECT_NE(log.find("credentials of \"quote\\\"d\" refused"), String::npos) << log;
}
