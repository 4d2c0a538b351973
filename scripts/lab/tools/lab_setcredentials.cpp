// lab_setcredentials: stores in this cluster's directory object the user
// name and password with which the cluster's engine logs in to the object
// manager of the peer cluster PEER, protected with the cluster's machine
// key, as the engine itself stores them. The lab's set-up runs it with
// ZUB_ROOT set to a node's root (the node's directory gateway and machine
// key) before the daemons start; user name and password come on standard
// input, one line each, never on the command line.
//
//   lab_setcredentials CLUSTER-DN CLUSTER-NAME PEER < user-and-password
//
// Exit status 0 when stored; 2 when PEER is not in the cluster's peer list;
// 1 for any other failure (its status code on standard error).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/xmldocs.h"

namespace {

void ToStderr(int, const char* line, void*) { std::fprintf(stderr, "%s\n", line); }

bool IsPeer(const CDsmlEntry& cluster, const char* peer) {
  for (const CDsmlString& value : cluster.GetAttribute(CDsmlString(g_ppszZubAttrs[9])).GetStringValueArray()) {
    _XZUBPEER entry;
    std::memset(&entry, 0, sizeof entry);
    if (ZUBLIB_ParsePeerXml(value.GetString(), value.GetLength(), &entry) == ERR_SUCCESS &&
        strcasecmp(entry.szName, peer) == 0)
      return true;
  }
  return false;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void Wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(&s[0], s.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s CLUSTER-DN CLUSTER-NAME PEER < user-and-password\n", argv[0]);
    return 1;
  }
  ZUBLIB_SetLogHook(ToStderr, nullptr);
  g_strClusterDN.Set(CDsmlString(argv[1]));
  g_strClusterName.Set(CDsmlString(argv[2]));
  CDsmlEntry cluster;
  uint32_t rc = ZUBLIB_ReadEntry(argv[1], false, &cluster);
  if (rc != ERR_SUCCESS) {
    std::fprintf(stderr, "cannot read %s: %u\n", argv[1], rc);
    return 1;
  }
  if (!IsPeer(cluster, argv[3])) {
    std::fprintf(stderr, "%s is not a peer of %s\n", argv[3], argv[2]);
    return 2;
  }
  std::string user, password;
  std::getline(std::cin, user);
  std::getline(std::cin, password);
  std::string bytes = user + '\0' + password + '\0';
  std::string hex = Hex(bytes);
  rc = ZubEng::StoreCredentials(argv[3], hex.c_str(), 0);
  Wipe(user);
  Wipe(password);
  Wipe(bytes);
  Wipe(hex);
  if (rc != ERR_SUCCESS) {
    std::fprintf(stderr, "credentials for %s not stored: %u\n", argv[3], rc);
    return 1;
  }
  return 0;
}
