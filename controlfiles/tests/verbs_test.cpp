// The configuration and management verbs over a fake engine: each verb's
// reply byte for byte, its limits and codes, and the request path's own
// failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakeengine.h"
#include "manage_verbs.h"
#include "zub/zubtrace.h"
#include "zub/zubvfs.h"
#include "zubtest/zubtest.h"

namespace {

using vfstest::CFakeEngine;

// The IPC status and reply text of one request.
struct XAnswer {
  uint32_t status;
  std::string text;
};

// Sends one request the way the IPC shim does: parameter and body lengths both count their
// terminating NUL, so "Config" gives 7. The reply length must count its NUL as well. The reply
// buffer is freed here, so the answer keeps only a copy.
XAnswer Ask(const char* param, const std::string& request) {
  std::string data = request;
  XVFSREQUEST q = {static_cast<uint32_t>(strlen(param) + 1), static_cast<uint32_t>(data.size() + 1),
                   const_cast<char*>(param), &data[0]};
  XVFSRESPONSE r = {};
  XAnswer answer;
  answer.status = ZUBVFS_ServiceIpc(&q, &r);
  // With no reply text, answer.text stays empty; the request-path cases check only the status.
  if (r.pszText) {
    EXPECT_EQ(r.dwLength, strlen(r.pszText) + 1);
    answer.text = r.pszText;
  }
  free(r.pszText);
  return answer;
}

// Description texts the reply carries for each result code. An unlisted code maps to "?", so a
// case expecting such a code would fail the byte comparison.
std::string Description(int code) {
  switch (code) {
    case 0: return "Success";
    case 1000: return "Unknown error";
    case 1001: return "Received XML is invalid";
    case 1003: return "The referenced object is not a valid VEK/ZUB object";
    case 1006: return "An invalid parameter was passed to the ZUB API";
    case 1014: return "Invalid credentials";
    case 1008: return "Attempt to communicate with the ZUB VFS system failed";
  }
  return "?";
}

// The whole reply for one verb: group and verb elements around the payload and the result, each
// tag on its own line. For example, zubConfig, resetResources, an empty payload and code 0 give a
// result element with value 0 and the description Success.
std::string Reply(const std::string& group, const std::string& verb, const std::string& payload, int code) {
  return "<zubReply>\n<" + group + ">\n<" + verb + ">\n" + payload + "<result value=\"" + std::to_string(code) +
         "\">\n<description>" + Description(code) + "</description>\n</result>\n</" + verb + ">\n</" + group +
         ">\n</zubReply>\n";
}

// The load script as getResourceInfo writes it: key in four eight-digit hex fields, credentials
// masked, the script's "]]>" split over two CDATA sections, and the parameter pair under params.
// Sent back unchanged, it keeps the stored credentials.
const char kPexa[] =
    "<pexa>\n<name>load</name>\n<key>00000005:00000006:00000007:00000008</key>\n<order>1</order>\n<flags>0</flags>\n"
    "<scheme>https</scheme>\n<cimom>san</cimom>\n<port>5989</port>\n<namespace>root/cimv2</namespace>\n"
    "<principle>admin</principle>\n<credentials>********</credentials>\n"
    "<script><![CDATA[echo ]]]]><![CDATA[> done]]></script>\n"
    "<params>\n<param>\n<name>volume</name>\n<value>V1</value>\n</param>\n</params>\n</pexa>\n";

// Changes the first key field from 5 to 9; 13 is the length of "<key>00000005". With another key,
// the masked credentials match no stored script, so setResourceInfo fails with 1014.
std::string OtherKey(std::string pexa) {
  return pexa.replace(pexa.find("<key>00000005"), 13, "<key>00000009");
}

// A node and resource listing of the cluster services, stored for both c1 and c2. BROKEN has no
// state or incarnation, and LOCAL has spaces around its type; the getResourceStatus cases expect
// BROKEN to be left out.
const char kManageReply[] =
    "<vekReply><clusterManage><listClusterNodes><epoch>3</epoch><masterNode>n1</masterNode><nodeInfo><name>n1</name>"
    "<number>0</number><state>member</state></nodeInfo></listClusterNodes>\n<listClusterResources>\n"
    "<resourceInfo><name>WEB1</name><resourceType><resource/></resourceType><state>running</state>"
    "<location>n1</location><incarnation>4</incarnation><revision>2</revision><upSince>2026-12-13 10:00:00</upSince>"
    "</resourceInfo>\n<resourceInfo><name>POOL1</name><resourceType><pool/></resourceType><state>offline</state>"
    "<incarnation>1</incarnation></resourceInfo>\n<resourceInfo><name>BROKEN</name><resourceType><resource/>"
    "</resourceType></resourceInfo>\n<resourceInfo><name>LOCAL</name><resourceType> <resource/> </resourceType>"
    "<state>running</state><incarnation>9</incarnation></resourceInfo>\n</listClusterResources></clusterManage>"
    "</vekReply>";

// Remote file paths as RemoteRequest receives them; the fake's files map is keyed by cluster, '|'
// and one of these paths.
const char kConfigFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterConfig.cmd";
const char kManageFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterManage.cmd";
const char kReportFile[] = "_ADMIN:\\Tarvex\\Cluster\\ClusterReport.cmd";

// One statusInfo entry. An empty state, location, revision or upSince becomes an empty element,
// and each available peer gets its own line.
std::string Status(const char* name, const char* type, const char* state, const char* location,
                   const char* incarnation, const char* revision, const char* upSince,
                   const std::vector<std::string>& peers) {
  std::string s = std::string("<statusInfo>\n<name>") + name + "</name>\n<resourceType>" + type +
                  "</resourceType>\n" + (*state ? std::string("<state>") + state + "</state>\n" : "<state/>\n") +
                  (*location ? std::string("<location>") + location + "</location>\n" : "<location/>\n") +
                  "<incarnation>" + incarnation + "</incarnation>\n" +
                  (*revision ? std::string("<revision>") + revision + "</revision>\n" : "<revision/>\n") +
                  (*upSince ? std::string("<upSince>") + upSince + "</upSince>\n" : "<upSince/>\n") +
                  "<availablePeers>\n";
  for (const std::string& p : peers) s += "<peer>" + p + "</peer>\n";
  return s + "</availablePeers>\n</statusInfo>\n";
}

class ControlFileVerbs : public ::testing::Test {
 protected:
  // WEB1 is enabled on c1 and c2 and has a load script; POOL1 is enabled, only on c2, and
  // secondary. The two connections have states 2 and 7, and own status {0, 2}; these feed the
  // connection and status verbs.
  void SetUp() override {
    engine.resources = {{"WEB1", true, {"c1", "c2"}, "c1", false, true}, {"POOL1", true, {"c2"}, "c2", true, false}};
    engine.connections = {{"c2", "zubadmin", "https://127.0.2.1:5989", 2}, {"c3", "", "h", 7}};
    engine.ownStatus = {0, 2};
    engine.files[std::string("(null)|") + kConfigFile] =
        "<vekReply>\n<clusterConfig>\n<listClusterResources>\n<resourceInfo>\n<name>POOL1</name>\n"
        "<resourceType> <pool/> </resourceType>\n<poolName>POOL1</poolName>\n</resourceInfo>\n<resourceInfo>\n"
        "<name>A&amp;B</name>\n<resourceType><resource/></resourceType>\n<ipAddress>10.0.0.1</ipAddress>\n"
        "</resourceInfo>\n</listClusterResources>\n</clusterConfig>\n</vekReply>\n";
    engine.files[std::string("c2|") + kManageFile] = kManageReply;
    engine.files[std::string("c1|") + kManageFile] = kManageReply;
    // The text after the root element does not appear in the remoteRequest reply, which ends
    // embeddedReply with a newline and carriage return.
    engine.files[std::string("c2|") + kReportFile] = "<vekReply><x/></vekReply>\ntrailing";
    engine.files[std::string("(null)|") + kReportFile] =
        "<vekReply><clusterReport><getClusterReport><clusterState><epoch>3</epoch><masterNode>n1</masterNode>"
        "<nodeInfo><name>n1</name></nodeInfo><nodeInfo><name>n2</name></nodeInfo><resourceInfo><name>WEB1</name>"
        "<incarnation>4</incarnation><resourceType><resource/></resourceType></resourceInfo><resourceInfo>"
        "<name>LOCAL</name><resourceType><resource/></resourceType><state>running</state><location>n2</location>"
        "</resourceInfo></clusterState><clusterConfig><name>c1</name></clusterConfig></getClusterReport>"
        "</clusterReport></vekReply>";
  }
  CFakeEngine engine;
};

// One verb case. It holds the parameter that picks the handler, the group element, the verb
// element sent, the verb name the reply must use, the payload and result code, and the engine
// calls expected. A single "*" skips the call check.
struct XCase {
  const char* param;
  const char* group;
  std::string request;  // the verb element
  std::string verb;
  std::string payload;
  int code;
  std::vector<std::string> calls;  // changing calls and requests the engine saw
};

TEST_F(ControlFileVerbs, EachVerbRepliesByteForByte) {
  // One character over kNameMax (128), for the length-limit cases.
  const std::string name129(129, 'n');
  // Limits shown here: a 64-character resource name is refused with 1006, while 63 characters
  // reach the engine and come back 1003. Names of 129 characters give 1006 except in
  // clearConnections, which passes the name on. A 70-character verb name is cut to 64 in the
  // reply.
  const XCase cases[] = {
      {"Config", "zubConfig", "<getClusterInfo/>", "getClusterInfo",
       "<name>c1</name>\n<enabled/>\n<peers>\n<peer>\n<cluster>c1</cluster>\n</peer>\n<peer>\n<cluster>c2</cluster>\n"
       "</peer>\n</peers>\n<xforms>\n<xform>\n<search regex=\"true\">a&lt;b</search>\n<replace>x</replace>\n"
       "<description>d</description>\n<key>00000001:00000002:00000003:00000004</key>\n</xform>\n</xforms>\n"
       "<affSettings enabled=\"false\">\n</affSettings>\n",
       0, {}},
      {"Config", "zubConfig", "<getPeerData/>", "getPeerData",
       "<peers>\n<peer>\n<cluster>c1</cluster>\n<address>https://127.0.1.1:5989</address>\n</peer>\n<peer>\n"
       "<cluster>c2</cluster>\n<address>https://127.0.2.1:5989</address>\n</peer>\n</peers>\n",
       0, {}},
      {"Config", "zubConfig", "<getResourceInfo><name>WEB1</name></getResourceInfo>", "getResourceInfo",
       "<name>WEB1</name>\n<enabled/>\n<peers>\n<peer>\n<cluster>c1</cluster>\n</peer>\n<peer>\n<cluster>c2</cluster>\n"
       "</peer>\n</peers>\n<loadSettings>\n" + std::string(kPexa) + "</loadSettings>\n",
       0, {}},
      {"Config", "zubConfig", "<getResourceInfo><name>" + std::string(64, 'r') + "</name></getResourceInfo>",
       "getResourceInfo", "", 1006, {}},
      {"Config", "zubConfig", "<getResourceInfo><name>" + std::string(63, 'r') + "</name></getResourceInfo>",
       "getResourceInfo", "", 1003, {}},
      {"Config", "zubConfig", "<getResourceInfo/>", "getResourceInfo", "", 1001, {}},
      {"Config", "zubConfig",
       "<setResourceInfo><name>WEB1</name><enabled/><peers><peer><cluster>A</cluster></peer><peer><cluster>B"
       "</cluster></peer><peer><cluster>C</cluster></peer></peers><xforms><xform><search regex=\"false\">X</search>"
       "<replace>r</replace><description/></xform><xform><search regex=\"false\">Y</search><replace>r</replace>"
       "<description/></xform></xforms></setResourceInfo>",
       "setResourceInfo", "", 0, {"SetResourceInfo WEB1 flags=1 peers=A:0,B:1,C:2, xforms=Y,X, load="}},
      // Credentials shown masked and written back stay what was stored.
      {"Config", "zubConfig",
       "<setResourceInfo><name>WEB1</name><loadSettings>" + std::string(kPexa) + "</loadSettings></setResourceInfo>",
       "setResourceInfo", "", 0, {"SetResourceInfo WEB1 flags=0 peers= xforms= load=load:c2VjcmV0,"}},
      {"Config", "zubConfig",
       "<setResourceInfo><name>WEB1</name><loadSettings>" + OtherKey(kPexa) + "</loadSettings></setResourceInfo>",
       "setResourceInfo", "", 1014, {}},
      {"Config", "zubConfig", "<setResourceInfo><name type=\"virtualServer\">POOL1_SERVER</name></setResourceInfo>",
       "setResourceInfo", "", 0, {"SetResourceInfo POOL1 flags=0 peers= xforms= load="}},
      {"Config", "zubConfig", "<setResourceInfo><name type=\"virtualServer\">NONE_SERVER</name></setResourceInfo>",
       "setResourceInfo", "", 1003, {}},
      {"Config", "zubConfig", "<setResourceInfo><name>" + name129 + "</name></setResourceInfo>", "setResourceInfo",
       "", 1006, {}},
      {"Config", "zubConfig", "<setResourceInfo><name/></setResourceInfo>", "setResourceInfo", "", 1001, {}},
      {"Config", "zubConfig",
       "<setCredentials><cluster>c2</cluster><blob>7573657200707700</blob><clearText/></setCredentials>",
       "setCredentials", "", 0, {"SetCredentials c2 7573657200707700 0"}},
      {"Config", "zubConfig", "<setCredentials><cluster>c2</cluster><blob>0a0b</blob></setCredentials>",
       "setCredentials", "", 0, {"SetCredentials c2 0a0b 1"}},
      {"Config", "zubConfig", "<setCredentials><cluster>" + name129 + "</cluster><blob>00</blob></setCredentials>",
       "setCredentials", "", 1006, {}},
      {"Config", "zubConfig", "<setCredentials><cluster>c2</cluster></setCredentials>", "setCredentials", "", 1001,
       {}},
      {"Config", "zubConfig", "<listClusterResources/>", "listClusterResources",
       "<resourceInfo>\n<name>POOL1</name>\n<resourceType><zubPool/></resourceType>\n<poolName>POOL1</poolName>\n"
       "</resourceInfo>\n<resourceInfo>\n<name>A&amp;B</name>\n<resourceType><resource/></resourceType>\n"
       "<ipAddress>10.0.0.1</ipAddress>\n</resourceInfo>\n",
       0,
       {std::string("RemoteRequest (null) ") + kConfigFile +
        " vekReply <virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterConfig>"
        "<listClusterResources/></clusterConfig></vekRequest>"}},
      {"Config", "zubConfig", "<noSuchVerb/>", "noSuchVerb", "", 1001, {}},
      {"Config", "zubConfig", "<" + std::string(70, 'v') + "/>", std::string(64, 'v'), "", 1001, {}},
      // Names that are not XML names are written with '_' in their place.
      {"Config", "zubConfig", "<1abc/>", "_1abc", "", 1001, {}},
      {"Manage", "zubManage", "<a&b/>", "a_b", "", 1001, {}},
      {"Manage", "zubManage", "<migrate><name>WEB1</name><targetCluster>c2</targetCluster></migrate>", "migrate", "",
       0, {"Migrate WEB1||c2|"}},
      {"Manage", "zubManage", "<migrate><name>WEB1</name><targetNode>" + name129 + "</targetNode></migrate>",
       "migrate", "", 1006, {}},
      {"Manage", "zubManage", "<migrate><targetCluster>c2</targetCluster></migrate>", "migrate", "", 1001, {}},
      {"Manage", "zubManage", "<refresh><resource/></refresh>", "refresh", "", 0, {"Refresh 0 0 * 0"}},
      {"Manage", "zubManage", "<refresh><cluster><revision>7</revision></cluster></refresh>", "refresh", "", 0,
       {"Refresh 1 7 (null) 0"}},
      {"Manage", "zubManage", "<refresh><resource><name>WEB1</name><revision>3</revision></resource></refresh>",
       "refresh", "", 0, {"Refresh 0 0 WEB1 3"}},
      {"Manage", "zubManage", "<resetResources/>", "resetResources", "", 0, {"Reset"}},
      {"Manage", "zubManage", "<clearConnections><cluster>" + name129 + "</cluster></clearConnections>",
       "clearConnections", "", 0, {"Clear " + name129}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster>c2</cluster><file>ClusterReport.cmd</file><embeddedRequest><vekRequest>"
       "<clusterReport><getClusterReport/></clusterReport></vekRequest></embeddedRequest></remoteRequest>",
       "remoteRequest", "<embeddedReply>\n<vekReply><x/></vekReply>\n\r</embeddedReply>\n", 0,
       {std::string("RemoteRequest c2 ") + kReportFile +
        " vekReply <vekRequest><clusterReport><getClusterReport/></clusterReport></vekRequest>"}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster>c9</cluster><embeddedRequest>&lt;a/&gt;</embeddedRequest><tag>a</tag>"
       "</remoteRequest>",
       "remoteRequest", "", 1008, {std::string("RemoteRequest c9 ") + kManageFile + " a <a/>"}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster>c2</cluster><file>../../etc/passwd</file><embeddedRequest>x</embeddedRequest>"
       "</remoteRequest>",
       "remoteRequest", "", 1006, {}},
      {"Manage", "zubManage", "<remoteRequest><cluster>c2</cluster></remoteRequest>", "remoteRequest", "", 1001, {}},
      // This node's own command files: refused, never relayed into (a
      // peer's are relayed).
      {"Manage", "zubManage",
       "<remoteRequest><cluster>C1</cluster><file>ZUB_Manage.cmd</file><embeddedRequest>x</embeddedRequest>"
       "</remoteRequest>",
       "remoteRequest", "", 1006, {}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster>.</cluster><file>/_admin/Tarvex/Cluster/zub_config.CMD</file><embeddedRequest>x"
       "</embeddedRequest></remoteRequest>",
       "remoteRequest", "", 1006, {}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster></cluster><file>_ADMIN:\\Tarvex\\Cluster\\ZUB_Config.cmd</file><embeddedRequest>x"
       "</embeddedRequest></remoteRequest>",
       "remoteRequest", "", 1006, {}},
      {"Manage", "zubManage",
       "<remoteRequest><cluster>c2</cluster><file>ZUB_Manage.cmd</file><embeddedRequest>x</embeddedRequest>"
       "</remoteRequest>",
       "remoteRequest", "", 1008, {"RemoteRequest c2 _ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd vekReply x"}},
      {"Manage", "zubManage", "<getConnections><cluster>c2</cluster></getConnections>", "getConnections",
       "<connections>\n<connection>\n<cluster>c2</cluster>\n<username>zubadmin</username>\n"
       "<address>https://127.0.2.1:5989</address>\n<status>invalidCredentials</status>\n</connection>\n"
       "<connection>\n<cluster>c3</cluster>\n<username/>\n<address>h</address>\n<status>cannotConnect</status>\n"
       "</connection>\n</connections>\n",
       0, {"GetClusterConnections c2"}},
      {"Manage", "zubManage", "<getConnections><cluster>" + name129 + "</cluster></getConnections>",
       "getConnections", "", 1006, {}},
      {"Manage", "zubManage", "<getConnectionSummary/>", "getConnectionSummary",
       "<connections>\n<connection>\n<cluster>c1</cluster>\n<status>faulty</status>\n</connection>\n<connection>\n"
       "<cluster>c2</cluster>\n<status>unknown</status>\n</connection>\n</connections>\n",
       0, {}},
      {"Manage", "zubManage", "<getClusterStatus><cluster>c2</cluster></getClusterStatus>", "getClusterStatus",
       "<name>c2</name>\n<status>invalidCredentials</status>\n<epoch>3</epoch>\n<masterNode>n1</masterNode>\n"
       "<nodeInfo>\n<name>n1</name>\n<state>member</state>\n</nodeInfo>\n",
       0,
       {std::string("RemoteRequest c2 ") + kManageFile +
        " vekReply <virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterManage>"
        "<listClusterNodes/></clusterManage></vekRequest>"}},
      {"Manage", "zubManage", "<getResourceStatus><cluster>c2</cluster></getResourceStatus>", "getResourceStatus",
       Status("WEB1", "<zubResource/>", "running", "n1", "4", "2", "2026-12-13 10:00:00", {"c1", "c2"}) +
           Status("POOL1", "<zubPool/>", "Secondary", "c2", "1", "", "", {"c2"}) +
           Status("LOCAL", "<resource/>", "running", "", "9", "", "", {}),
       0,
       {std::string("RemoteRequest c2 ") + kManageFile +
        " vekReply <virtualIO><datastream name=\"command\"/></virtualIO><vekRequest><clusterManage>"
        "<listClusterResources/></clusterManage></vekRequest>"}},
      {"Manage", "zubManage", "<getResourceStatus filter=\"l\"><cluster>c1</cluster></getResourceStatus>",
       "getResourceStatus",
       Status("WEB1", "<zubResource/>", "running", "n1", "4", "2", "2026-12-13 10:00:00", {"c1", "c2"}) +
           Status("LOCAL", "<resource/>", "running", "", "9", "", "", {}),
       0, {"*"}},
      {"Manage", "zubManage", "<getResourceStatus filter=\"zub\"><cluster>c1</cluster></getResourceStatus>",
       "getResourceStatus",
       Status("WEB1", "<zubResource/>", "running", "n1", "4", "2", "2026-12-13 10:00:00", {"c1", "c2"}) +
           Status("POOL1", "<zubPool/>", "Secondary", "c2", "1", "", "", {"c2"}),
       0, {"*"}},
      {"Manage", "zubManage", "<getResourceStatus filter=\"x\"><cluster>c1</cluster></getResourceStatus>",
       "getResourceStatus", "", 1001, {}},
  };
  // Each case wraps its verb in zubRequest and its group, and clears the recorded calls first.
  // Every case expects status 0, because verb failures travel in the reply's result, not in the
  // IPC status.
  for (const XCase& c : cases) {
    engine.calls.clear();
    std::string request = std::string("<zubRequest><") + c.group + ">" + c.request + "</" + c.group + "></zubRequest>";
    XAnswer answer = Ask(c.param, request);
    EXPECT_EQ(answer.status, 0u) << c.request;
    EXPECT_EQ(answer.text, Reply(c.group, c.verb, c.payload, c.code)) << c.request;
    if (c.calls.size() == 1 && c.calls[0] == "*") continue;  // the engine's requests are not the point here
    EXPECT_EQ(engine.calls, c.calls) << c.request;
  }
}

// The report joins the services' report for no named cluster with the group's settings built from
// the engine. Only n1's nodeInfo is kept, and WEB1 appears with location c1, state secondary and
// type zubResource. The resource config lists each resource's peers with preferences, and its load
// script masked.
TEST_F(ControlFileVerbs, ClusterReportJoinsTheServicesReportAndTheGroupSettings) {
  XAnswer answer =
      Ask("Config", "<zubRequest><clusterReport><getClusterReport/></clusterReport></zubRequest>");
  const std::string payload =
      "<clusterState>\n<epoch>3</epoch>\n<masterNode>n1</masterNode>\n<nodeInfo><name>n1</name></nodeInfo>\n"
      "<resourceInfo>\n<name>WEB1</name>\n<incarnation>4</incarnation>\n<location>c1</location>\n"
      "<state>secondary</state>\n<resourceType><zubResource/></resourceType>\n</resourceInfo>\n<resourceInfo>\n"
      "<name>LOCAL</name>\n<state>running</state>\n<location>n2</location>\n<resourceType><resource/>"
      "</resourceType>\n</resourceInfo>\n</clusterState>\n<clusterConfig><name>c1</name></clusterConfig>\n"
      "<zubConfig>\n<clusterConfig>\n<name>c1</name>\n<state enabled=\"true\"/>\n<peers>\n<peer>\n<cluster>c2</cluster>\n"
      "<status>invalidCredentials</status>\n<username>zubadmin</username>\n<address>https://127.0.2.1:5989</address>\n"
      "</peer>\n<peer>\n<cluster>c3</cluster>\n<status>cannotConnect</status>\n<username/>\n<address>h</address>\n"
      "</peer>\n</peers>\n<xforms>\n<xform>\n<search regex=\"true\">\na&lt;b</search>\n<replace>x</replace>\n"
      "<description>d</description>\n</xform>\n</xforms>\n<affSettings enabled=\"false\">\n<monitors>\n"
      "</monitors>\n<rules>\n</rules>\n</affSettings>\n</clusterConfig>\n<resourceConfig>\n<resource>\n"
      "<name>WEB1</name>\n<peers>\n<peer>\n<cluster>c1</cluster>\n<preference>0</preference>\n</peer>\n<peer>\n"
      "<cluster>c2</cluster>\n<preference>1</preference>\n</peer>\n</peers>\n<xforms>\n</xforms>\n<loadSettings>\n" +
      std::string(kPexa) +
      "</loadSettings>\n</resource>\n<resource>\n<name>POOL1</name>\n<peers>\n<peer>\n<cluster>c2</cluster>\n"
      "<preference>0</preference>\n</peer>\n</peers>\n<xforms>\n</xforms>\n</resource>\n</resourceConfig>\n"
      "</zubConfig>\n";
  EXPECT_EQ(answer.text, Reply("clusterReport", "getClusterReport", payload, 0));

  // Without resources the resource part is empty.
  engine.resources.clear();
  answer = Ask("Config", "<zubRequest><clusterReport><getClusterReport/></clusterReport></zubRequest>");
  EXPECT_NE(answer.text.find("<resourceConfig>\n</resourceConfig>\n</zubConfig>\n<result value=\"0\">"),
            std::string::npos)
      << answer.text;
}

// The cluster settings come from zubRequest's children next to the group element, not from inside
// the verb. Here enabled and affSettings enabled="true" arrive at the engine as flags=17.
TEST_F(ControlFileVerbs, SetClusterInfoAppliesTheWholeRequest) {
  engine.enabled = false;
  XAnswer answer = Ask("Config",
                       "<zubRequest><zubConfig><setClusterInfo/></zubConfig><enabled/>"
                       "<affSettings enabled=\"true\"/></zubRequest>");
  EXPECT_EQ(answer.text, Reply("zubConfig", "setClusterInfo", "", 0));
  EXPECT_EQ(engine.calls, std::vector<std::string>{"SetClusterInfo flags=17"});
}

TEST_F(ControlFileVerbs, NotEnabledCheckCountsAsNotEnabledButOtherFailuresEndTheList) {
  // 1003 for every resource: listed as the cluster services see them.
  engine.resources.clear();
  // Filter "none" lists every resource the services report; with no resource known to the engine,
  // WEB1 keeps its plain resource type.
  XAnswer answer = Ask("Manage", "<zubRequest><zubManage><getResourceStatus filter=\"none\"><cluster>c1</cluster>"
                                 "</getResourceStatus></zubManage></zubRequest>");
  EXPECT_NE(answer.text.find("<name>WEB1</name>\n<resourceType><resource/></resourceType>"), std::string::npos)
      << answer.text;
  EXPECT_NE(answer.text.find("<result value=\"0\">"), std::string::npos) << answer.text;

  // A forced failure other than not-found ends listClusterResources at the first entry. POOL1 is
  // written with its name only, the result carries 1013, and the error is logged.
  engine.enabledCheck = 1013;
  zubtest::LogCapture log;
  answer = Ask("Config", "<zubRequest><zubConfig><listClusterResources/></zubConfig></zubRequest>");
  EXPECT_NE(answer.text.find("<resourceInfo>\n<name>POOL1</name>\n</resourceInfo>\n<result value=\"1013\">"),
            std::string::npos)
      << answer.text;
  EXPECT_TRUE(log.Contains("Config(1849.r862): Error retrieving resource info: 1013"));
}

// getClusterStatus's word comes from the states the engine holds for the
// group's peers, whatever the cluster's status record carries.
TEST_F(ControlFileVerbs, ClusterStatusWordFromThePeersConnections) {
  const struct {
    std::vector<uint32_t> states;
    const char* word;
  } cases[] = {
      {{0, 0}, "okay"},
      {{0, 1}, "okay"},
      {{2, 0}, "invalidCredentials"},
      {{0, 2, 3}, "cannotConnect"},
      {{0, 5}, "cannotConnect"},
      {{}, "cannotConnect"},
  };
  // The expected word per state list: only 0 and 1 give okay, {2, 0} gives invalidCredentials,
  // while {0, 2, 3}, {0, 5} and an empty list give cannotConnect.
  for (const auto& c : cases) {
    engine.ownStatus = c.states;
    XAnswer answer = Ask("Manage", "<zubRequest><zubManage><getClusterStatus><cluster>c2</cluster>"
                                   "</getClusterStatus></zubManage></zubRequest>");
    EXPECT_NE(answer.text.find(std::string("<name>c2</name>\n<status>") + c.word + "</status>\n"), std::string::npos)
        << c.word << "\n" << answer.text;
  }
}

// A failing enabled check is traced with its line.
TEST_F(ControlFileVerbs, FailingEnabledCheckIsTraced) {
  engine.enabledCheck = 1013;
  // Tracing is a global switch. It is turned on for this one request and off again before the
  // check, so later tests are not traced.
  g_bTrace = 1;
  zubtest::LogCapture log;
  Ask("Manage", "<zubRequest><zubManage><getResourceStatus><cluster>c1</cluster></getResourceStatus></zubManage>"
                "</zubRequest>");
  g_bTrace = 0;
  EXPECT_TRUE(log.Contains("Manage(1761.r862): Expression \"ERR_SUCCESS == eErr\" failed"));
}

TEST_F(ControlFileVerbs, StoredNamesAreEscapedInReplies) {
  // Names carrying XML specials: replies escape <, >, & and " in element text, so "]]>" becomes
  // "]]&gt;".
  engine.cluster = "c<1>&\"";
  engine.peers = {{"p]]>", "a&b", {}}};
  XAnswer answer = Ask("Config", "<zubRequest><zubConfig><getPeerData/></zubConfig></zubRequest>");
  EXPECT_NE(answer.text.find("<cluster>p]]&gt;</cluster>\n<address>a&amp;b</address>"), std::string::npos)
      << answer.text;
  answer = Ask("Config", "<zubRequest><zubConfig><getClusterInfo/></zubConfig></zubRequest>");
  EXPECT_NE(answer.text.find("<name>c&lt;1&gt;&amp;&quot;</name>"), std::string::npos) << answer.text;
}

// Failures of the request path come back as the IPC status, not in a reply. Unparsable requests, a
// wrong group, a missing verb or an empty zubRequest give 1000, and an unknown parameter gives
// 1006 with a log line.
TEST(ControlFileRequestPath, MalformedRequestsAndUnknownParameters) {
  CFakeEngine engine;
  const struct {
    const char* param;
    const char* request;
    uint32_t status;
  } cases[] = {
      {"Config", "no xml at all", 1000},
      {"Config", "<zubRequest><zubManage><migrate/></zubManage></zubRequest>", 1000},  // wrong group
      {"Config", "<zubRequest><zubConfig></zubConfig></zubRequest>", 1000},            // no verb
      {"Manage", "<zubRequest/>", 1000},
      {"Other", "<zubRequest><zubConfig><getPeerData/></zubConfig></zubRequest>", 1006},
  };
  zubtest::LogCapture log;
  for (const auto& c : cases) {
    XAnswer answer = Ask(c.param, c.request);
    EXPECT_EQ(answer.status, c.status) << c.request;
  }
  EXPECT_TRUE(log.Contains("VfsLib(578.r862): Did not find a handler for request with param='Other'"));
  EXPECT_TRUE(log.Contains("VfsLib(596.r862): Error executing handler : "));
}

// ControlFilePath turns a file name into a path on the admin volume. A bare name goes into the
// Cluster folder, while a name with separators is taken from the volume's root. Forward slashes
// and the /_admin prefix become the drive form, and "." and empty segments drop. Every case
// containing ".." is refused.
TEST(ControlFileRequestPath, RemoteFilesStayInsideTheControlFiles) {
  const struct {
    const char* file;
    const char* path;  // empty: refused
  } cases[] = {
      {"ClusterReport.cmd", "_ADMIN:\\Tarvex\\Cluster\\ClusterReport.cmd"},
      {"_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd", "_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd"},
      {"/_admin/Tarvex/Cluster/ZUB.xml", "_ADMIN:\\Tarvex\\Cluster\\ZUB.xml"},
      {"Tarvex/./Cluster//x.cmd", "_ADMIN:\\Tarvex\\Cluster\\x.cmd"},
      {"Tarvex\\Cluster\\x.cmd", "_ADMIN:\\Tarvex\\Cluster\\x.cmd"},
      {"../etc/passwd", ""},
      {"_ADMIN:\\Tarvex\\..\\..\\etc", ""},
      {"/_admin/Tarvex/../../x", ""},
      {"_ADMIN:\\Tarvex/../x", ""},
      {"..", ""},
  };
  for (const auto& c : cases) {
    std::string path;
    bool ok = ZubVfs::ControlFilePath(c.file, &path);
    // An empty expected path marks a case that must be refused.
    EXPECT_EQ(ok, *c.path != '\0') << c.file;
    if (ok) {
      EXPECT_EQ(path, c.path) << c.file;
    }
  }
}

}  // namespace
