/*
 * Converts cluster state between its in-memory form and lines of fields, and maps numeric state,
 * type and failure codes to words and back. ToLines writes one CLUSTER line, then one NODE line
 * per node and one RESOURCE line per resource. FromLines reads them back by position, so the field
 * order in the two functions must match. The remaining functions supply display words, defaults
 * for pool name and server DN, and UTC time text.
 */
#include "vekstate.h"

#include <strings.h>
#include <time.h>

#include "vek/veksdk.h"

namespace vekstate {

using vekwire::Fields;
using vekwire::ParseInt;

// Returns the first node with that number, or nullptr when none matches, as for a master of -1.
const XNode* XCluster::Node(int number) const {
  for (const auto& n : nodes)
    if (n.number == number) return &n;
  return nullptr;
}

std::string XCluster::NodeName(int number) const {
  const XNode* n = Node(number);
  return n ? n->name : std::string();
}

// Sets bit n.number for each member node, so members 0 and 3 give 0x9. FromLines limits numbers to
// 0 through 31, which keeps the shift within 32 bits.
uint32_t XCluster::MemberMask() const {
  uint32_t mask = 0;
  for (const auto& n : nodes)
    if (n.member) mask |= 1u << n.number;
  return mask;
}

std::vector<Fields> ToLines(const XCluster& c) {
  std::vector<Fields> lines;
  lines.push_back({"CLUSTER", c.name, c.dn, c.ip, std::to_string(c.epoch), std::to_string(c.master),
                   std::to_string(c.durationMs), std::to_string(c.self)});
  for (const auto& n : c.nodes)
    lines.push_back({"NODE", std::to_string(n.number), n.name, n.root, n.member ? "1" : "0",
                     std::to_string(n.scans), std::to_string(n.rebuilds)});
  for (const auto& r : c.resources)
    lines.push_back({"RESOURCE", r.name, std::to_string(r.type), std::to_string(r.revision),
                     std::to_string(r.state), std::to_string(r.node), std::to_string(r.incarnation),
                     std::to_string(r.upSince), std::to_string(r.fail),
                     std::to_string(r.durationMs), r.pool, r.server, r.ip});
  return lines;
}

// Rejects the whole input on any unknown tag, wrong field count or out-of-range number, and when
// no CLUSTER line is present. A later CLUSTER line overwrites an earlier one. *c is reset first,
// but on false it may still hold the lines read so far. v is scratch space reused for each line.
bool FromLines(const std::vector<Fields>& lines, XCluster* c) {
  *c = XCluster();
  bool haveCluster = false;
  long long v[9];
  for (const auto& f : lines) {
    if (f[0] == "CLUSTER" && f.size() == 8) {
      if (!ParseInt(f[4], 0, UINT32_MAX, &v[0]) || !ParseInt(f[5], -1, 31, &v[1]) ||
          !ParseInt(f[6], 0, INT32_MAX, &v[2]) || !ParseInt(f[7], -1, 31, &v[3]))
        return false;
      c->name = f[1];
      c->dn = f[2];
      c->ip = f[3];
      c->epoch = static_cast<uint32_t>(v[0]);
      c->master = static_cast<int>(v[1]);
      c->durationMs = static_cast<int>(v[2]);
      c->self = static_cast<int>(v[3]);
      haveCluster = true;
    } else if (f[0] == "NODE" && f.size() == 7) {
      XNode n;
      if (!ParseInt(f[1], 0, 31, &v[0]) || !ParseInt(f[5], 0, UINT32_MAX, &v[1]) ||
          !ParseInt(f[6], 0, UINT32_MAX, &v[2]))
        return false;
      n.number = static_cast<int>(v[0]);
      n.name = f[2];
      n.root = f[3];
      n.member = f[4] == "1";
      n.scans = static_cast<unsigned>(v[1]);
      n.rebuilds = static_cast<unsigned>(v[2]);
      c->nodes.push_back(n);
    } else if (f[0] == "RESOURCE" && f.size() == 13) {
      XResource r;
      // Enforced ranges: type 0 to 2, state 0 to 9, node -1 to 31, fail 0 to 3, and durationMs -1
      // or more, where vekctl shows a negative value as default.
      if (!ParseInt(f[2], 0, 2, &v[0]) || !ParseInt(f[3], 0, UINT32_MAX, &v[1]) ||
          !ParseInt(f[4], 0, 9, &v[2]) || !ParseInt(f[5], -1, 31, &v[3]) ||
          !ParseInt(f[6], 0, UINT32_MAX, &v[4]) || !ParseInt(f[7], 0, INT64_MAX / 2, &v[5]) ||
          !ParseInt(f[8], 0, 3, &v[6]) || !ParseInt(f[9], -1, INT32_MAX, &v[7]))
        return false;
      r.name = f[1];
      r.type = static_cast<int>(v[0]);
      r.revision = static_cast<uint32_t>(v[1]);
      r.state = static_cast<int>(v[2]);
      r.node = static_cast<int>(v[3]);
      r.incarnation = static_cast<uint32_t>(v[4]);
      r.upSince = v[5];
      r.fail = static_cast<int>(v[6]);
      r.durationMs = static_cast<int>(v[7]);
      r.pool = f[10];
      r.server = f[11];
      r.ip = f[12];
      c->resources.push_back(r);
    } else {
      return false;
    }
  }
  return haveCluster;
}

namespace {
const char* const kStates[] = {"", "offline", "comatose", "loading", "unloading",
                               "running", "alert", "waiting", "moving"};
const char* const kTypes[] = {"resource", "pool", "template"};
const char* const kFails[] = {"none", "nostart", "comatose", "silent"};

// Case-insensitive search from words[first] up to words[count-1] that returns the matching index.
// Starting kStates at 1 skips its blank slot 0.
bool ParseWord(const std::string& text, const char* const* words, int first, int count,
               int* out) {
  for (int i = first; i < count; ++i)
    if (strcasecmp(text.c_str(), words[i]) == 0) {
      *out = i;
      return true;
    }
  return false;
}
}  // namespace

const char* StateWord(int state) {
  return state >= 1 && state <= 8 ? kStates[state] : "unknown";
}

// Accepts either a number from 1 to 8 or a state word in any letter case, such as 5 or Running.
bool ParseState(const std::string& text, int* state) {
  long long v;
  if (ParseInt(text, 1, 8, &v)) {
    *state = static_cast<int>(v);
    return true;
  }
  return ParseWord(text, kStates, 1, 9, state);
}

const char* TypeWord(int type) { return type >= 0 && type <= 2 ? kTypes[type] : "resource"; }
bool ParseType(const std::string& text, int* type) { return ParseWord(text, kTypes, 0, 3, type); }
const char* FailWord(int mode) { return mode >= 0 && mode <= 3 ? kFails[mode] : "none"; }
bool ParseFail(const std::string& text, int* mode) { return ParseWord(text, kFails, 0, 4, mode); }

std::string PoolName(const XResource& r) { return r.pool.empty() ? r.name : r.pool; }

// With no server set, builds .CN=NAME_SERVER. followed by the dotted cluster DN, so vol1 in
// ou=x.o=y gives .CN=vol1_SERVER.ou=x.o=y.
std::string ServerDN(const XResource& r, const XCluster& c) {
  return r.server.empty() ? ".CN=" + r.name + "_SERVER." + c.dn : r.server;
}

// Zero or negative seconds give an empty string, which callers show as never up. Other values
// become UTC time in a fixed 19-character date-and-time form.
std::string TimeText(long long seconds) {
  if (seconds <= 0) return std::string();
  time_t t = static_cast<time_t>(seconds);
  struct tm tmv;
  gmtime_r(&t, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

}  // namespace vekstate
