/*
 * Finds the node's admin directory and judges a directory's mount state from stat results alone.
 */
#include "afsmountpoint.h"

#include <errno.h>
#include <sys/stat.h>

#include "zub/zubroot.h"

namespace afs {

std::string AfsMountPoint() { return zub::RootPath("/admin"); }

EAfsMountState AfsMountState(const std::string& dir) {
  struct stat st, parent;
  if (stat(dir.c_str(), &st) != 0) return errno == ENOTCONN ? AFS_STALE : AFS_MISSING;
  if (stat((dir + "/..").c_str(), &parent) != 0) return AFS_MISSING;
  // A mount root lies on another device than its parent; the same device means a plain directory.
  return st.st_dev != parent.st_dev ? AFS_MOUNTED : AFS_NOT_MOUNTED;
}

}  // namespace afs
