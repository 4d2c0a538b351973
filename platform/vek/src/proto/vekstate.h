// The simulator's state as its STATE request reports it, and the names of
// states, types and failure modes shared by the simulator and its clients.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vekwire.h"

namespace vekstate {

// How a resource misbehaves on its next changes.
enum EFailMode { FAIL_NONE = 0, FAIL_NOSTART, FAIL_COMATOSE, FAIL_SILENT };

struct XNode {
  int number = -1;
  std::string name, root;
  bool member = false;
  unsigned scans = 0, rebuilds = 0;
};

struct XResource {
  std::string name;
  int type = 0;             // VEK_TYPE_*
  uint32_t revision = 0;
  int state = 1;            // VEK_STATE_*
  int node = -1;
  uint32_t incarnation = 0; // number of times it came online
  long long upSince = 0;    // seconds since the epoch, 0 when not running
  int fail = FAIL_NONE;
  int durationMs = -1;      // -1: the cluster's default
  std::string pool, server, ip;
};

struct XCluster {
  std::string name, dn, ip;
  uint32_t epoch = 0;
  int master = -1;
  int durationMs = 0;
  int self = -1;            // the node whose socket answered, -1 for the control socket
  std::vector<XNode> nodes;          // configured nodes, by number
  std::vector<XResource> resources;  // in creation order

  const XNode* Node(int number) const;
  std::string NodeName(int number) const;  // "" when not configured
  uint32_t MemberMask() const;
};

// Lines of a STATE reply, and back.
std::vector<vekwire::Fields> ToLines(const XCluster& cluster);
bool FromLines(const std::vector<vekwire::Fields>& lines, XCluster* cluster);

// Names used on the command line and in reply documents.
const char* StateWord(int state);        // "running", ...; "unknown" for others
bool ParseState(const std::string& text, int* state);  // word or number 1..8
const char* TypeWord(int type);          // "resource", "pool", "template"
bool ParseType(const std::string& text, int* type);
const char* FailWord(int mode);
bool ParseFail(const std::string& text, int* mode);

// Pool defaults derived from the resource and the cluster.
std::string PoolName(const XResource& r);
std::string ServerDN(const XResource& r, const XCluster& c);

// "YYYY-MM-DD HH:MM:SS" in UTC, "" for 0.
std::string TimeText(long long seconds);

}  // namespace vekstate
