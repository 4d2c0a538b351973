// What the test daemon's fake handlers answer, and how a test steers them.
// The answers follow from the request, so a caller can tell its own answer
// from anybody else's:
//   message 0  the connections "peer0".."peer<N-1>" (N from the control file
//              "connections", default 3); peer<i> has state i, peer1 has no
//              stored user and state 2
//   message 1  the requested cluster name; the inner cluster's revision n
//              gives n peers, n rules and n peer statuses (see the fake)
//   message 2  the named resource, or for an empty name as many resources
//              "res<i>" as the request's priority says
//   message 3, 4, 5, 8  one line per call in the calls log
//   message 6  "<reply param=\"P\">D</reply>" for parameter P and data D;
//              data "noreply" gives an empty reply; a parameter other than
//              "Config" or "Manage" fails
//   message 7  PrivilegesOf(user name)
// A file "fail.<id>" holding a status makes that message's handler fill its
// answer and then fail with that status; "sleep.<id>" holding milliseconds
// makes it pause that long first; while a file "hold" exists, every handler
// waits for it to go.
#pragma once

#include <stdint.h>

#include <string>

namespace fakeipc {

// Control files and the calls log live in this folder under the root.
const char kControlDir[] = "/var/opt/tarvex/zub/fake";

inline uint32_t PrivilegesOf(const char* dn) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (; dn && *dn; ++dn) h = (h ^ static_cast<unsigned char>(*dn)) * 16777619u;
  return h;
}

inline std::string VfsReply(const std::string& param, const std::string& data) {
  return "<reply param=\"" + param + "\">" + data + "</reply>";
}

}  // namespace fakeipc
