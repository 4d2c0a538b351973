// Records kept across restarts: written beside, flushed, renamed into place.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zub/zubdurable.h"
#include "zub/zubproc.h"

namespace {

// A link or a file left at the temporary name by a crash or by someone else
// is removed and the name taken again: O_EXCL with O_NOFOLLOW never writes
// through what lies there.
int CreateTemp(const std::string& temp, mode_t mode) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temp.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) fd = open(temp.c_str(), flags, mode);
  return fd;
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
  const std::string temp = path + ".new";
  int fd = CreateTemp(temp, mode);
  if (fd < 0) return false;
  // The umask may have taken bits from the mode given to open.
  bool ok = fchmod(fd, mode) == 0 && zub::WriteAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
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
