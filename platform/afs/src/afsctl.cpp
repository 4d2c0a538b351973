// afsctl: control files of a node without going through a mount.
//
//   afsctl request PATH TEXT   writes TEXT as one request into the command
//                              file PATH and prints the reply
//   afsctl read PATH           prints what a read of PATH gives
//
// PATH is the file's path as the node sees it ("/admin/Tarvex/Cluster/...",
// under $ZUB_ROOT). When the node's administration file system is mounted the
// file is used through it, like any program would; otherwise afsctl reads the
// file's definition and calls the handler itself, in its own process.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "afscontrolfile.h"
#include "afsmountpoint.h"
#include "zub/zubroot.h"

namespace {

const char kUsage[] =
    "usage: afsctl request PATH TEXT   write TEXT into the command file PATH, print the reply\n"
    "       afsctl read PATH           print what reading PATH gives\n"
    "PATH is a file under /admin (taken under $ZUB_ROOT)\n";

int Usage(const std::string& why) {
  std::fprintf(stderr, "afsctl: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "afsctl: %s\n", text.c_str());
  return 1;
}

bool WriteAll(int fd, const char* data, size_t len) {
  while (len) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool PrintAll(const std::string& text) {
  return WriteAll(STDOUT_FILENO, text.data(), text.size());
}

// Reads an open file to its end from its current position.
bool ReadToEnd(int fd, std::string* out) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(buf, static_cast<size_t>(n));
  }
}

// PATH must name something under /admin, without ".." that could lead out.
bool ValidPath(const std::string& path) {
  if (path.compare(0, 6, "/admin") != 0 || (path.size() > 6 && path[6] != '/')) return false;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (path.compare(pos, next - pos, "..") == 0 && next - pos == 2) return false;
    pos = next + 1;
  }
  return true;
}

// Through the mount: what any program does.
int ThroughMount(const std::string& path, const std::string& full, const char* text) {
  int fd = open(full.c_str(), (text ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return Fail(path + ": " + std::strerror(errno));
  std::string reply;
  bool ok = true;
  std::string what;
  if (text && !WriteAll(fd, text, std::strlen(text))) {
    ok = false;
    what = "write";
  } else if (text && lseek(fd, 0, SEEK_SET) != 0) {
    ok = false;
    what = "seek";
  } else if (!ReadToEnd(fd, &reply)) {
    ok = false;
    what = "read";
  }
  int err = errno;
  close(fd);
  if (!ok) return Fail(path + ": " + what + ": " + std::strerror(err));
  return PrintAll(reply) ? 0 : Fail("cannot write the reply");
}

// Without a mount: the file's own definition, served in this process.
int Directly(const std::string& path, const std::string& full, const char* text) {
  // The folder first: a definition is judged by the folder it lies in.
  const size_t slash = full.rfind('/');
  int dir = open(full.substr(0, slash + 1).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return Fail(path + ": " + std::strerror(errno));
  int fd = openat(dir, full.c_str() + slash + 1, (text ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    close(dir);
    return Fail(path + ": " + std::strerror(err));
  }
  afs::CAfsDefinition def;
  struct stat st = {};
  bool control = afs::AfsInspectFile(dir, fd, &def, &st);
  close(dir);
  if (!control) {
    if (text) {
      close(fd);
      return Fail(path + " is not a control file");
    }
    // A plain file reads as itself.
    std::string content;
    bool ok = S_ISREG(st.st_mode) && ReadToEnd(fd, &content);
    int err = errno;
    close(fd);
    if (!ok) return Fail(path + ": " + (S_ISREG(st.st_mode) ? std::strerror(err) : "not a file"));
    return PrintAll(content) ? 0 : Fail("cannot write the reply");
  }
  close(fd);
  if (text && !def.IsCommand()) return Fail(path + " is a read-only control file");

  afs::CAfsReplyStore replies;
  afs::CAfsControlSession session(def, afs::XAFSFILEKEY(st.st_dev, st.st_ino), &replies, path);
  std::string error;
  if (session.Open(!text || def.Read().present, text != nullptr, &error) != 0)
    return Fail(path + ": " + error);
  int rc = 0;
  if (text) {
    ssize_t n = session.Write(text, std::strlen(text));
    if (n < 0) return Fail(path + ": " + std::strerror(static_cast<int>(-n)));
    rc = session.Flush();
  }
  std::string reply;
  char buf[4096];
  for (off_t off = 0;;) {
    ssize_t n = session.Read(buf, sizeof buf, off);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    off += n;
  }
  if (!PrintAll(reply)) return Fail("cannot write the reply");
  if (rc != 0) return Fail(path + ": the handler " + def.Write().symbol + " returned " + std::to_string(rc));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  const std::string command = argv[1];
  const char* text = nullptr;
  if (command == "request") {
    if (argc != 4) return Usage("request takes PATH and TEXT");
    text = argv[3];
  } else if (command == "read") {
    if (argc != 3) return Usage("read takes PATH");
  } else if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  } else {
    return Usage("unknown command: " + command);
  }
  const std::string path = argv[2];
  if (!ValidPath(path)) return Usage("PATH must be a path under /admin: " + path);

  const std::string full = zub::RootPath(path);
  switch (afs::AfsMountState(afs::AfsMountPoint())) {
    case afs::AFS_MOUNTED: return ThroughMount(path, full, text);
    case afs::AFS_STALE:
      return Fail(afs::AfsMountPoint() + " holds a stale mount; remove it with: fusermount3 -u " +
                  afs::AfsMountPoint());
    default: return Directly(path, full, text);
  }
}
