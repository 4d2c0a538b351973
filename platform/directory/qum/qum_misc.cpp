/*
 * Resolves a user id to a directory name for C callers: the password database gives the account
 * name, qum::MapUser maps it through the map file below the installation root, and the name is
 * copied into the caller's buffer. Failures return a QUM_ERR_* code and leave the buffer empty.
 */
#include "qum/qum_misc.h"

#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "usermap.h"
#include "zub/zubroot.h"

namespace {
const char kMapPath[] = "/etc/opt/tarvex/qum/usermap.conf";

int Lookup(uid_t uid, char* fdn) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw, *found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return QUM_ERR_NO_USER;

  std::ifstream in(zub::RootPath(kMapPath));
  if (!in) return QUM_ERR_NO_MAP;
  std::stringstream map;
  map << in.rdbuf();
  std::string dn;
  if (!qum::MapUser(map.str(), found->pw_name, &dn)) return QUM_ERR_NOT_MAPPED;
  // The copy includes the terminating zero, so at most QUM_FDN_BUFFER_SIZE - 1 characters fit.
  if (dn.size() >= QUM_FDN_BUFFER_SIZE) return QUM_ERR_TOO_LONG;
  memcpy(fdn, dn.c_str(), dn.size() + 1);
  return QUM_OK;
}
}  // namespace

extern "C" int qumGetUserFDNfromUID(uid_t uid, char* fdn) {
  if (!fdn) return QUM_ERR_PARAMETER;
  fdn[0] = '\0';
  try {
    return Lookup(uid, fdn);
  } catch (...) {  // no exception crosses the C boundary
    fdn[0] = '\0';
    return QUM_ERR_NO_MAP;
  }
}
