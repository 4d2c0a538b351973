#include "afsfs.h"

#include <cxxabi.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "afscontrolfile.h"
#include "zub/zublog.h"

namespace afs {

// An open file or folder of the store.
struct XAFSOPENFILE {
  int fd = -1;  // the store file (for a control file: opened for its status only)
  DIR* dir = nullptr;  // an open folder (fd is its descriptor)
  std::unique_ptr<CAfsControlSession> control;
};

namespace {

XAFSMOUNT* Mount() { return static_cast<XAFSMOUNT*>(fuse_get_context()->private_data); }

// FUSE paths are absolute within the mount and free of "." and "..".
std::string Rel(const char* path) {
  if (!path || !path[0] || (path[0] == '/' && !path[1])) return ".";
  return path[0] == '/' ? std::string(path + 1) : std::string(path);
}

XAFSOPENFILE* Open(fuse_file_info* fi) { return reinterpret_cast<XAFSOPENFILE*>(fi->fh); }

int Err() { return -errno; }

// Owner and group of a new file or directory: the caller, or the directory's
// group when that directory is set-group-ID (left to the store, which did it).
int GiveToCaller(const std::string& rel) {
  const fuse_context* ctx = fuse_get_context();
  std::string parent = rel.find('/') == std::string::npos ? "." : rel.substr(0, rel.rfind('/'));
  struct stat pst;
  gid_t gid = ctx->gid;
  if (fstatat(Mount()->storeFd, parent.c_str(), &pst, 0) == 0 && (pst.st_mode & S_ISGID))
    gid = static_cast<gid_t>(-1);
  if (fchownat(Mount()->storeFd, rel.c_str(), ctx->uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return Err();
  return 0;
}

void Track(XAFSOPENFILE* f) {
  std::lock_guard<std::mutex> lock(Mount()->openMutex);
  Mount()->open.insert(f);
}

void Untrack(XAFSOPENFILE* f) {
  std::lock_guard<std::mutex> lock(Mount()->openMutex);
  Mount()->open.erase(f);
}

void FreeOpenFile(XAFSOPENFILE* f) {
  if (f->dir) closedir(f->dir);
  else if (f->fd >= 0) close(f->fd);
  delete f;
}

// A descriptor closed with its scope.
struct XFd {
  int fd = -1;
  ~XFd() {
    if (fd >= 0) close(fd);
  }
};

// Opens the folder that holds `rel` (for its status and to open the file in
// it: a definition is judged by the folder it really lies in) and gives the
// file's name in it.
int OpenFolder(const std::string& rel, std::string* name) {
  size_t slash = rel.rfind('/');
  *name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "." : rel.substr(0, slash);
  return openat(Mount()->storeFd, folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A control file by path, for the operations that change content.
bool IsControlFile(const std::string& rel) {
  std::string name;
  XFd dir{OpenFolder(rel, &name)};
  if (dir.fd < 0) return false;
  XFd file{openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return false;
  CAfsDefinition def;
  struct stat st;
  return AfsInspectFile(dir.fd, file.fd, &def, &st);
}

void* OpInit(fuse_conn_info*, fuse_config* cfg) {
  // Every look is fresh: a file may become a control file at any write, and
  // several processes share the files.
  cfg->entry_timeout = 0;
  cfg->attr_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->use_ino = 1;
  // Open files keep working after an unlink through their own descriptor.
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  // Control files have no size of their own: every read and write reaches us.
  cfg->direct_io = 1;
  return fuse_get_context()->private_data;
}

void OpDestroy(void* data) {
  auto* m = static_cast<XAFSMOUNT*>(data);
  std::lock_guard<std::mutex> lock(m->openMutex);
  for (XAFSOPENFILE* f : m->open) FreeOpenFile(f);
  m->open.clear();
}

int OpGetattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi && Open(fi)) return fstat(Open(fi)->fd, st) == 0 ? 0 : Err();
  return fstatat(Mount()->storeFd, Rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Err();
}

int OpMkdir(const char* path, mode_t mode) {
  std::string rel = Rel(path);
  if (mkdirat(Mount()->storeFd, rel.c_str(), mode) != 0) return Err();
  int rc = GiveToCaller(rel);
  if (rc != 0) unlinkat(Mount()->storeFd, rel.c_str(), AT_REMOVEDIR);
  return rc;
}

int OpUnlink(const char* path) {
  std::string rel = Rel(path);
  struct stat st;
  bool known = fstatat(Mount()->storeFd, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (unlinkat(Mount()->storeFd, rel.c_str(), 0) != 0) return Err();
  if (known && st.st_nlink <= 1) Mount()->replies.Forget({st.st_dev, st.st_ino});
  return 0;
}

int OpRmdir(const char* path) {
  return unlinkat(Mount()->storeFd, Rel(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : Err();
}

int OpRename(const char* from, const char* to, unsigned int flags) {
  std::string relTo = Rel(to);
  struct stat st;
  bool replaced = !(flags & RENAME_EXCHANGE) &&
                  fstatat(Mount()->storeFd, relTo.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (renameat2(Mount()->storeFd, Rel(from).c_str(), Mount()->storeFd, relTo.c_str(), flags) != 0)
    return Err();
  if (replaced && st.st_nlink <= 1) Mount()->replies.Forget({st.st_dev, st.st_ino});
  return 0;
}

int OpChmod(const char* path, mode_t mode, fuse_file_info* fi) {
  if (fi && Open(fi)) return fchmod(Open(fi)->fd, mode) == 0 ? 0 : Err();
  return fchmodat(Mount()->storeFd, Rel(path).c_str(), mode, 0) == 0 ? 0 : Err();
}

int OpChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  if (fi && Open(fi)) return fchown(Open(fi)->fd, uid, gid) == 0 ? 0 : Err();
  return fchownat(Mount()->storeFd, Rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                          : Err();
}

int OpTruncate(const char* path, off_t size, fuse_file_info* fi) {
  if (fi && Open(fi)) {
    // A control file's definition is not its content: truncating it (as an
    // open with O_TRUNC does) leaves it alone.
    if (Open(fi)->control) return 0;
    return ftruncate(Open(fi)->fd, size) == 0 ? 0 : Err();
  }
  std::string rel = Rel(path);
  if (IsControlFile(rel)) return 0;
  int fd = openat(Mount()->storeFd, rel.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err();
  int rc = ftruncate(fd, size) == 0 ? 0 : Err();
  close(fd);
  return rc;
}

int OpUtimens(const char* path, const struct timespec tv[2], fuse_file_info* fi) {
  if (fi && Open(fi)) return futimens(Open(fi)->fd, tv) == 0 ? 0 : Err();
  return utimensat(Mount()->storeFd, Rel(path).c_str(), tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Err();
}

int OpOpen(const char* path, fuse_file_info* fi);

int OpCreate(const char* path, mode_t mode, fuse_file_info* fi) {
  std::string rel = Rel(path);
  int flags = (fi->flags & ~(O_NOCTTY | O_DIRECT)) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(Mount()->storeFd, rel.c_str(), flags, mode);
  // Created by someone else since the kernel looked: open what is there, which
  // may be a control file.
  if (fd < 0 && errno == EEXIST && !(fi->flags & O_EXCL)) return OpOpen(path, fi);
  if (fd < 0) return Err();
  int rc = GiveToCaller(rel);
  if (rc != 0) {
    close(fd);
    unlinkat(Mount()->storeFd, rel.c_str(), 0);
    return rc;
  }
  auto* f = new XAFSOPENFILE;
  f->fd = fd;
  Track(f);
  fi->fh = reinterpret_cast<uint64_t>(f);
  return 0;
}

int OpOpen(const char* path, fuse_file_info* fi) {
  std::string rel = Rel(path), name;
  XFd dir{OpenFolder(rel, &name)};
  if (dir.fd < 0) return Err();
  int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Err();
  CAfsDefinition def;
  struct stat st;
  auto f = std::make_unique<XAFSOPENFILE>();
  if (AfsInspectFile(dir.fd, fd, &def, &st)) {
    int acc = fi->flags & O_ACCMODE;
    f->fd = fd;
    f->control = std::make_unique<CAfsControlSession>(def, XAFSFILEKEY(st.st_dev, st.st_ino),
                                                      &Mount()->replies, "/" + rel);
    std::string error;
    int rc = f->control->Open(acc != O_WRONLY, acc != O_RDONLY, &error);
    if (rc != 0) {
      ZUBLIB_Log(LOG_ERR, "afs: /%s: %s", rel.c_str(), error.c_str());
      FreeOpenFile(f.release());
      return rc;
    }
  } else {
    close(fd);
    // The store may not take O_DIRECT; our own reads are direct anyway.
    int flags = fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_DIRECT);
    f->fd = openat(dir.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    if (f->fd < 0) return Err();
  }
  Track(f.get());
  fi->fh = reinterpret_cast<uint64_t>(f.release());
  return 0;
}

int OpRead(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  XAFSOPENFILE* f = Open(fi);
  if (f->control) return static_cast<int>(f->control->Read(buf, size, off));
  ssize_t n = pread(f->fd, buf, size, off);
  return n < 0 ? Err() : static_cast<int>(n);
}

int OpWrite(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  XAFSOPENFILE* f = Open(fi);
  // A control file's writes form the request wherever the writer stands.
  if (f->control) return static_cast<int>(f->control->Write(buf, size));
  ssize_t n = pwrite(f->fd, buf, size, off);
  return n < 0 ? Err() : static_cast<int>(n);
}

int OpFlush(const char*, fuse_file_info* fi) {
  XAFSOPENFILE* f = Open(fi);
  if (f->control) f->control->Flush();
  return 0;
}

int OpRelease(const char*, fuse_file_info* fi) {
  ++Mount()->releases;
  XAFSOPENFILE* f = Open(fi);
  if (f->control) f->control->Flush();
  Untrack(f);
  FreeOpenFile(f);
  return 0;
}

int OpFsync(const char*, int datasync, fuse_file_info* fi) {
  XAFSOPENFILE* f = Open(fi);
  if (f->control) return 0;
  return (datasync ? fdatasync(f->fd) : fsync(f->fd)) == 0 ? 0 : Err();
}

int OpStatfs(const char*, struct statvfs* st) {
  return fstatvfs(Mount()->storeFd, st) == 0 ? 0 : Err();
}

int OpOpendir(const char* path, fuse_file_info* fi) {
  int fd = openat(Mount()->storeFd, Rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Err();
  auto f = std::make_unique<XAFSOPENFILE>();
  f->dir = fdopendir(fd);
  if (!f->dir) {
    int rc = Err();
    close(fd);
    return rc;
  }
  f->fd = fd;
  Track(f.get());
  fi->fh = reinterpret_cast<uint64_t>(f.release());
  return 0;
}

int OpReaddir(const char*, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info* fi,
              fuse_readdir_flags) {
  DIR* dir = Open(fi)->dir;
  rewinddir(dir);
  for (;;) {
    errno = 0;
    dirent* e = readdir(dir);
    if (!e) return errno ? Err() : 0;
    struct stat st;
    std::memset(&st, 0, sizeof st);
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (filler(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) return 0;
  }
}

int OpReleasedir(const char*, fuse_file_info* fi) {
  ++Mount()->releases;
  XAFSOPENFILE* f = Open(fi);
  Untrack(f);
  FreeOpenFile(f);
  return 0;
}

// No exception may reach libfuse: a callback that cannot allocate fails with
// ENOMEM, anything else with EIO.
template <typename F>
int Guard(F body) {
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    return -ENOMEM;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "afs: %s", e.what());
    return -EIO;
  } catch (...) {
    return -EIO;
  }
}

#define AFS_GUARDED(op) [](auto... args) { return Guard([&] { return op(args...); }); }

fuse_operations MakeOperations() {
  fuse_operations ops;
  std::memset(&ops, 0, sizeof ops);
  ops.init = OpInit;
  ops.destroy = OpDestroy;
  ops.getattr = AFS_GUARDED(OpGetattr);
  ops.mkdir = AFS_GUARDED(OpMkdir);
  ops.unlink = AFS_GUARDED(OpUnlink);
  ops.rmdir = AFS_GUARDED(OpRmdir);
  ops.rename = AFS_GUARDED(OpRename);
  ops.chmod = AFS_GUARDED(OpChmod);
  ops.chown = AFS_GUARDED(OpChown);
  ops.truncate = AFS_GUARDED(OpTruncate);
  ops.utimens = AFS_GUARDED(OpUtimens);
  ops.create = AFS_GUARDED(OpCreate);
  ops.open = AFS_GUARDED(OpOpen);
  ops.read = AFS_GUARDED(OpRead);
  ops.write = AFS_GUARDED(OpWrite);
  ops.flush = AFS_GUARDED(OpFlush);
  ops.release = AFS_GUARDED(OpRelease);
  ops.fsync = AFS_GUARDED(OpFsync);
  ops.statfs = AFS_GUARDED(OpStatfs);
  ops.opendir = AFS_GUARDED(OpOpendir);
  ops.readdir = AFS_GUARDED(OpReaddir);
  ops.releasedir = AFS_GUARDED(OpReleasedir);
  return ops;
}

}  // namespace

const fuse_operations* AfsOperations() {
  static const fuse_operations ops = MakeOperations();
  return &ops;
}

}  // namespace afs
