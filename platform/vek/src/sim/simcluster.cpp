// Nodes, membership and the resource state machine.
#include <arpa/inet.h>
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "simulator.h"
#include "vek/veksdk.h"

using vekstate::XNode;
using vekstate::XResource;
using vekwire::ParseInt;

namespace {
// Monotonic milliseconds for pending_ due times, so a change of the wall clock never moves a
// transition.
long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Creates every prefix that ends at a slash, then the full path, skipping the leading '/'. For
// example, '/a/b' makes '/a' then '/a/b'. A part that already exists is accepted.
bool MakeDirs(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Keeps a lone '/' so the root directory does not become empty; '/srv/n1//' gives '/srv/n1'.
std::string StripSlashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A valid name has 1 to VEK_NAME_SIZE-1 characters and no tab, CR or LF.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() < VEK_NAME_SIZE &&
         name.find_first_of("\t\r\n") == std::string::npos;
}
}  // namespace

// Everything is checked before the file system is touched. A failed Listen returns before the node
// is recorded or tools are linked.
int CSimulator::AddNode(const std::string& name, const std::string& rootIn, int number,
                        std::string* error) {
  std::string root = StripSlashes(rootIn);
  if (!ValidName(name)) {
    *error = "a node name has 1 to 128 characters";
    return VEK_E_INVALID_PARAMETER;
  }
  if (root.empty() || root[0] != '/') {
    *error = "the node's root must be an absolute path";
    return VEK_E_INVALID_PARAMETER;
  }
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *error = "the node's root " + root + " is not a directory";
    return VEK_E_INVALID_PARAMETER;
  }
  // Names clash regardless of case. Roots clash only when equal after trailing slashes are
  // stripped, so '/srv/n1' and '/srv/n1/' are the same root.
  for (const auto& n : cluster_.nodes) {
    if (strcasecmp(n.name.c_str(), name.c_str()) == 0) {
      *error = "node " + name + " exists already";
      return VEK_E_INVALID_PARAMETER;
    }
    if (n.root == root) {
      *error = "node " + n.name + " has the root " + root + " already";
      return VEK_E_INVALID_PARAMETER;
    }
  }
  // A negative number picks the lowest free slot: with nodes 0, 1 and 3 configured, the new node
  // gets 2.
  if (number < 0) {
    for (number = 0; number < VEK_MAX_NODES && cluster_.Node(number); ++number) {
    }
    if (number == VEK_MAX_NODES) {
      *error = "all 32 node slots are taken";
      return VEK_E_BUFFER_TOO_SMALL;
    }
  } else if (number >= VEK_MAX_NODES || cluster_.Node(number)) {
    *error = "node number " + std::to_string(number) + " is taken or out of range (0-31)";
    return VEK_E_INVALID_PARAMETER;
  }
  std::string sock = vekwire::NodeSocketPath(root);
  if (!MakeDirs(sock.substr(0, sock.rfind('/')))) {
    *error = "cannot create " + sock.substr(0, sock.rfind('/')) + ": " + strerror(errno);
    return VEK_E_FAILED;
  }
  if (!Listen(number, sock, error)) return VEK_E_FAILED;
  InstallTools(root);
  XNode n;
  n.number = number;
  n.name = name;
  n.root = root;
  cluster_.nodes.push_back(n);
  // Keeps nodes ordered by number, which LowestMember relies on to find the lowest member first.
  std::sort(cluster_.nodes.begin(), cluster_.nodes.end(),
            [](const XNode& a, const XNode& b) { return a.number < b.number; });
  Log("node %d %s added (root %s)", number, name.c_str(), root.c_str());
  return VEK_OK;
}

// Links the tools 'cluster' and 'vek-configd.py' from options_.toolDir into the node's bin folder.
// A tool that is missing or not executable is skipped. An existing link is removed first so that
// symlink does not fail.
void CSimulator::InstallTools(const std::string& root) {
  if (options_.toolDir.empty()) return;
  std::string bin = root + "/opt/tarvex/vek/bin";
  if (!MakeDirs(bin)) {
    Log("cannot create %s: %s", bin.c_str(), strerror(errno));
    return;
  }
  for (const char* tool : {"cluster", "vek-configd.py"}) {
    std::string src = options_.toolDir + "/" + tool, dst = bin + "/" + tool;
    if (access(src.c_str(), X_OK) != 0) continue;
    unlink(dst.c_str());
    if (symlink(src.c_str(), dst.c_str()) != 0)
      Log("cannot link %s: %s", dst.c_str(), strerror(errno));
  }
}

// Names are tried before numbers, so a node named '3' wins over node number 3. A number matches
// only a configured node.
int CSimulator::FindNode(const std::string& text) const {
  for (const auto& n : cluster_.nodes)
    if (strcasecmp(n.name.c_str(), text.c_str()) == 0) return n.number;
  long long v;
  if (ParseInt(text, 0, VEK_MAX_NODES - 1, &v) && cluster_.Node(static_cast<int>(v)))
    return static_cast<int>(v);
  return -1;
}

// Because nodes is sorted by number, the first member found is the lowest; except leaves one node
// out.
int CSimulator::LowestMember(int except) const {
  for (const auto& n : cluster_.nodes)
    if (n.member && n.number != except) return n.number;
  return -1;
}

uint32_t CSimulator::MasterMask() const {
  return cluster_.master >= 0 ? 1u << cluster_.master : 0u;
}

// The third field is the joined flag that CVekClient::Dispatch reads. Only event connections of
// current member nodes that are not marked dead receive this line.
void CSimulator::BroadcastEpoch() {
  Fields ev{"EPOCH", std::to_string(cluster_.epoch), "1", std::to_string(cluster_.MemberMask()),
            std::to_string(MasterMask())};
  for (auto& kv : conns_) {
    XConn& c = kv.second;
    const XNode* n = cluster_.Node(c.node);
    if (c.events && !c.dead && n && n->member) SendLine(c, ev);
  }
}

// Joining twice changes nothing and starts no new epoch. The first member to join while there is
// no master becomes master.
int CSimulator::Join(int node) {
  auto* n = const_cast<XNode*>(cluster_.Node(node));
  if (!n) return VEK_E_NO_SUCH_OBJECT;
  if (n->member) return VEK_OK;
  n->member = true;
  ++cluster_.epoch;
  if (cluster_.master < 0) cluster_.master = node;
  Log("node %s joined (epoch %u, master %s)", n->name.c_str(), cluster_.epoch,
      cluster_.NodeName(cluster_.master).c_str());
  BroadcastEpoch();
  return VEK_OK;
}

// The node loses membership first, so the new master and FailOver's target are never this node.
int CSimulator::Leave(int node, bool killed) {
  auto* n = const_cast<XNode*>(cluster_.Node(node));
  if (!n) return VEK_E_NO_SUCH_OBJECT;
  if (!n->member) return VEK_E_NOT_JOINED;
  n->member = false;
  ++cluster_.epoch;
  if (cluster_.master == node) cluster_.master = LowestMember();
  Log("node %s %s (epoch %u, master %s)", n->name.c_str(), killed ? "killed" : "left",
      cluster_.epoch, cluster_.master >= 0 ? cluster_.NodeName(cluster_.master).c_str() : "none");
  // BroadcastEpoch skips non-members, so the leaving node's own event connections are told here. A
  // plain leave sends EPOCH with joined 0; a kill marks them dead so nothing more is sent to them.
  for (auto& kv : conns_) {
    XConn& c = kv.second;
    if (!c.events || c.node != node) continue;
    // A killed node's services vanish: its clients only see the stream end.
    if (killed)
      c.dead = true;
    else
      SendLine(c, {"EPOCH", "0", "0", "0", "0"});
  }
  BroadcastEpoch();
  // Runs after the broadcast, so clients learn the new epoch before the resources move.
  FailOver(node);
  return VEK_OK;
}

XResource* CSimulator::FindResource(const std::string& name) {
  for (auto& r : cluster_.resources)
    if (strcasecmp(r.name.c_str(), name.c_str()) == 0) return &r;
  return nullptr;
}

int CSimulator::DurationOf(const XResource& r) const {
  return r.durationMs >= 0 ? r.durationMs : cluster_.durationMs;
}

// The field order name, revision, type, state, node is the order that the SDK's FillRecord and
// VEK_ListResources parse.
vekwire::Fields CSimulator::ResourceFields(const XResource& r) const {
  return {r.name, std::to_string(r.revision), std::to_string(r.type), std::to_string(r.state),
          std::to_string(r.node)};
}

void CSimulator::EmitResource(const XResource& r) {
  Fields ev{"RESOURCE"};
  Fields f = ResourceFields(r);
  ev.insert(ev.end(), f.begin(), f.end());
  for (auto& kv : conns_) {
    XConn& c = kv.second;
    const XNode* n = cluster_.Node(c.node);
    if (c.events && !c.dead && n && n->member) SendLine(c, ev);
  }
}

// Any earlier timer is dropped, so only the newest change finishes. FAIL_SILENT emits nothing and
// sets no timer, so the resource stays in its transitional state until something else changes it.
void CSimulator::StartChange(XResource& r, int transitional, int finalState, int node) {
  r.state = transitional;
  r.node = node;
  pending_.erase(r.name);
  Log("resource %s: %s on %s", r.name.c_str(), vekstate::StateWord(transitional),
      node >= 0 ? cluster_.NodeName(node).c_str() : "-");
  if (r.fail == vekstate::FAIL_SILENT) return;  // accepted, and never heard of again
  EmitResource(r);
  // The timer is due DurationOf(r) ms later, for example 2000 ms, when Finish moves the resource
  // to finalState.
  pending_[r.name] = {NowMs() + DurationOf(r), finalState};
}

void CSimulator::Finish(const std::string& name) {
  auto it = pending_.find(name);
  if (it == pending_.end()) return;
  int finalState = it->second.finalState;
  pending_.erase(it);
  XResource* r = FindResource(name);
  if (!r) return;
  r->state = finalState;
  // Reaching running counts a new incarnation and stamps upSince in wall-clock seconds. Ending
  // offline also clears the node, while comatose keeps it.
  if (finalState == VEK_STATE_RUNNING) {
    ++r->incarnation;
    r->upSince = time(nullptr);
  } else {
    r->upSince = 0;
    if (finalState == VEK_STATE_OFFLINE) r->node = -1;
  }
  Log("resource %s: %s%s%s", r->name.c_str(), vekstate::StateWord(finalState),
      r->node >= 0 ? " on " : "", r->node >= 0 ? cluster_.NodeName(r->node).c_str() : "");
  EmitResource(*r);
}

void CSimulator::RunTimers() {
  long long now = NowMs();
  // Names are gathered first because Finish erases entries from pending_, which would break
  // iteration over it.
  std::vector<std::string> due;
  for (const auto& kv : pending_)
    if (kv.second.dueMs <= now) due.push_back(kv.first);
  for (const auto& name : due) Finish(name);
}

long long CSimulator::NextTimerMs() const {
  long long next = -1;
  for (const auto& kv : pending_)
    if (next < 0 || kv.second.dueMs < next) next = kv.second.dueMs;
  return next;
}

// Called after the node lost membership, so target is the lowest remaining member, shared by all
// moved resources.
void CSimulator::FailOver(int node) {
  int target = LowestMember();
  for (auto& r : cluster_.resources) {
    // Only resources placed on the lost node and not already offline are affected, and their
    // pending timers are dropped.
    if (r.node != node || r.state == VEK_STATE_OFFLINE) continue;
    pending_.erase(r.name);
    // Comatose and alert resources do not restart, and with no member left every affected resource
    // ends offline.
    if (target < 0 || r.state == VEK_STATE_COMATOSE || r.state == VEK_STATE_ALERT) {
      // Nowhere to go, or stuck: it ends offline.
      r.state = VEK_STATE_OFFLINE;
      r.node = -1;
      r.upSince = 0;
      Log("resource %s: offline (its node went away)", r.name.c_str());
      EmitResource(r);
      continue;
    }
    // The fail mode decides how the restart ends: FAIL_NOSTART ends offline, FAIL_COMATOSE ends
    // comatose, and any other mode ends running. For example, a running resource on node 2, with
    // members 0 and 5 left, starts loading on node 0.
    int finalState = r.fail == vekstate::FAIL_NOSTART    ? VEK_STATE_OFFLINE
                     : r.fail == vekstate::FAIL_COMATOSE ? VEK_STATE_COMATOSE
                                                         : VEK_STATE_RUNNING;
    StartChange(r, VEK_STATE_LOADING, finalState, target);
  }
}

int CSimulator::Control(int op, const std::string& name, int target, XResource** out) {
  XResource* r = FindResource(name);
  *out = r;
  if (!r) return VEK_E_NO_SUCH_OBJECT;
  switch (op) {
    case VEK_OP_QUERY:
      return VEK_OK;
    case VEK_OP_ONLINE: {
      if (r->type == VEK_TYPE_TEMPLATE) return VEK_E_NOT_SUPPORTED;
      // An online request on a running resource succeeds and repeats the resource's state as an
      // event.
      if (r->state == VEK_STATE_RUNNING) {
        EmitResource(*r);
        return VEK_OK;
      }
      // Any state other than offline or running gives VEK_E_BUSY.
      if (r->state != VEK_STATE_OFFLINE) return VEK_E_BUSY;
      int node = target;
      // An explicit target must be a member node; without one, the lowest member is used.
      if (node >= 0) {
        const XNode* n = cluster_.Node(node);
        if (!n || !n->member) return VEK_E_INVALID_PARAMETER;
      } else {
        node = LowestMember();
      }
      int finalState = r->fail == vekstate::FAIL_NOSTART    ? VEK_STATE_OFFLINE
                       : r->fail == vekstate::FAIL_COMATOSE ? VEK_STATE_COMATOSE
                                                            : VEK_STATE_RUNNING;
      StartChange(*r, VEK_STATE_LOADING, finalState, node);
      return VEK_OK;
    }
    case VEK_OP_OFFLINE:
      if (r->type == VEK_TYPE_TEMPLATE) return VEK_E_NOT_SUPPORTED;
      if (r->state == VEK_STATE_OFFLINE) {
        EmitResource(*r);
        return VEK_OK;
      }
      // Only running or comatose resources can be taken offline. With FAIL_COMATOSE the unload
      // ends comatose instead of offline.
      if (r->state != VEK_STATE_RUNNING && r->state != VEK_STATE_COMATOSE) return VEK_E_BUSY;
      StartChange(*r, VEK_STATE_UNLOADING,
                  r->fail == vekstate::FAIL_COMATOSE ? VEK_STATE_COMATOSE : VEK_STATE_OFFLINE,
                  r->node);
      return VEK_OK;
    case VEK_OP_ANSWER:
      // Valid only for a resource in alert, which goes offline at once without a timer.
      if (r->state != VEK_STATE_ALERT) return VEK_E_INVALID_PARAMETER;
      r->state = VEK_STATE_OFFLINE;
      r->node = -1;
      r->upSince = 0;
      Log("resource %s: alert answered, offline", r->name.c_str());
      EmitResource(*r);
      return VEK_OK;
    default:
      return VEK_E_INVALID_PARAMETER;
  }
}

int CSimulator::RemoveResource(const std::string& name) {
  auto& list = cluster_.resources;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->name != name) continue;
    pending_.erase(name);
    list.erase(it);
    Log("resource %s: removed", name.c_str());
    return VEK_OK;
  }
  return VEK_E_NO_SUCH_OBJECT;
}

// Applies key=value settings, from settings[first] on, to a new resource or an existing one; any
// error leaves the cluster unchanged.
int CSimulator::SetResource(const std::string& name, const Fields& settings, size_t first,
                            bool create, std::string* error) {
  XResource fresh;
  XResource* r = FindResource(name);
  if (create) {
    if (!ValidName(name)) {
      *error = "a resource name has 1 to 128 characters";
      return VEK_E_INVALID_PARAMETER;
    }
    if (r) {
      *error = "resource " + name + " exists already";
      return VEK_E_INVALID_PARAMETER;
    }
    fresh.name = name;
    // A new resource starts at revision 1, with the XResource defaults for everything not given.
    fresh.revision = 1;
    r = &fresh;
  } else if (!r) {
    *error = "no resource " + name;
    return VEK_E_NO_SUCH_OBJECT;
  }
  // Work on a copy so that a bad setting changes nothing.
  XResource next = *r;
  bool stateGiven = false, nodeGiven = false;
  for (size_t i = first; i < settings.size(); ++i) {
    const std::string& kv = settings[i];
    size_t eq = kv.find('=');
    std::string key = kv.substr(0, eq), value = eq == std::string::npos ? "" : kv.substr(eq + 1);
    long long v;
    // An entry without '=' is refused, and so is any unknown key.
    bool ok = eq != std::string::npos;
    if (!ok) {
    } else if (key == "type") {
      ok = vekstate::ParseType(value, &next.type);
    } else if (key == "revision") {
      ok = ParseInt(value, 0, UINT32_MAX, &v);
      if (ok) next.revision = static_cast<uint32_t>(v);
    } else if (key == "state") {
      ok = vekstate::ParseState(value, &next.state);
      stateGiven = true;
    } else if (key == "node") {
      // 'node=-' clears the node. Any other value must name a configured node by name or number.
      next.node = value == "-" ? -1 : FindNode(value);
      ok = value == "-" || next.node >= 0;
      nodeGiven = true;
    } else if (key == "fail") {
      ok = vekstate::ParseFail(value, &next.fail);
    } else if (key == "duration") {
      // 'default' sets -1 so that DurationOf falls back to the cluster's duration; otherwise the
      // value must be 0 to 600000 ms.
      if (value == "default")
        next.durationMs = -1;
      else if ((ok = ParseInt(value, 0, 600000, &v)))
        next.durationMs = static_cast<int>(v);
    } else if (key == "pool" || key == "server") {
      ok = value.size() < VEK_NAME_SIZE && value.find_first_of("\t\r\n") == std::string::npos;
      (key == "pool" ? next.pool : next.server) = value;
    } else if (key == "ip") {
      in_addr a;
      // An empty ip is accepted and clears the address.
      ok = value.empty() || inet_pton(AF_INET, value.c_str(), &a) == 1;
      next.ip = value;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = "bad setting '" + kv + "'";
      return VEK_E_INVALID_PARAMETER;
    }
  }
  // State and node are checked together only when either was given. Offline forces node -1; any
  // other state needs a member node, and the lowest member is used when none is given.
  if (stateGiven || nodeGiven) {
    if (next.state == VEK_STATE_OFFLINE) {
      next.node = -1;
    } else {
      if (next.node < 0) next.node = LowestMember();
      const XNode* n = cluster_.Node(next.node);
      if (!n || !n->member) {
        *error = "a resource that is not offline needs a member node";
        return VEK_E_NOT_JOINED;
      }
    }
  }
  // Checked on every call, so changing the type to template fails unless the resource is or
  // becomes offline.
  if (next.type == VEK_TYPE_TEMPLATE && next.state != VEK_STATE_OFFLINE) {
    *error = "a template is always offline";
    return VEK_E_NOT_SUPPORTED;
  }
  // A new resource counts as moved only when it starts in a state other than offline. A move drops
  // any pending timer.
  bool moved = next.state != r->state || next.node != r->node;
  if (create) moved = next.state != VEK_STATE_OFFLINE;
  if (moved) {
    pending_.erase(next.name);
    // Becoming running from another state, or being created running, counts a new incarnation. For
    // example, setting state=running on an offline resource with incarnation 3 gives 4.
    if (next.state == VEK_STATE_RUNNING && (r->state != VEK_STATE_RUNNING || create)) {
      ++next.incarnation;
      next.upSince = time(nullptr);
    } else if (next.state != VEK_STATE_RUNNING) {
      next.upSince = 0;
    }
  }
  if (create) {
    cluster_.resources.push_back(next);
    r = &cluster_.resources.back();
    Log("resource %s added (%s, %s)", next.name.c_str(), vekstate::TypeWord(next.type),
        vekstate::StateWord(next.state));
  } else {
    *r = next;
  }
  // Clients hear about the resource only when its state or node changed; a change of type or fail
  // mode alone emits nothing.
  if (moved) EmitResource(*r);
  return VEK_OK;
}
