// Records kept across restarts: written beside, flushed, renamed into place.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "zub/zubdurable.h"
#include "zub/zubproc.h"

namespace {

// A name no other write uses: the process and a count of this process's
// writes, so that writers in two processes or two threads never meet. O_EXCL
// with O_NOFOLLOW never opens what lies there already (a link, or a file a
// crashed process of the same pid left); a name taken is passed over.
int CreateOwnTemp(const std::string& path, mode_t mode, std::string* temp) {
  static std::atomic<unsigned long> s_nWrites{0};
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".new.%ld.%lu", static_cast<long>(getpid()), s_nWrites.fetch_add(1));
    *temp = path + suffix;
    int fd = open(temp->c_str(), flags, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno EEXIST
}

bool FlushFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return ok;
}

}  // namespace

bool zub::WriteFileDurably(const std::string& path, const std::string& bytes, mode_t mode) {
  if (path.empty() || path[0] != '/') {
    errno = EINVAL;  // a relative path would follow the working folder
    return false;
  }
  std::string temp;
  int fd = CreateOwnTemp(path, mode, &temp);
  if (fd < 0) return false;
  // The umask may have taken bits from the mode given to open.
  bool ok = fchmod(fd, mode) == 0 && zub::WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // The file renamed is the one this write filled: another writer's rename
  // replaces the record whole, and the last rename wins.
  if (ok && rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = error;
    return false;
  }
  return FlushFolder(path);
}
