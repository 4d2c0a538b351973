// Stand-in of the engine's IPC handlers for the provider's tests and
// benchmark, built as "libzubeng.so" in a folder of its own and loaded by
// the IPC tests' fake daemon. It answers from the scenario file (see
// scenario.h) in the fake daemon's control folder, read again whenever it
// changed. Messages 3, 4, 5, 7 and 8 log one line per call into the calls
// log; "fail.<id>", "sleep.<id>" and "hold" steer every handler as in the
// IPC tests.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fakehandler.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

namespace {

using fakeipc::ControlPath;
using fakeipc::Failure;
using fakeipc::LogCall;
using fakeipc::Show;

// --- the scenario -------------------------------------------------------------------

struct XRULE {
  std::string owner;  // "-": the cluster's
  // The four words of a rule's identity, read in hex from a field such as
  // "0000000a:0000000b:0000000c:0000000d", which gives {10, 11, 12, 13}.
  uint32_t id[4];
  std::string search, replace, description;
  uint32_t regex;
};
// One "resource" line, plus the peer names of the "prefer" lines that name it. The order of those
// lines in the file becomes each peer's dwPreference, counting from 0.
struct XRESOURCE {
  std::string name, location, settings;
  uint32_t flags, revision, priority, state;
  bool hasSettings;
  std::vector<std::string> preferred;
};
// The whole parsed file. The defaults stand for a file with no cluster line, which GetClusterData
// answers with ERR_NO_DATA. hasSettings and hasNodeMap tell a given text apart from a "-" or
// missing field, which reaches the record as a null pointer.
struct XSCENARIO {
  bool hasCluster = false;
  std::string name, dn, settings, nodeMap;
  bool hasSettings = false, hasNodeMap = false;
  uint32_t flags = 0, revision = 0;
  std::vector<std::pair<std::string, std::string>> peers;            // name, address
  // Each line is kept whole, so index 0 is the line's kind and the handlers read their values from
  // index 1 on.
  std::vector<std::vector<std::string>> statuses, connections, users;  // raw fields
  std::vector<XRULE> rules;
  std::vector<XRESOURCE> resources;
};

// Base 0 lets the file write numbers in hex ("0x11") or in decimal ("7"). Text that is not a
// number gives 0.
uint32_t U32(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 0)); }

// Splits on every tab and keeps empty fields, so "a\t\tb" gives {"a", "", "b"}. A line without
// tabs gives one field, so f[0] always exists.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

// Fields past the end read as empty, so a short line leaves its trailing values empty or 0.
std::string Field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : std::string(); }
// True only for a field that is present and is not "-".
bool Given(const std::vector<std::string>& f, size_t i) { return i < f.size() && f[i] != "-"; }

// Reads line by line, skips empty lines and lines starting with '#', and ignores unknown kinds. A
// "prefer" line only reaches resources parsed above it. One that names an unknown or later
// resource is dropped, and one that names a duplicated resource reaches each copy.
XSCENARIO Parse(const std::string& text) {
  XSCENARIO s;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = Fields(line);
    const std::string& kind = f[0];
    if (kind == "cluster") {
      s.hasCluster = true;
      s.name = Field(f, 1);
      s.dn = Field(f, 2);
      s.flags = U32(Field(f, 3));
      s.revision = U32(Field(f, 4));
      // The assignment inside the condition records whether the field was given, so a "-" leaves
      // hasSettings false and the record's settings null.
      if ((s.hasSettings = Given(f, 5))) s.settings = f[5];
      if ((s.hasNodeMap = Given(f, 6))) s.nodeMap = f[6];
    } else if (kind == "peer") {
      s.peers.emplace_back(Field(f, 1), Field(f, 2));
    } else if (kind == "status") {
      s.statuses.push_back(f);
    } else if (kind == "conn") {
      s.connections.push_back(f);
    } else if (kind == "user") {
      s.users.push_back(f);
    } else if (kind == "rule") {
      XRULE r;
      r.owner = Field(f, 1);
      std::sscanf(Field(f, 2).c_str(), "%x:%x:%x:%x", &r.id[0], &r.id[1], &r.id[2], &r.id[3]);
      r.search = Field(f, 3);
      r.replace = Field(f, 4);
      r.description = Field(f, 5);
      r.regex = U32(Field(f, 6));
      s.rules.push_back(r);
    } else if (kind == "resource") {
      XRESOURCE r;
      r.name = Field(f, 1);
      r.flags = U32(Field(f, 2));
      r.revision = U32(Field(f, 3));
      r.priority = U32(Field(f, 4));
      // Unlike settings, a "-" location becomes an empty string, because the record holds it in a
      // fixed array.
      r.location = Given(f, 5) ? f[5] : "";
      r.state = U32(Field(f, 6));
      if ((r.hasSettings = Given(f, 7))) r.settings = f[7];
      s.resources.push_back(r);
    } else if (kind == "prefer") {
      // Resource names compare with exact case here.
      for (XRESOURCE& r : s.resources)
        if (r.name == Field(f, 1)) r.preferred.push_back(Field(f, 2));
    }
  }
  return s;
}

// The scenario, parsed again only when the file changed.
std::mutex g_hMutex;
// Starts empty. With g_nSize at -1, the first stat of an existing file never matches, so the first
// call always parses.
std::shared_ptr<const XSCENARIO> g_pScenario = std::make_shared<XSCENARIO>();
struct timespec g_tModified = {0, 0};
ino_t g_nInode = 0;
off_t g_nSize = -1;

// Hands out a shared snapshot under the mutex, so a handler keeps one consistent scenario even if
// another call reparses meanwhile. The inode check catches a file replaced by rename that keeps
// the same size and time.
std::shared_ptr<const XSCENARIO> Scenario() {
  std::lock_guard<std::mutex> lock(g_hMutex);
  struct stat st;
  const std::string path = ControlPath("scenario");
  // Without the file, every handler sees an empty scenario. The cached parse and its stat values
  // stay, so a file that comes back unchanged is not parsed again.
  if (stat(path.c_str(), &st) != 0) return std::make_shared<XSCENARIO>();
  if (st.st_ino != g_nInode || st.st_size != g_nSize || st.st_mtim.tv_sec != g_tModified.tv_sec ||
      st.st_mtim.tv_nsec != g_tModified.tv_nsec) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    g_pScenario = std::make_shared<XSCENARIO>(Parse(ss.str()));
    g_nInode = st.st_ino;
    g_nSize = st.st_size;
    g_tModified = st.st_mtim;
  }
  return g_pScenario;
}

// snprintf cuts the text to N - 1 characters and always terminates the fixed array.
template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// Returns the copy that ZUBLIB_CopyString stores into p, for the record's string pointers.
char* Text(const std::string& text) {
  char* p = nullptr;
  ZUBLIB_CopyString(&p, text.c_str());
  return p;
}

// Chains one owner's rules in file order by appending at the tail. "-" selects the cluster's rules
// and a resource name selects that resource's rules, matched with exact case. No match gives null.
_XZUBXFORM* Rules(const XSCENARIO& s, const std::string& owner) {
  _XZUBXFORM *head = nullptr, *tail = nullptr;
  for (const XRULE& r : s.rules) {
    if (r.owner != owner) continue;
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    x->pszSearch = Text(r.search);
    x->pszReplace = Text(r.replace);
    x->pszDescription = Text(r.description);
    x->dwRegex = r.regex;
    x->xKey = _XZUBGUID{{r.id[0], r.id[1], r.id[2], r.id[3]}};
    if (tail) tail->pNext = x; else head = x;
    tail = x;
  }
  return head;
}

// The DN is derived: resource "R1" under cluster DN "cn=c1,o=x" gets "cn=R1,cn=c1,o=x". Preferred
// peers are chained in prefer-line order with preferences 0, 1, 2 and so on.
void FillResource(_XZUBRESOURCEDATA* d, const XSCENARIO& s, const XRESOURCE& r) {
  _XZUBRESOURCE& x = d->xResource;
  Put(x.szName, r.name);
  Put(x.szDN, "cn=" + r.name + "," + s.dn);
  x.dwFlags = r.flags;
  x.dwRevision = r.revision;
  x.dwPriority = r.priority;
  _XZUBRESOURCEPEER* tail = nullptr;
  uint32_t position = 0;
  for (const std::string& name : r.preferred) {
    _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
    Put(p->szName, name);
    p->dwPreference = position++;
    if (tail) tail->pNext = p; else x.pPeers = p;
    tail = p;
  }
  x.pXforms = Rules(s, r.name);
  x.pszSettings = r.hasSettings ? Text(r.settings) : nullptr;
  Put(d->szLocation, r.location);
  d->dwState = r.state;
}

}  // namespace

extern "C" {

uint32_t ZUBSDK_GetConnections(_XZUBPEERCONNECTIONS* p) {
  // A qwSize other than the struct's size is refused before logging, so a refused call leaves no
  // line in the calls log.
  if (!p || p->qwSize != sizeof *p) return ERR_INVALID_PARAMETER;
  LogCall("0|");
  const auto scenario = Scenario();
  const XSCENARIO& s = *scenario;
  _XZUBCONNECTION* tail = nullptr;
  // Fields of a "conn" line: 1 is the name, 2 the user ("-" for none, handed over as empty), 3 the
  // address and 4 the state.
  for (const auto& f : s.connections) {
    _XZUBCONNECTION* c = ZUBLIB_AllocConnection();
    Put(c->szName, Field(f, 1));
    Put(c->szUser, Given(f, 2) ? f[2] : "");
    Put(c->szAddress, Field(f, 3));
    c->dwState = U32(Field(f, 4));
    if (tail) tail->pNext = c; else p->pConnections = c;
    tail = c;
  }
  // The list is built before Failure(0) decides the result, so a steered failure still leaves the
  // filled list in p.
  return Failure(0);
}

uint32_t ZUBSDK_GetClusterData(_XZUBCLUSTERDATA* cd) {
  if (!cd || cd->qwSize != sizeof *cd) return ERR_INVALID_PARAMETER;
  LogCall("1|");
  const auto scenario = Scenario();
  const XSCENARIO& s = *scenario;
  // With no "cluster" line nothing is filled, not even the peers.
  if (!s.hasCluster) return ERR_NO_DATA;
  _XZUBCLUSTER& c = cd->xCluster;
  Put(c.szName, s.name);
  Put(c.szDN, s.dn);
  c.dwFlags = s.flags;
  c.dwRevision = s.revision;
  _XZUBPEER* ptail = nullptr;
  for (const auto& peer : s.peers) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    Put(p->szName, peer.first);
    Put(p->szAddress, peer.second);
    if (ptail) ptail->pNext = p; else c.pPeers = p;
    ptail = p;
  }
  c.pXforms = Rules(s, "-");
  c.pszSettings = s.hasSettings ? Text(s.settings) : nullptr;
  c.pszNodeMap = s.hasNodeMap ? Text(s.nodeMap) : nullptr;
  _XZUBPEERSTATUS* stail = nullptr;
  // Fields of a "status" line: 1 is the peer name, 2 the state and 3 the flags.
  for (const auto& f : s.statuses) {
    _XZUBPEERSTATUS* ps = ZUBLIB_AllocPeerStatus();
    Put(ps->szName, Field(f, 1));
    ps->dwState = U32(Field(f, 2));
    ps->dwFlags = U32(Field(f, 3));
    if (stail) stail->pNext = ps; else cd->pPeerStatus = ps;
    stail = ps;
  }
  return Failure(1);
}

uint32_t ZUBSDK_GetResourceData(_XZUBRESOURCEDATA* rd) {
  if (!rd || rd->qwSize != sizeof *rd) return ERR_INVALID_PARAMETER;
  const auto scenario = Scenario();
  const XSCENARIO& s = *scenario;
  // The caller's szName picks the resource, and an empty one asks for all of them.
  const std::string wanted = rd->xResource.szName;
  LogCall("2|" + wanted);
  _XZUBRESOURCEDATA* d = nullptr;
  for (const XRESOURCE& r : s.resources) {
    // Names compare ignoring case, so "r1" finds "R1".
    if (!wanted.empty() && strcasecmp(wanted.c_str(), r.name.c_str()) != 0) continue;
    // The first match fills the caller's own record. Each further match is allocated and linked
    // through pNext.
    if (!d) {
      d = rd;
    } else {
      d->pNext = ZUBLIB_AllocResourceData();
      d = d->pNext;
    }
    FillResource(d, s, r);
    // A named fetch stops at the first match.
    if (!wanted.empty()) break;
  }
  // When nothing matched, an unnamed fetch means there are no resources and a named one means the
  // name is unknown.
  if (!d) return wanted.empty() ? ERR_NO_DATA : ERR_INVALID_OBJECT;
  return Failure(2);
}

// Messages 3, 4 and 5: the IPC tests' fake_calls.cpp.

uint32_t ZUBSDK_GetUserPrivileges(const char* dn, uint32_t* privileges) {
  // Null arguments are refused before logging. Privileges start at 0, and every "user" line whose
  // DN matches, ignoring case, overwrites them. So the last match wins and an unknown DN gets 0.
  if (!privileges || !dn) return ERR_INVALID_PARAMETER;
  LogCall("7|" + std::string(dn));
  *privileges = 0;
  const auto scenario = Scenario();
  for (const auto& f : scenario->users)
    if (strcasecmp(Field(f, 1).c_str(), dn) == 0) *privileges = U32(Field(f, 2));
  return Failure(7);
}

uint32_t ZUBSDK_SchedulePostMigrateCleanup(const char* resource, uint32_t type) {
  // The type is logged as signed, so a CMPI sint32 of -3 shows as "-3". Neither argument is
  // checked.
  LogCall("8|" + std::string(Show(resource)) + "|" + std::to_string(static_cast<int32_t>(type)));
  return Failure(8);
}

}  // extern "C"
