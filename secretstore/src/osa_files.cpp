// Files with advisory locks, whole-file helpers and directories.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "osa_internal.h"
#include "secretstore/osacfg.h"
#include "zub/zubproc.h"
#include "zub/zubspawn.h"

// Handed to posix_spawn so that the shell command gets this process's environment.
extern char** environ;

namespace {
// Block size for whole-file reads, writes and copies.
constexpr uint32_t kPiece = 4096;

// Reads up to `length` bytes; the count read, or -1.
ssize_t ReadUpTo(int fd, unsigned char* data, size_t length) {
  // Loops over short reads and EINTR, so fewer than length bytes come back only at end of file.
  size_t got = 0;
  while (got < length) {
    ssize_t n = read(fd, data + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}
}  // namespace

// The path is copied unchanged when it fits with its terminator; otherwise out gets the first
// length - 1 bytes, terminated, and -1 is returned. With length 4 and "abcd", strnlen gives 4, so
// out becomes "abc".
extern "C" int32_t OSA_ExpandPath(const char* path, char* out, uint32_t length) {
  if (!path || !out || length == 0) return -1;
  size_t n = strnlen(path, length);
  if (n == length) {
    std::memcpy(out, path, length - 1);
    out[length - 1] = '\0';
    return -1;
  }
  std::memcpy(out, path, n + 1);
  return 0;
}

extern "C" int32_t OSA_OpenFile(const char* path, uint32_t flags, OSA_FILE* file) {
  if (!path || !file) return -1;
  size_t n = std::strlen(path);
  // The path must fit OSA_PATH_MAX with its terminator, because it is copied into file->path on
  // success.
  if (n >= OSA_PATH_MAX) return -1;
  bool readOnly = flags & OSA_FILE_READONLY;
  int access = (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd;
  if (flags & OSA_FILE_CREATE) {
    // New files get 0644 whatever the process's umask, without touching it.
    fd = open(path, access | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);
    } else if (errno == EEXIST) {
      fd = open(path, access);
    }
  } else {
    fd = open(path, access);
  }
  if (fd < 0) return -1;
  int rc;
  do {
    // Shared lock for read-only openings, exclusive otherwise; flock blocks until granted and is
    // retried on EINTR.
    rc = flock(fd, readOnly ? LOCK_SH : LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  // Truncate only once the lock is held, so that a reader never sees it.
  if (rc != 0 || ((flags & OSA_FILE_CREATE) && !readOnly && ftruncate(fd, 0) != 0)) {
    close(fd);
    return -1;
  }
  // The handle is filled only on success, so a failed open leaves *file as it was.
  std::memcpy(file->path, path, n + 1);
  file->fd = fd;
  return 0;
}

extern "C" int32_t OSA_CreateFile(const char* path, uint32_t flags, OSA_FILE* file) {
  return OSA_OpenFile(path, flags | OSA_FILE_CREATE, file);
}

extern "C" int32_t OSA_CloseFile(OSA_FILE* file) {
  if (!file || file->fd < 0) return -1;
  flock(file->fd, LOCK_UN);
  int rc = close(file->fd);
  // The descriptor is reset so that a second close returns -1 instead of closing whatever
  // descriptor now has that number.
  file->fd = -1;
  return rc;
}

extern "C" int32_t OSA_ReadBytes(OSA_FILE* file, uint32_t offset, void* buffer, uint32_t size,
                                 uint32_t* count) {
  if (count) *count = 0;
  if (!file || file->fd < 0 || (!buffer && size)) return -1;
  auto* p = static_cast<unsigned char*>(buffer);
  uint32_t got = 0;
  while (got < size) {
    // Positional reads leave the file offset alone; a return of 0 with *count below size means end
    // of file was reached.
    ssize_t n = pread(file->fd, p + got, size - got, static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  if (count) *count = got;
  return 0;
}

extern "C" int32_t OSA_WriteBytes(OSA_FILE* file, uint32_t offset, const void* data,
                                  uint32_t length, uint32_t* count) {
  if (count) *count = 0;
  if (!file || file->fd < 0 || (!data && length)) return -1;
  const auto* p = static_cast<const unsigned char*>(data);
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(file->fd, p + done, length - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also ends the loop, so it cannot spin; the partial count is still reported
    // and -1 returned.
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  if (count) *count = done;
  return done == length ? 0 : -1;
}

extern "C" int32_t OSA_FileExist(const char* path) {
  if (!path) return -1;
  // Existence here means openable for reading, so an unreadable file reports -1.
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

extern "C" int32_t OSA_GetFileSize(const char* path, uint32_t* size) {
  if (size) *size = 0;
  if (!path) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // A failed fstat still returns 0, leaving *size at 0.
  if (size && fstat(fd, &st) == 0) *size = static_cast<uint32_t>(st.st_size);
  close(fd);
  return 0;
}

extern "C" int32_t OSA_ReadFile(const char* path, void** data, uint32_t* size) {
  // On success the caller owns *data and releases it with free.
  if (!path || !data || !size) return -1;
  *data = nullptr;
  *size = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size > 0x7FFFFFFF) {
    close(fd);
    return -1;
  }
  uint32_t length = static_cast<uint32_t>(st.st_size);
  // An empty file still gets a one-byte buffer, so success never returns null data.
  auto* buf = static_cast<unsigned char*>(std::malloc(length ? length : 1));
  if (!buf) {
    close(fd);
    return -1;
  }
  for (uint32_t done = 0; done < length;) {
    uint32_t piece = length - done < kPiece ? length - done : kPiece;
    // A short read means the file shrank after fstat; the whole read then fails and nothing is
    // returned.
    if (ReadUpTo(fd, buf + done, piece) != static_cast<ssize_t>(piece)) {
      std::free(buf);
      close(fd);
      return -1;
    }
    done += piece;
  }
  close(fd);
  *data = buf;
  *size = length;
  return 0;
}

// The new content goes into a temporary file beside the old one, which the
// rename replaces at once: a failure or a crash halfway leaves the old file.
extern "C" int32_t OSA_WriteFile(const char* path, const void* data, uint32_t length) try {
  if (!path || (!data && length)) return -1;
  // mkostemp replaces the six X's; keeping the temporary beside the target keeps the rename on one
  // file system.
  std::string tmp = std::string(path) + ".XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return -1;
  bool ok = fchmod(fd, 0644) == 0;
  const auto* p = static_cast<const unsigned char*>(data);
  for (uint32_t done = 0; ok && done < length;) {
    uint32_t piece = length - done < kPiece ? length - done : kPiece;
    ok = zub::WriteAll(fd, p + done, piece);
    done += piece;
  }
  // fsync before the rename puts the content on disk before the name points at it.
  ok = ok && fsync(fd) == 0;
  // close runs even after a failed write so the descriptor is not kept, and its result counts too.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0) {
    unlink(tmp.c_str());
    return -1;
  }
  return 0;
} catch (...) {
  return -1;
}

// The source is held under a shared lock and the destination is created or truncated under an
// exclusive one for the whole copy.
extern "C" int32_t OSA_CopyFile(const char* destination, const char* source) {
  OSA_FILE in, out;
  if (OSA_OpenFile(source, OSA_FILE_READONLY, &in) != 0) return -1;
  auto* buf = static_cast<unsigned char*>(std::malloc(kPiece));
  if (!buf) {
    OSA_CloseFile(&in);
    return -17;
  }
  int32_t rc = -1;
  if (OSA_CreateFile(destination, 0, &out) == 0) {
    rc = 0;
    for (;;) {
      ssize_t n = ReadUpTo(in.fd, buf, kPiece);
      if (n < 0 || (n > 0 && !zub::WriteAll(out.fd, buf, static_cast<size_t>(n)))) {
        rc = -1;
        break;
      }
      // ReadUpTo is short only at end of file, so a short piece ends the copy; a file whose size
      // is a multiple of kPiece ends with a zero read.
      if (static_cast<size_t>(n) < kPiece) break;
    }
    OSA_CloseFile(&out);
  }
  std::free(buf);
  OSA_CloseFile(&in);
  return rc;
}

extern "C" int32_t OSA_Mkdir(const char* path) {
  // Owner-only permissions; an existing directory gives -1.
  return path && mkdir(path, 0700) == 0 ? 0 : -1;
}

extern "C" int32_t OSA_DeleteFile(const char* path) {
  return path && unlink(path) == 0 ? 0 : -1;
}

// Runs the configuration's "MkUserDir" string through /bin/sh -c and returns the shell's exit
// status: errno when the configuration cannot be opened, 2 when the key is missing, not a string
// or too long, and -1 when spawning or waiting fails or the shell did not exit normally.
extern "C" int32_t OSA_MkUserdir(void* ignored) try {
  std::string cfg = osa::ConfigFilePath();
  int fd = open(cfg.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char command[OSA_CFG_LINE_MAX + 1];
  char type = 0;
  long n = OSA_unxCfgLookup(fd, "MkUserDir", &type, command, sizeof command);
  close(fd);
  if (n <= 0 || type != 's' || static_cast<size_t>(n) > sizeof command) return 2;
  // The value is an administrator's shell command by definition.
  const char* argv[] = {"/bin/sh", "-c", command, nullptr};
  pid_t pid;
  zub::CCleanSpawnAttr attr;
  if (posix_spawn(&pid, "/bin/sh", nullptr, attr.Get(), const_cast<char**>(argv), environ) != 0)
    return -1;
  int status = 0;
  // waitpid is retried on EINTR so the status of this child is not lost.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
} catch (...) {
  return -1;
}
