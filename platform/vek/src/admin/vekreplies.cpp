/*
 * Renders the simulator's cluster state as the XML reply documents of the cluster services'
 * control files. VerbPayload chooses, by group and verb, which fragments to join: Membership and
 * Resources for the live state, and ClusterConfig for the configuration. Each fragment is built
 * from Element lines, so an empty value becomes a self-closing element. ReplyDocument then wraps a
 * payload in the group element, the verb element and the result. Text values pass through
 * XmlEscape.
 */
#include "vekreplies.h"

#include "vek/veksdk.h"

namespace vekadmin {

using vekstate::XCluster;
using vekstate::XNode;
using vekstate::XResource;

// Replaces ampersand, less-than, greater-than and double quote with entity references and copies
// every other byte unchanged, so a value cannot close an element or attribute early.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// <name>text</name>, or <name/> for an empty text; one element a line.
std::string Element(const char* name, const std::string& text) {
  if (text.empty()) return std::string("<") + name + "/>\n";
  return std::string("<") + name + ">" + XmlEscape(text) + "</" + name + ">\n";
}

// Turns the dotted distinguished name into comma form, so ou=x.o=y becomes ou=x,o=y. Every dot is
// replaced, including any inside a value.
std::string CommaDN(const std::string& dotted) {
  std::string dn = dotted;
  for (char& c : dn)
    if (c == '.') c = ',';
  return dn;
}

const char* TypeMarkup(int type) {
  return type == VEK_TYPE_POOL ? "<pool/>" : type == VEK_TYPE_TEMPLATE ? "<template/>" : "<resource/>";
}

std::string NodeInfo(const XNode& n) {
  return "<nodeInfo>\n" + Element("name", n.name) + Element("number", std::to_string(n.number)) +
         Element("state", n.member ? "member" : "down") + "</nodeInfo>\n";
}

// Empty fields still appear, as self-closing elements. A node number with no matching node gives
// an empty location, and an upSince of zero or less gives an empty upSince. ipAddress and poolName
// are the only optional elements. The DN joins cn=NAME to the comma form of the cluster DN, so
// vol1 in ou=x.o=y gives cn=vol1,ou=x,o=y.
std::string ResourceInfo(const XResource& r, const XCluster& c) {
  std::string s = "<resourceInfo>\n" + Element("name", r.name);
  s += std::string("<resourceType>") + TypeMarkup(r.type) + "</resourceType>\n";
  s += Element("state", vekstate::StateWord(r.state));
  s += Element("location", c.NodeName(r.node));
  s += Element("incarnation", std::to_string(r.incarnation));
  s += Element("revision", std::to_string(r.revision));
  s += Element("upSince", vekstate::TimeText(r.upSince));
  if (!r.ip.empty()) s += Element("ipAddress", r.ip);
  s += Element("distinguishedName", "cn=" + r.name + "," + CommaDN(c.dn));
  if (r.type == VEK_TYPE_POOL) s += Element("poolName", vekstate::PoolName(r));
  return s + "</resourceInfo>\n";
}

// Holds the epoch and master node, then one nodeInfo per node, with no wrapping element; callers
// place it inside their own.
std::string Membership(const XCluster& c) {
  std::string s = Element("epoch", std::to_string(c.epoch)) + Element("masterNode", c.NodeName(c.master));
  for (const auto& n : c.nodes) s += NodeInfo(n);
  return s;
}

std::string Resources(const XCluster& c) {
  std::string s;
  for (const auto& r : c.resources) s += ResourceInfo(r, c);
  return s;
}

std::string ClusterConfig(const XCluster& c) {
  std::string s = "<clusterConfig>\n" + Element("name", c.name) +
                  Element("distinguishedName", CommaDN(c.dn)) + Element("ipAddress", c.ip) + "<nodes>\n";
  for (const auto& n : c.nodes)
    s += "<node>\n" + Element("name", n.name) + Element("number", std::to_string(n.number)) + "</node>\n";
  return s + "</nodes>\n</clusterConfig>\n";
}

}  // namespace

// The verb element appears only when code is 0 and the verb is non-empty. With any other code, the
// result is the only thing inside the group element.
std::string ReplyDocument(const std::string& group, const std::string& verb, int code,
                          const std::string& description, const std::string& payload) {
  std::string s = "<vekReply>\n";
  if (!group.empty()) s += "<" + group + ">\n";
  if (code == 0 && !verb.empty()) s += "<" + verb + ">\n" + payload + "</" + verb + ">\n";
  s += "<result value=\"" + std::to_string(code) + "\"><description>" + XmlEscape(description) +
       "</description></result>\n";
  if (!group.empty()) s += "</" + group + ">\n";
  return s + "</vekReply>\n";
}

// getClusterReport joins the state (membership and resources) with the configuration.
// listClusterResources yields the same resource list under both clusterConfig and clusterManage.
// payload is left untouched when the function returns false.
bool VerbPayload(const std::string& group, const std::string& verb, const XCluster& c,
                 std::string* payload) {
  if (group == "clusterConfig" && verb == "listClusterResources") {
    *payload = Resources(c);
  } else if (group == "clusterReport" && verb == "getClusterReport") {
    *payload = "<clusterState>\n" + Membership(c) + Resources(c) + "</clusterState>\n" + ClusterConfig(c);
  } else if (group == "clusterManage" && verb == "listClusterNodes") {
    *payload = Membership(c);
  } else if (group == "clusterManage" && verb == "listClusterResources") {
    *payload = Resources(c);
  } else {
    return false;
  }
  return true;
}

}  // namespace vekadmin
