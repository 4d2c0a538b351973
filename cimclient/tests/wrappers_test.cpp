// The call wrappers against cimomd serving the system's model from the test
// provider (and, where cimomd serves no such operation, against a scripted
// peer): results, failure records, log lines, out-arguments, the connection
// states of failures.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "zubcim/client.h"
#include "zubcim/util.h"
#include "zubcimfake.h"
#include "zubcimtest.h"
#include "zubtest/zubsocket.h"

using namespace CimXml;
using ZubCim::Client;
using ZubCim::ClientRef;
using ZubCim::Util;

namespace {

// The provider's data. The cases below expect two peers, one resource (pool1), one peer matching
// clusterName 'c2', and cluster c1 with the key cn=c1,o=zub.
const char* const kData =
    "cluster c1 cn=c1,o=zub 1 4\n"
    "peer c1 0 0 https://127.0.0.1 admin\n"
    "peer c2 3 0\n"
    "resource pool1 2 1 5\n";

// The default credentials match what cimomd accepts. `ca` stays empty for the plain-HTTP scripted
// peer.
ClientRef MakeClient(const std::string& url, const std::string& user = "tester",
                     const std::string& password = "secret", const std::string& ca = std::string()) {
  ClientAuthCBIFCRef creds(new zubcimtest::FixedCredentials(user, password));
  return ClientRef(Client::Create(url, "root/cimv2", creds, ca));
}

using zubtest::ClosedLoopbackPort;

// The key value embeds the cluster's cn=c1,o=zub from kData, so the test provider finds cluster
// c1.
CIMObjectPath ClusterPath() {
  CIMObjectPath p("Tarvex_FarwatchCluster", "root/cimv2");
  p.setKeyValue("InstanceID", CIMValue("Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1,o=zub"));
  return p;
}

// The key nests the resource under cluster c1. ResourcePath("pool1") gives
// "Tarvex:ZUB:Tarvex_FarwatchClusterResource:cn=pool1,cn=c1,o=zub".
CIMObjectPath ResourcePath(const char* name) {
  CIMObjectPath p("Tarvex_FarwatchClusterResource", "root/cimv2");
  p.setKeyValue("InstanceID", CIMValue(std::string("Tarvex:ZUB:Tarvex_FarwatchClusterResource:cn=") + name +
                                       ",cn=c1,o=zub"));
  return p;
}

// True only for a line that both starts with `text` and was logged at LOG_ERR; matching text at
// any other priority does not count.
bool HasLine(const zubtest::LogCapture& log, const std::string& text) {
  for (const auto& l : log.lines())
    if (l.text.rfind(text, 0) == 0 && l.priority == LOG_ERR) return true;
  return false;
}

// Members start in declaration order. `client` reads `cimom`'s URL and CA, and `scripted` reads
// `peer`'s URL, so each must follow the member it uses.
class Wrappers : public ::testing::Test {
 protected:
  zubcimtest::FarwatchCimom cimom{kData};
  ClientRef client = MakeClient(cimom.HttpsUrl(), "tester", "secret", cimom.Pki().ca);
  // Answers every class and property operation with success, or with the
  // CIM error `refuse` when it is set.
  std::atomic<int> refuse{0};
  // Each reply carries the current `refuse` as its CIM error code, 0 being success. Cases that use
  // `scripted` set it just before their call.
  cimxmltest::FakePeer peer{[this](const cimxmltest::Request& r) {
    return zubcimtest::CimAnswer(r, [this](const Xml::CIMRequest&, Xml::CIMResponse& rsp) {
      rsp.errorCode = refuse.load();
    });
  }};
  ClientRef scripted = MakeClient(peer.url());
};

}  // namespace

// Each wrapper once failing and once succeeding on a client whose record
// holds an earlier failure: a failure gives the exception id, its record and
// two lines with the wrapper's number, and leaves the out-argument alone; a
// success clears the record.
TEST_F(Wrappers, EachSucceedsAndFails) {
  // `line` is the number expected in the wrapper's "Util(<line>.r862): " log prefix. `client`
  // selects either the cimomd client or the scripted one.
  struct Case {
    const char* name;
    int line;
    ClientRef* client;
    std::function<int(const ClientRef&, bool ok)> call;
  };
  // Placed in each out-enumeration beforehand, so a failure that left the argument alone still
  // shows it at index 0.
  CIMInstance sentinel("Sentinel");
  // A success must yield exactly `want` elements. That means the wrapper replaces the sentinel
  // rather than appending: two peers give 2, not 3.
  auto enumCheck = [&](CIMInstanceEnumeration& e, int rc, bool ok, size_t want) {
    if (rc == 0) {
      EXPECT_EQ(e.numberOfElements(), want);
    } else {
      EXPECT_EQ(e[0].getClassName(), "Sentinel");  // untouched
    }
    return rc;
  };
  Case cases[] = {
      {"enumerateInstances", 71, &client, [&](const ClientRef& c, bool ok) {
         CIMInstanceEnumeration e;
         e.addElement(sentinel);
         return enumCheck(e, Util::enumerateInstances(c, ok ? "Tarvex_FarwatchClusterPeer" : "No_Such", e), ok, 2);
       }},
      {"enumerateInstances/flags", 87, &client, [&](const ClientRef& c, bool ok) {
         CIMInstanceEnumeration e;
         e.addElement(sentinel);
         // With a one-name property list, each returned instance carries only that property.
         StringArray props{"zubPeerClusterName"};
         int rc = Util::enumerateInstances(c, ok ? "Tarvex_FarwatchClusterPeer" : "No_Such", true, false, false,
                                           false, &props, e);
         if (rc == 0) {
           EXPECT_EQ(e[0].getProperties().size(), 1u);
         }
         return enumCheck(e, rc, ok, 2);
       }},
      {"enumerateInstanceNames", 96, &client, [&](const ClientRef& c, bool ok) {
         CIMObjectPathEnumeration e;
         e.addElement(CIMObjectPath("Sentinel"));
         int rc = Util::enumerateInstanceNames(c, ok ? "Tarvex_FarwatchClusterResource" : "No_Such", e);
         // Exactly one element either way: the single resource name on success, or the untouched
         // sentinel on failure.
         EXPECT_EQ(e.numberOfElements(), 1u);
         EXPECT_EQ(e[0].getClassName(), rc == 0 ? "Tarvex_FarwatchClusterResource" : "Sentinel");
         return rc;
       }},
      {"execQuery", 105, &client, [&](const ClientRef& c, bool ok) {
         CIMInstanceEnumeration e;
         e.addElement(sentinel);
         // "SELECT FROM" cannot parse. The valid query matches only the peer of cluster c2, hence
         // want = 1.
         int rc = Util::execQuery(c, ok ? "SELECT * FROM Tarvex_FarwatchClusterPeer WHERE zubPeerClusterName = 'c2'"
                                        : "SELECT FROM", e);
         return enumCheck(e, rc, ok, 1);
       }},
      {"invokeMethod", 120, &client, [&](const ClientRef& c, bool ok) {
         // `out` and `rv` are pre-filled. Success must give a UINT32 return value and an empty
         // `out`, while failure keeps the single sentinel parameter and the string.
         CIMParamValueArray in, out{CIMParamValue("sentinel", CIMValue("x"))};
         CIMValue rv(std::string("sentinel"));
         int rc = Util::invokeMethod(c, ok ? ResourcePath("pool1") : CIMObjectPath("No_Such"), "zubOffline", in, out, rv);
         EXPECT_EQ(rv.getType(), rc == 0 ? UINT32 : STRING);
         EXPECT_EQ(out.size(), rc == 0 ? 0u : 1u);
         return rc;
       }},
      {"modifyClass", 130, &scripted, [&](const ClientRef& c, bool ok) {
         refuse = ok ? 0 : CIM_ERR_NOT_SUPPORTED;
         return Util::modifyClass(c, CIMClass("X"));
       }},
      {"createClass", 140, &scripted, [&](const ClientRef& c, bool ok) {
         refuse = ok ? 0 : CIM_ERR_ALREADY_EXISTS;
         return Util::createClass(c, CIMClass("X"));
       }},
      {"deleteClass", 150, &scripted, [&](const ClientRef& c, bool ok) {
         refuse = ok ? 0 : CIM_ERR_NOT_FOUND;
         return Util::deleteClass(c, "X");
       }},
      {"modifyInstance", 160, &scripted, [&](const ClientRef& c, bool ok) {
         refuse = ok ? 0 : CIM_ERR_FAILED;
         CIMInstance i("X");
         i.setProperty("k", CIMValue("v"));
         // modifyInstance forms the path from the class name and keys, so the key must be set as
         // well as the property.
         i.setKeys({CIMProperty("k", CIMValue("v"))});
         return Util::modifyInstance(c, i);
       }},
      {"createInstance", 175, &client, [&](const ClientRef& c, bool ok) {
         CIMInstance i("Tarvex_Qor_AdminSession");
         // The admin session accepts "/admin/f", whose file exists from the write before the loop,
         // and refuses "/etc/passwd".
         i.setProperty("filename", CIMValue(std::string(ok ? "/admin/f" : "/etc/passwd")));
         CIMObjectPath path("Sentinel");
         int rc = Util::createInstance(c, i, &path);
         EXPECT_EQ(path.getClassName(), rc == 0 ? "Tarvex_Qor_AdminSession" : "Sentinel");
         if (rc == 0) {
           EXPECT_FALSE(path.getKeyValue("ID").isNull());
           // Deletes the session just made, then checks that a null path pointer is also accepted
           // on success.
           EXPECT_EQ(Util::deleteInstance(c, path), 0);
           EXPECT_EQ(Util::createInstance(c, i, nullptr), 0);  // no path wanted
         }
         return rc;
       }},
      {"deleteInstance", 185, &client, [&](const ClientRef& c, bool ok) {
         CIMInstance i("Tarvex_Qor_AdminSession");
         i.setProperty("filename", CIMValue(std::string("/admin/f")));
         CIMObjectPath path;
         EXPECT_EQ(Util::createInstance(c, i, &path), 0);
         // On the failing pass the session is deleted first, so the returned second delete hits a
         // missing instance.
         if (!ok) {
           EXPECT_EQ(Util::deleteInstance(c, path), 0);
         }
         return Util::deleteInstance(c, path);  // the second delete finds nothing
       }},
      {"setProperty", 197, &scripted, [&](const ClientRef& c, bool ok) {
         refuse = ok ? 0 : CIM_ERR_NO_SUCH_PROPERTY;
         return Util::setProperty(c, ClusterPath(), "zubFlags", CIMValue(uint32_t(3)));
       }},
      {"getProperty", 209, &client, [&](const ClientRef& c, bool ok) {
         CIMValue v(std::string("sentinel"));
         int rc = Util::getProperty(c, ClusterPath(), ok ? "zubClusterName" : "noSuchProperty", v);
         EXPECT_EQ(v.toString(), rc == 0 ? "c1" : "sentinel");
         return rc;
       }},
      {"associators", 224, &client, [&](const ClientRef& c, bool ok) {
         CIMInstance cluster("Tarvex_FarwatchCluster");
         // Giving the instance ClusterPath's keys lets associators reach cluster c1's two peers
         // through the peer association class.
         cluster.setKeys(ClusterPath().getKeys());
         CIMInstanceEnumeration e;
         e.addElement(sentinel);
         int rc = Util::associators(c, ok ? cluster : CIMInstance("No_Such"), e, "Tarvex_FarwatchClusterPeer",
                                    "Tarvex_FarwatchClusterPeerAssn");
         return enumCheck(e, rc, ok, 2);
       }},
  };
  // Written before the loop because both session cases open "/admin/f" on the peer.
  cimomtest::WriteFile(cimom.AdminRoot() + "/f", "x");
  // Each case first fails and then succeeds on the same client. The success must therefore clear
  // the failure record left by the call just before it.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientRef& cl = *c.client;
    zubtest::LogCapture log;
    int rc = c.call(cl, false);
    EXPECT_NE(rc, 0);
    // The returned code equals the recorded exception id, and every failure in this table is a CIM
    // error.
    EXPECT_EQ(rc, cl->exceptionId());
    EXPECT_EQ(rc, CIMEXC_CIM);
    EXPECT_NE(cl->errorCode(), 0);
    EXPECT_FALSE(cl->lastError().empty());
    std::string n = "Util(" + std::to_string(c.line) + ".r862): ";
    EXPECT_TRUE(HasLine(log, n + "Caught an exception: CimXml::CIMException(what="));
    EXPECT_TRUE(HasLine(log, n + "Client connection=" + cl->url()));
    log.Clear();
    // Success leaves exceptionId and errorCode at 0 and lastError empty, and logs nothing.
    EXPECT_EQ(c.call(cl, true), 0);
    EXPECT_EQ(cl->exceptionId(), 0);
    EXPECT_EQ(cl->errorCode(), 0);
    EXPECT_EQ(cl->lastError(), "");
    EXPECT_TRUE(log.lines().empty());
  }
}

// An exception the wrappers do not know is a failure too (-1), never a
// success with the out-argument unfilled.
TEST(WrappersAlone, UnknownExceptionIsRecordedAsFailure) {
  // Throws an int, which is not a CimXml exception. This is reached because the peer's 401 makes
  // the client ask for credentials.
  struct Throwing : ClientAuthCBIFC {
    bool getCredentials(const std::string&, std::string&, std::string&, const std::string&) override { throw 42; }
  };
  cimxmltest::FakePeer peer([](const cimxmltest::Request&) {
    return cimxmltest::HttpReply(401, "", "WWW-Authenticate: Basic realm=\"cimom\"\r\n");
  });
  ClientRef c(Client::Create(peer.url(), "root/cimv2", ClientAuthCBIFCRef(new Throwing)));
  zubtest::LogCapture log;
  CIMInstanceEnumeration e;
  // The unknown exception gives -1 as the result, the exception id and the error code. Its log
  // line has no exception type, just "Caught an exception.".
  EXPECT_EQ(Util::enumerateInstances(c, "Tarvex_FarwatchCluster", e), -1);
  EXPECT_EQ(c->exceptionId(), -1);
  EXPECT_EQ(c->errorCode(), -1);
  EXPECT_FALSE(c->lastError().empty());
  EXPECT_TRUE(HasLine(log, "Util(71.r862): Caught an exception."));
  EXPECT_TRUE(HasLine(log, "Util(71.r862): Client connection=" + peer.url()));
}

// The query language on the wire is "wql2", whatever the query.
TEST(WrappersAlone, QueriesGoAsWql2) {
  // Answers every request with an empty success, so each query returns normally.
  cimxmltest::FakePeer peer([](const cimxmltest::Request& r) { return zubcimtest::CimAnswer(r); });
  ClientRef c = MakeClient(peer.url());
  CIMInstanceEnumeration e;
  for (const char* q : {"SELECT * FROM Tarvex_FarwatchCluster", "select Caption from X where a = 'b'"})
    EXPECT_EQ(Util::execQuery(c, q, e), 0);
  auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    // Checks the raw body because the decoded request does not expose the query language parameter
    // checked here.
    EXPECT_NE(r.body.find("<IPARAMVALUE NAME=\"QueryLanguage\"><VALUE>wql2</VALUE></IPARAMVALUE>"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(zubcimtest::Decoded(r).method, "ExecQuery");
  }
}

// validate() of a new client, and the connection state of its failure.
TEST(Validate, FailuresGiveTheirStates) {
  zubcimtest::FarwatchCimom cimom(kData);
  // A second authority that did not sign cimomd's certificate, so verification fails with an SSL
  // error.
  cimomtest::Pki other = cimomtest::MakePki(cimom.Dir(), "other");
  struct Case {
    const char* name;
    std::string url, password, ca, data;
    int id;
    _EZUBCONNSTATE state;
    const char* logged;
  } cases[] = {
      {"works", cimom.HttpsUrl(), "secret", cimom.Pki().ca, kData, 0, CONN_OK, nullptr},
      {"closed port", "https://127.0.0.1:" + std::to_string(ClosedLoopbackPort()), "secret", cimom.Pki().ca, kData,
       CIMEXC_SOCKET, CONN_CANNOT_CONNECT, "CimXml::SocketException(what="},
      {"password refused", cimom.HttpsUrl(), "wrong", cimom.Pki().ca, kData, CIMEXC_AUTHENTICATION,
       CONN_INVALID_CREDENTIALS, "CimXml::AuthenticationException(what="},
      {"access denied", cimom.HttpsUrl(), "secret", cimom.Pki().ca,
       std::string(kData) + "fail Tarvex_FarwatchCluster 2\n", CIMEXC_CIM, CONN_NOT_AUTHORIZED,
       "CimXml::CIMException(what="},
      {"other CIM error", cimom.HttpsUrl(), "secret", cimom.Pki().ca,
       std::string(kData) + "fail Tarvex_FarwatchCluster 1\n", CIMEXC_CIM, CONN_UNKNOWN, "CimXml::CIMException(what="},
      {"certificate of another authority", cimom.HttpsUrl(), "secret", other.ca, kData, CIMEXC_SSL, CONN_UNKNOWN,
       "CimXml::SSLException(what="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites the provider's data, which clears the fail line of an earlier case.
    cimom.SetData(c.data);
    ClientRef client = MakeClient(c.url, "tester", c.password, c.ca);
    ASSERT_TRUE(client);
    // Bounds the connection attempt to 5 s, so the closed-port case cannot block the test long.
    client->setConnectTimeout(5);
    zubtest::LogCapture log;
    // validate() returns 1 on success and 0 on failure.
    EXPECT_EQ(client->validate(), c.id == 0 ? 1 : 0);
    EXPECT_EQ(client->exceptionId(), c.id);
    // For exception id 0 the translation gives CONN_UNKNOWN, so the "works" case's CONN_OK is
    // never compared.
    EXPECT_EQ(Client::TranslateExceptionToConnState(client->exceptionId(), client->errorCode()),
              c.id == 0 ? CONN_UNKNOWN : c.state);
    if (c.logged) {
      EXPECT_TRUE(HasLine(log, std::string("Client(102.r862): Caught an exception: ") + c.logged));
      // A failing validate writes exactly one line, the Client's catch line.
      EXPECT_EQ(log.lines().size(), 1u);
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
  }
}

// Two threads calling on one client: each result belongs to its own call.
TEST(WrappersAlone, ThreadsSeeTheirOwnResults) {
  zubcimtest::FarwatchCimom cimom(kData);
  ClientRef c = MakeClient(cimom.HttpsUrl(), "tester", "secret", cimom.Pki().ca);
  std::atomic<int> wrong{0};
  // `rc == 0` must match `ok` on every call. Any mismatch means a result or record crossed over
  // from the other thread's calls.
  auto run = [&](const char* cls, bool ok) {
    for (int i = 0; i < 40; ++i) {
      CIMInstanceEnumeration e;
      int rc = Util::enumerateInstances(c, cls, e);
      if ((rc == 0) != ok) ++wrong;
    }
  };
  // Both threads share one client: one enumerates a real class and must always succeed, the other
  // a missing class and must always fail, 40 times each.
  std::thread a(run, "Tarvex_FarwatchClusterPeer", true), b(run, "No_Such", false);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}
