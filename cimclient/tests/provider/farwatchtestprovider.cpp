// A stand-in of the system's provider for the CIM client's tests and
// benchmark: it serves the CIM model (clusters, peers, resources, statuses,
// rules, preferred peers and their associations) from a data file that the
// test writes, read again at every request, and logs every method call with
// the CIM type of each parameter.
//
// Environment (inherited from the test through cimomd):
//   ZUBCIMTEST_DATA   the data file, one object per line, words separated by
//                     blanks (a word "-" stands for an absent value):
//     cluster <name> <dn> <flags> <revision> [<nodemap>]
//     peer <name> <state> <flags> [<url> [<user>]]
//     resource <name> <revision> <flags> <priority>
//     status <resource> <location> <state> <flags>
//     xform <owner: "cluster" or a resource> <id> <regex 0|1> <search> <replace>
//     preferred <resource> <peer>
//     return <method> <uint32 | "none">   a method's return value (default 0)
//     fail <class or method> <CMPI code>  every request for it fails so
//     after <method>   the lines that follow take the place of the objects
//                      above once <method> was called (a peer's state
//                      after the step it was asked for); until then they
//                      are not read
//   ZUBCIMTEST_CALLS  a file to which every method call appends one line:
//     "<method> <InstanceID> <param>:<type>=<value> ..."
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "cmpi/cmpimi.h"

namespace {

using Words = std::vector<std::string>;

// These must match the class names the client asks for; the client's Xform::className equals
// kXform.
const char* const kCluster = "Tarvex_FarwatchCluster";
const char* const kResource = "Tarvex_FarwatchClusterResource";
const char* const kPeer = "Tarvex_FarwatchClusterPeer";
const char* const kStatus = "Tarvex_FarwatchClusterResourceStatus";
const char* const kXform = "Tarvex_FarwatchClusterXform";
const char* const kPreferred = "Tarvex_FarwatchClusterResourcePreferredPeer";

// One request's view of the data file. cluster holds the last cluster entry with at least five
// words (empty when there is none). lines holds every other object entry, in file order.
struct XData {
  std::vector<Words> lines;
  std::map<std::string, std::string> returns;  // method -> value
  std::map<std::string, int> failures;         // class or method (lower case) -> code
  Words cluster;
};

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whether the calls file holds a call of `method`.
bool Called(const std::string& method) {
  // Without a calls file, the empty path opens nothing, the loop never runs, and the answer is
  // false.
  const char* file = getenv("ZUBCIMTEST_CALLS");
  std::ifstream in(file ? file : "");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, method.size() + 1, method + " ") == 0) return true;
  return false;
}

XData Load() {
  XData d;
  const char* file = getenv("ZUBCIMTEST_DATA");
  std::ifstream in(file ? file : "");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    Words w;
    std::string word;
    while (words >> word) w.push_back(word == "-" ? std::string() : word);
    if (w.empty() || w[0][0] == '#') continue;
    // If the method was not called yet, reading stops and everything below is ignored. Otherwise
    // all object entries read so far are dropped, while cluster, returns and failures are kept.
    // For example, "after zubOnline" then "peer c1 5 0" serves only that peer once zubOnline was
    // invoked.
    if (w[0] == "after" && w.size() >= 2) {
      if (!Called(w[1])) break;
      d.lines.clear();
      continue;
    }
    // Keys are lowered so lookups ignore case, and a later entry for the same name overrides an
    // earlier one.
    if (w[0] == "return" && w.size() >= 3) d.returns[Lower(w[1])] = w[2];
    else if (w[0] == "fail" && w.size() >= 3) d.failures[Lower(w[1])] = atoi(w[2].c_str());
    else if (w[0] == "cluster" && w.size() >= 5) d.cluster = w;
    else d.lines.push_back(w);
  }
  return d;
}

void FailIfAsked(const XData& d, const std::string& name) {
  auto it = d.failures.find(Lower(name));
  // The thrown status ends the request, so the client sees the requested CMPI code.
  if (it != d.failures.end()) throw CmpiStatus(static_cast<CMPIrc>(it->second), "failure requested by the test");
}

// A missing word, an empty word or a non-number all give 0.
CMPIUint32 Number(const Words& w, size_t i) { return i < w.size() ? static_cast<CMPIUint32>(strtoul(w[i].c_str(), nullptr, 10)) : 0; }
std::string Word(const Words& w, size_t i) { return i < w.size() ? w[i] : std::string(); }

// Sets a uint32 property unless its word is absent ("-").
void SetNumber(CmpiInstance& i, const char* name, const Words& w, size_t n) {
  // An absent word leaves the property unset instead of setting 0, which is what makes the
  // client's numeric getters fail over to all ones.
  if (!Word(w, n).empty()) i.setProperty(name, CmpiData(Number(w, n)));
}

// The objects of one request, built from the data.
class CModel {
 public:
  // Keeps a reference to d, so the model must not outlive it. Each handler builds the model from a
  // local XData and uses it within the same statement.
  CModel(const XData& d, const std::string& ns) : m_data(d), m_ns(ns) {}

  std::string ClusterDN() const { return Word(m_data.cluster, 2); }
  // With kData, pool1 gives "cn=pool1,cn=c1,o=zub".
  std::string ResourceDN(const std::string& name) const { return "cn=" + name + "," + ClusterDN(); }

  // Path(kCluster, "cn=c1,o=zub") gives the key "Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1,o=zub",
  // the InstanceID the client test expects.
  CmpiObjectPath Path(const char* cls, const std::string& identity) const {
    CmpiObjectPath p(m_ns.c_str(), cls);
    p.setKey("InstanceID", CmpiData("Tarvex:ZUB:" + std::string(cls) + ":" + identity));
    return p;
  }

  // Every instance of a class.
  void Each(const std::string& cls, const std::function<void(CmpiInstance&&)>& f) const {
    // Class names compare ignoring case. The cluster comes only from m_data.cluster, so there is
    // at most one.
    if (Is(cls, kCluster)) {
      if (!m_data.cluster.empty()) f(Cluster());
      return;
    }
    for (const Words& w : m_data.lines) {
      if (Is(cls, kPeer) && w[0] == "peer") f(Peer(w));
      else if (Is(cls, kResource) && w[0] == "resource") f(Resource(w));
      else if (Is(cls, kStatus) && w[0] == "status") f(Status(w));
      else if (Is(cls, kXform) && w[0] == "xform") f(Xform(w));
      else if (Is(cls, kPreferred) && w[0] == "preferred") f(Preferred(w));
    }
  }

  // Every link of `op` through the association `assoc` (empty: any), with
  // the instance at the other end.
  void Related(const CmpiObjectPath& op, const std::string& assoc, const std::string& resultClass,
               const std::function<void(CmpiInstance&&)>& f) const {
    // All matching compares InstanceIDs produced by the same builders, so the source's key must
    // come from this data.
    std::string key = CmpiString(op.getKey("InstanceID")).str();
    auto want = [&](const char* a, const char* other) {
      // An empty association or result class accepts any.
      return (assoc.empty() || Is(assoc, a)) && (resultClass.empty() || Is(resultClass, other));
    };
    auto keyOf = [&](const CmpiInstance& i) { return CmpiString(i.getProperty("InstanceID")).str(); };
    std::string clusterKey = m_data.cluster.empty() ? std::string() : keyOf(Cluster());
    // From the cluster: every resource, every peer, and only the xforms owned by "cluster".
    if (op.classPathIsA(kCluster) && key == clusterKey) {
      for (const Words& w : m_data.lines) {
        if (w[0] == "resource" && want("Tarvex_FarwatchClusterResourceAssn", kResource)) f(Resource(w));
        if (w[0] == "peer" && want("Tarvex_FarwatchClusterPeerAssn", kPeer)) f(Peer(w));
        if (w[0] == "xform" && w[1] == "cluster" && want("Tarvex_FarwatchClusterXformAssn", kXform)) f(Xform(w));
      }
      return;
    }
    for (const Words& w : m_data.lines) {
      if (w[0] == "peer" && op.classPathIsA(kPeer) && keyOf(Peer(w)) == key &&
          want("Tarvex_FarwatchClusterPeerAssn", kCluster))
        f(Cluster());
      // From a resource: its cluster, then every status, xform and preferred entry whose second
      // word names that resource.
      if (w[0] != "resource" || !op.classPathIsA(kResource) || keyOf(Resource(w)) != key) continue;
      if (want("Tarvex_FarwatchClusterResourceAssn", kCluster)) f(Cluster());
      for (const Words& v : m_data.lines) {
        // An exact, case-sensitive comparison with the resource's name.
        if (Word(v, 1) != w[1]) continue;
        if (v[0] == "status" && want("Tarvex_FarwatchClusterResourceStatusAssn", kStatus)) f(Status(v));
        if (v[0] == "xform" && want("Tarvex_FarwatchClusterResourceXformAssn", kXform)) f(Xform(v));
        if (v[0] == "preferred" && want("Tarvex_FarwatchClusterResourcePreferredPeerAssn", kPreferred))
          f(Preferred(v));
      }
    }
  }

 private:
  static bool Is(const std::string& a, const char* b) { return CimXml::EqualsIgnoreCase(a, b); }

  CmpiInstance Cluster() const {
    const Words& w = m_data.cluster;
    CmpiInstance i(Path(kCluster, ClusterDN()));
    // The InstanceID property is copied from the path key so that keyOf on an instance matches its
    // path.
    i.setProperty("InstanceID", Path(kCluster, ClusterDN()).getKey("InstanceID"));
    for (const char* n : {"Name", "ElementName", "Caption", "zubClusterName"}) i.setProperty(n, CmpiData(w[1]));
    SetNumber(i, "zubFlags", w, 3);
    SetNumber(i, "zubRevision", w, 4);
    if (!Word(w, 5).empty()) i.setProperty("zubNodeMap", CmpiData(w[5]));
    return i;
  }
  CmpiInstance Peer(const Words& w) const {
    // For peer C2 the identity is "C2:cn=c1,o=zub".
    CmpiObjectPath p = Path(kPeer, w[1] + ":" + ClusterDN());
    CmpiInstance i(p);
    i.setProperty("InstanceID", p.getKey("InstanceID"));
    for (const char* n : {"ElementName", "Caption", "zubPeerClusterName"}) i.setProperty(n, CmpiData(w[1]));
    SetNumber(i, "zubConnectionState", w, 2);
    SetNumber(i, "zubFlags", w, 3);
    if (!Word(w, 4).empty()) i.setProperty("zubPeerClusterURL", CmpiData(w[4]));
    if (!Word(w, 5).empty()) i.setProperty("zubUserName", CmpiData(w[5]));
    return i;
  }
  CmpiInstance Resource(const Words& w) const {
    CmpiObjectPath p = Path(kResource, ResourceDN(w[1]));
    CmpiInstance i(p);
    i.setProperty("InstanceID", p.getKey("InstanceID"));
    for (const char* n : {"Name", "ElementName", "Caption", "zubResourceName"}) i.setProperty(n, CmpiData(w[1]));
    SetNumber(i, "zubRevision", w, 2);
    SetNumber(i, "zubFlags", w, 3);
    SetNumber(i, "zubPriority", w, 4);
    return i;
  }
  CmpiInstance Status(const Words& w) const {
    CmpiObjectPath p = Path(kStatus, ResourceDN(w[1]));
    CmpiInstance i(p);
    i.setProperty("InstanceID", p.getKey("InstanceID"));
    for (const char* n : {"ElementName", "Caption"}) i.setProperty(n, CmpiData(w[1]));
    // The location is always set, and is empty when its word is absent.
    i.setProperty("zubLocation", CmpiData(Word(w, 2)));
    SetNumber(i, "zubState", w, 3);
    SetNumber(i, "zubFlags", w, 4);
    return i;
  }
  CmpiInstance Xform(const Words& w) const {
    // The owner "cluster" uses the cluster DN; any other owner is taken as a resource name.
    std::string owner = w[1] == "cluster" ? ClusterDN() : ResourceDN(w[1]);
    CmpiObjectPath p = Path(kXform, Word(w, 2) + ":" + owner);
    CmpiInstance i(p);
    i.setProperty("InstanceID", p.getKey("InstanceID"));
    for (const char* n : {"ElementName", "zubID"}) i.setProperty(n, CmpiData(Word(w, 2)));
    // Sent as an 8-bit number, not as a boolean.
    i.setProperty("zubRegularExpression", CmpiData(static_cast<CMPIUint8>(Number(w, 3))));
    i.setProperty("zubSearchString", CmpiData(Word(w, 4)));
    i.setProperty("zubReplaceString", CmpiData(Word(w, 5)));
    return i;
  }
  CmpiInstance Preferred(const Words& w) const {
    // The identity is the peer name followed by the resource DN, e.g. "c1:cn=pool1,cn=c1,o=zub".
    CmpiObjectPath p = Path(kPreferred, Word(w, 2) + ":" + ResourceDN(w[1]));
    CmpiInstance i(p);
    i.setProperty("InstanceID", p.getKey("InstanceID"));
    for (const char* n : {"ElementName", "Caption", "zubPeerClusterName"}) i.setProperty(n, CmpiData(Word(w, 2)));
    return i;
  }

  const XData& m_data;
  std::string m_ns;
};

// Every request reloads the data file, so a test can change the data between calls without
// restarting the server.
class CFarwatchTestProvider : public CmpiInstanceMI, public CmpiMethodMI, public CmpiAssociationMI {
 public:
  CFarwatchTestProvider(const CmpiBroker& b, const CmpiContext& c)
      : CmpiBaseMI(b, c), CmpiInstanceMI(b, c), CmpiMethodMI(b, c), CmpiAssociationMI(b, c) {}

  CmpiStatus enumInstanceNames(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& cop) override {
    return Enumerate(cop, [&](CmpiInstance&& i) { r.returnData(i.getObjectPath()); });
  }
  CmpiStatus enumInstances(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& cop, const char**) override {
    return Enumerate(cop, [&](CmpiInstance&& i) { r.returnData(std::move(i)); });
  }
  CmpiStatus getInstance(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& cop, const char**) override {
    // Enumerates the whole class and returns only instances whose full path equals the one asked
    // for. If none match, the result is NOT_FOUND.
    Enumerate(cop, [&](CmpiInstance&& i) {
      if (i.getObjectPath().getCIMObjectPath() == cop.getCIMObjectPath()) r.returnData(std::move(i));
    });
    if (r.instances().empty()) return CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such object");
    return CmpiStatus();
  }

  CmpiStatus invokeMethod(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& ref, const char* method,
                          const CmpiArgs& in, CmpiArgs&) override {
    // The data is loaded before this call is logged, so an "after" entry naming this method takes
    // effect only from the next request.
    XData d = Load();
    // Logging comes before the failure check, so a call that fails still appears in the calls
    // file.
    Log(ref, method, in);
    FailIfAsked(d, method);
    auto it = d.returns.find(Lower(method));
    std::string value = it == d.returns.end() ? "0" : it->second;
    // "none" sends no return value. Any other value is parsed as uint32, and a non-number gives 0.
    if (value != "none") r.returnData(CmpiData(static_cast<CMPIUint32>(strtoul(value.c_str(), nullptr, 10))));
    r.returnDone();
    return CmpiStatus();
  }

  CmpiStatus associators(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& op, const char* assocClass,
                         const char* resultClass, const char*, const char*, const char**) override {
    XData d = Load();
    // A null association class counts as empty here. associatorNames below checks no "fail" entry.
    FailIfAsked(d, assocClass ? assocClass : "");
    CModel(d, op.getNameSpace().str())
        .Related(op, assocClass ? assocClass : "", resultClass ? resultClass : "",
                 [&](CmpiInstance&& i) { r.returnData(std::move(i)); });
    return CmpiStatus();
  }
  CmpiStatus associatorNames(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& op, const char* assocClass,
                             const char* resultClass, const char*, const char*) override {
    XData d = Load();
    CModel(d, op.getNameSpace().str())
        .Related(op, assocClass ? assocClass : "", resultClass ? resultClass : "",
                 [&](CmpiInstance&& i) { r.returnData(i.getObjectPath()); });
    return CmpiStatus();
  }
  CmpiStatus references(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*, const char*,
                        const char**) override {
    // Reference requests are refused with NOT_SUPPORTED.
    return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED);
  }
  CmpiStatus referenceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                            const char*) override {
    return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED);
  }

 private:
  static CmpiStatus Enumerate(const CmpiObjectPath& cop, const std::function<void(CmpiInstance&&)>& f) {
    XData d = Load();
    std::string cls = cop.getClassName().str();
    // A "fail" entry for the class throws before any instance is built.
    FailIfAsked(d, cls);
    CModel(d, cop.getNameSpace().str()).Each(cls, f);
    return CmpiStatus();
  }

  static void Log(const CmpiObjectPath& ref, const char* method, const CmpiArgs& in) {
    const char* file = getenv("ZUBCIMTEST_CALLS");
    if (!file) return;
    std::string line = std::string(method) + " ";
    try {
      // A reference without an InstanceID key leaves the key out of the entry.
      line += CmpiString(ref.getKey("InstanceID")).str();
    } catch (const CmpiStatus&) {
    }
    for (const auto& p : in.getParams())
      line += " " + p.getName() + ":" + CimXml::CIMTypeName(p.getValue().getType()) + "=" + p.getValue().toString();
    // The static mutex keeps appends from concurrent requests in this process from interleaving.
    static std::mutex mutex;
    std::lock_guard<std::mutex> l(mutex);
    // Opened in append mode and closed at the end of the statement, so Called sees the entry on
    // the next request.
    std::ofstream(file, std::ios::app) << line << "\n";
  }
};

}  // namespace

// Registers the provider under the name FarwatchTestProvider for instance, method and association
// requests.
CIMOM_PROVIDER_BASE(FarwatchTestProvider)
CIMOM_INSTANCE_FACTORY(CFarwatchTestProvider, FarwatchTestProvider)
CIMOM_METHOD_FACTORY(CFarwatchTestProvider, FarwatchTestProvider)
CIMOM_ASSOCIATION_FACTORY(CFarwatchTestProvider, FarwatchTestProvider)
