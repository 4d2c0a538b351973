// The administration file system mounted at a private root's /admin: control
// files served through the kernel, plain files and directories as usual.
#include <dirent.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "afscontrolfile.h"

#include "afs/afsmounttest.h"
#include "zubtest/zubreaper.h"
#include "afstesting.h"

namespace {

using namespace afstest;
using zubtest::RunProgram;
using zubtest::XRun;

class AfsMount : public ::testing::Test {
 protected:
  void SetUp() override {
    AFSTEST_SKIP_WITHOUT_FUSE();
    // New files get the modes the system's own registration gives them.
    umask_ = umask(007);
    admin_.emplace(root_.path(), LibDir());
    ASSERT_TRUE(admin_->mounted());
    mnt_ = admin_->path();
  }
  void TearDown() override {
    admin_.reset();
    umask(umask_);
  }

  std::string P(const std::string& rel) const { return mnt_ + "/" + rel; }

  // Makes a control file the way the system registers one.
  void Define(const std::string& rel, const std::string& definition, mode_t mode = 0660) {
    int fd = open(P(rel).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << rel << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, definition.data(), definition.size()),
              static_cast<ssize_t>(definition.size()));
    ASSERT_EQ(close(fd), 0);
  }

  // One request the way the engine sends it: open r+, write, seek 0, read.
  std::string Request(int fd, const std::vector<std::string>& writes, size_t chunk = 511) {
    for (const auto& w : writes)
      EXPECT_EQ(write(fd, w.data(), w.size()), static_cast<ssize_t>(w.size())) << std::strerror(errno);
    EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0);
    return ReadRest(fd, chunk);
  }
  std::string Request(const std::string& rel, const std::string& text) {
    int fd = open(P(rel).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return "<open failed: " + std::string(std::strerror(errno)) + ">";
    std::string reply = Request(fd, {text});
    close(fd);
    return reply;
  }

  static pid_t ReadPid(const std::string& file) {
    return static_cast<pid_t>(std::atol(zubtest::ReadFile(file).c_str()));
  }

  // Runs `body` in a child process with other credentials; true when it
  // returned true.
  static bool AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
                     const std::function<bool()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
      bool ok = setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 &&
                setuid(uid) == 0 && body();
      _exit(ok ? 0 : 1);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }

  // Resident memory of a process, in bytes.
  static long Resident(pid_t pid) {
    std::string status = zubtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6) * 1024;
  }

  zubtest::TempRoot root_;
  std::optional<CMountedAdmin> admin_;
  std::string mnt_;
  mode_t umask_ = 022;
};

TEST_F(AfsMount, DefinitionsMakeControlFilesAndHandlersGetTheirArguments) {
  ASSERT_EQ(mkdir(P("Tarvex").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(P("Tarvex/Cluster").c_str(), 0700), 0);
  const std::string cmd = CommandDefinition("AfsTestWrite", kLib, "Config");
  Define("Tarvex/Cluster/T.cmd", cmd);
  Define("Tarvex/Cluster/R.txt", ReadOnlyDefinition("AfsTestRead", LibDir() + "/" + kLib, "Readme"));
  Define("Tarvex/Cluster/W.cmd",
         CommandWithReadDefinition("AfsTestRead", kLib, "R", "AfsTestWrite", kLib, "W"));
  Define("Tarvex/Cluster/P.txt", "<zubRequest/>");

  // A read-only file calls its read function.
  EXPECT_EQ(GetFile(P("Tarvex/Cluster/R.txt")), "read plen=6 param=[Readme] used=0\n");
  // A plain file is what was written.
  EXPECT_EQ(GetFile(P("Tarvex/Cluster/P.txt")), "<zubRequest/>");

  // Two writes form one request; a long reply comes back in small reads.
  int fd = open(P("Tarvex/Cluster/T.cmd").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string head = "<zubRequest>" + std::string(3000, 'x');
  EXPECT_EQ(Request(fd, {head, "</zubRequest>"}), WriteReply("Config", head + "</zubRequest>"));
  // The next request on the same open replaces the reply.
  EXPECT_EQ(Request(fd, {"again"}), WriteReply("Config", "again"));
  close(fd);

  // With a cookie the read function follows the write on the same result.
  std::string w = WriteReply("W", "q");
  EXPECT_EQ(Request("Tarvex/Cluster/W.cmd", "q"),
            w + "read plen=1 param=[R] used=" + std::to_string(w.size()) + "\n");

  // The definition stays the file's content; an open with O_TRUNC does not
  // touch it.
  struct stat st;
  ASSERT_EQ(stat(P("Tarvex/Cluster/T.cmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, static_cast<off_t>(cmd.size()));
  EXPECT_EQ(st.st_mode, S_IFREG | 0660);
  fd = open(P("Tarvex/Cluster/T.cmd").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Request("Tarvex/Cluster/T.cmd", "<a/>"), WriteReply("Config", "<a/>"));
}

TEST_F(AfsMount, EachOpenHasItsOwnReplyAndShellsWork) {
  Define("Slow.cmd", CommandDefinition("AfsTestWrite", kLib, "Slow"));
  int early = open(P("Slow.cmd").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(early, 0);

  // Two requests at once, each handler taking its time.
  std::string replies[2];
  std::thread a([&] { replies[0] = Request("Slow.cmd", "<zubRequest>A</zubRequest>"); });
  std::thread b([&] { replies[1] = Request("Slow.cmd", "<zubRequest>B</zubRequest>"); });
  a.join();
  b.join();
  EXPECT_EQ(replies[0], WriteReply("Slow", "<zubRequest>A</zubRequest>"));
  EXPECT_EQ(replies[1], WriteReply("Slow", "<zubRequest>B</zubRequest>"));

  // An open that only reads sees the last reply as it was when it opened.
  EXPECT_EQ(ReadRest(early), "");
  close(early);
  std::string last = GetFile(P("Slow.cmd"));
  EXPECT_TRUE(last == replies[0] || last == replies[1]) << last;

  // A person at a shell.
  Define("Echo.cmd", CommandDefinition("AfsTestWrite", kLib, "Manage"));
  XRun r = RunProgram({"/bin/sh", "-c", "echo '<zubRequest><zubManage/></zubRequest>' > \"$0\" && cat \"$0\"",
                P("Echo.cmd")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, WriteReply("Manage", "<zubRequest><zubManage/></zubRequest>\n"));
  EXPECT_EQ(GetFile(P("Echo.cmd")), r.out) << "the last reply is kept for the next reader";
}

TEST_F(AfsMount, FilesAndDirectoriesBehaveAsFiles) {
  ASSERT_EQ(mkdir(P("a").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(P("a/b").c_str(), 0750), 0);
  ASSERT_TRUE(PutFile(P("a/b/f"), "one"));
  int fd = open(P("a/b/f").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, " two", 4), 4);
  close(fd);
  EXPECT_EQ(GetFile(P("a/b/f")), "one two");
  ASSERT_EQ(truncate(P("a/b/f").c_str(), 3), 0);
  EXPECT_EQ(GetFile(P("a/b/f")), "one");
  ASSERT_EQ(rename(P("a/b/f").c_str(), P("a/g").c_str()), 0);
  EXPECT_EQ(GetFile(P("a/g")), "one");
  ASSERT_EQ(chmod(P("a/g").c_str(), 0604), 0);
  struct stat st;
  ASSERT_EQ(stat(P("a/g").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFREG | 0604);

  std::vector<std::string> names;
  if (DIR* d = opendir(P("a").c_str())) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "b", "g"}));

  EXPECT_NE(rmdir(P("a").c_str()), 0);
  EXPECT_EQ(errno, ENOTEMPTY);
  EXPECT_EQ(rmdir(P("a/b").c_str()), 0);
  EXPECT_EQ(unlink(P("a/g").c_str()), 0);
  EXPECT_EQ(rmdir(P("a").c_str()), 0);
  EXPECT_NE(access(P("a").c_str(), F_OK), 0);

  // A control file goes like any file; its name is free for a plain file.
  Define("C.cmd", CommandDefinition("AfsTestWrite", kLib, ""));
  EXPECT_EQ(Request("C.cmd", "x"), WriteReply("", "x"));
  EXPECT_EQ(unlink(P("C.cmd").c_str()), 0);
  ASSERT_TRUE(PutFile(P("C.cmd"), "x"));
  EXPECT_EQ(GetFile(P("C.cmd")), "x");
}

TEST_F(AfsMount, OwnerGroupAndModeAreKeptAndEnforced) {
  const gid_t kGroup = 4242;
  const uid_t kNobody = 65534;
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(mnt_.c_str(), 0755), 0);
  Define("G.cmd", CommandDefinition("AfsTestWrite", kLib, "G"));
  ASSERT_EQ(chown(P("G.cmd").c_str(), static_cast<uid_t>(-1), kGroup), 0);
  struct stat st;
  ASSERT_EQ(stat(P("G.cmd").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0660u);

  const std::string file = P("G.cmd");
  auto opens = [&file] {
    int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
  };
  EXPECT_FALSE(AsUser(kNobody, kNobody, {}, opens)) << "a stranger must not open a 0660 file";
  EXPECT_TRUE(AsUser(kNobody, kNobody, {kGroup}, opens)) << "a member of the file's group opens it";
  // Sending requests through group write works for root's own group (any
  // other group's members could put a definition of their own there, see
  // DefinitionsOthersCouldWriteStayPlain).
  ASSERT_EQ(chown(file.c_str(), static_cast<uid_t>(-1), 0), 0);
  EXPECT_TRUE(AsUser(kNobody, kNobody, {0}, [&] {
    return Request("G.cmd", "m") == WriteReply("G", "m");
  })) << "a member of the file's group uses it";

  // What a user creates is the user's; a definition in a file of an ordinary
  // user does not make it a control file.
  ASSERT_EQ(mkdir(P("pub").c_str(), 0777), 0);
  ASSERT_EQ(chmod(P("pub").c_str(), 0777), 0);
  const std::string def = CommandDefinition("AfsTestWrite", kLib, "U");
  const std::string mine = P("pub/mine.cmd");
  EXPECT_TRUE(AsUser(kNobody, kNobody, {}, [&] { return PutFile(mine, def, 0644); }));
  ASSERT_EQ(stat(mine.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(GetFile(mine), def);
}

TEST_F(AfsMount, BrokenDefinitionsAndHandlersFailSafely) {
  Define("RO.xml", ReadOnlyDefinition("AfsTestRead", kLib, ""));
  Define("NoLib.cmd", CommandDefinition("AfsTestWrite", "libnowhere.so", ""));
  Define("NoSym.cmd", CommandDefinition("NoSuchFunction", kLib, ""));
  Define("Wreck.cmd", CommandDefinition("AfsTestWrite", kLib, "Wreck"));

  int fd = open(P("RO.xml").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "x", 1), -1);
  EXPECT_EQ(errno, EPERM);
  close(fd);

  for (const char* name : {"NoLib.cmd", "NoSym.cmd"}) {
    EXPECT_EQ(open(P(name).c_str(), O_RDWR | O_CLOEXEC), -1) << name;
    EXPECT_EQ(errno, EIO) << name;
  }

  // A handler that wrecks its result leaves an empty reply, and the file
  // system goes on serving.
  EXPECT_EQ(Request("Wreck.cmd", "x"), "");
  EXPECT_EQ(Request("Wreck.cmd", "x"), "");
  EXPECT_EQ(GetFile(P("RO.xml")), "read plen=0 param=[] used=0\n");
}

TEST_F(AfsMount, DefinitionsOthersCouldWriteStayPlain) {
  // The definition comes to life only where nobody but root could have
  // written it.
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t folderOwner;
    mode_t fileMode;
    gid_t fileGroup;
    bool control;
  };
  const Case cases[] = {
      {"private", 0755, 0, 0644, 0, true},
      {"root group writes", 0755, 0, 0664, 0, true},
      {"world writes", 0755, 0, 0666, 0, false},
      {"a group writes", 0755, 0, 0664, 4242, false},
      {"a group writes, folder closed", 0700, 0, 0660, 4242, true},
      {"folder open to all", 0777, 0, 0644, 0, false},
      {"folder of a user", 0755, 65534, 0644, 0, false},
  };
  const std::string def = ReadOnlyDefinition("AfsTestRead", kLib, "T");
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = "d" + std::to_string(n++);
    ASSERT_EQ(mkdir(P(dir).c_str(), 0700), 0);
    Define(dir + "/f.xml", def);
    ASSERT_EQ(chown(P(dir + "/f.xml").c_str(), 0, c.fileGroup), 0);
    ASSERT_EQ(chmod(P(dir + "/f.xml").c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(P(dir).c_str(), c.folderMode), 0);
    ASSERT_EQ(chown(P(dir).c_str(), c.folderOwner, 0), 0);
    EXPECT_EQ(GetFile(P(dir + "/f.xml")), c.control ? "read plen=1 param=[T] used=0\n" : def) << c.name;
  }
}

TEST_F(AfsMount, OpensShareTheLastReplyAndRepliesAreBounded) {
  const size_t kBig = 2 * 1024 * 1024;
  Define("Big.cmd", CommandDefinition("AfsTestWrite", kLib, "Big " + std::to_string(kBig)));
  EXPECT_EQ(Request("Big.cmd", "x"), std::string(kBig, 'r'));

  // Many opens that only read hold that one reply, not a copy each.
  const long before = Resident(admin_->pid());
  std::vector<int> fds;
  for (int i = 0; i < 300; ++i) {
    int fd = open(P("Big.cmd").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    fds.push_back(fd);
    char c = 0;
    EXPECT_EQ(read(fd, &c, 1), 1);
    EXPECT_EQ(c, 'r');
  }
  const long grown = Resident(admin_->pid()) - before;
  EXPECT_LT(grown, 64L << 20) << "afsd grew by " << (grown >> 20) << " MiB for 300 opens";
  EXPECT_EQ(ReadRest(fds.back()).size(), kBig - 1);
  for (int fd : fds) close(fd);

  // A reply beyond the bound is dropped: its reader gets an error, later
  // readers nothing.
  const size_t kTooBig = afs::CAfsControlSession::kMaxReply + 1;
  Define("Huge.cmd", CommandDefinition("AfsTestWrite", kLib, "Big " + std::to_string(kTooBig)));
  int fd = open(P("Huge.cmd").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  char buf[16];
  EXPECT_EQ(read(fd, buf, sizeof buf), -1);
  EXPECT_EQ(errno, EIO);
  close(fd);
  EXPECT_EQ(GetFile(P("Huge.cmd")), "");
}

TEST_F(AfsMount, ARequestCutOffNeverReachesTheHandler) {
  Define("Cut.cmd", CommandDefinition("AfsTestWrite", kLib, "C"));
  EXPECT_EQ(Request("Cut.cmd", "first"), WriteReply("C", "first"));

  int fd = open(P("Cut.cmd").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string most(afs::CAfsControlSession::kMaxRequest - 10, 'm');
  ASSERT_EQ(write(fd, most.data(), most.size()), static_cast<ssize_t>(most.size()));
  EXPECT_EQ(write(fd, "0123456789abcdef", 16), -1);
  EXPECT_EQ(errno, EFBIG);
  // The rest of that request fails too: its tail is no request of its own.
  EXPECT_EQ(write(fd, "tail", 4), -1);
  EXPECT_EQ(errno, EFBIG);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(ReadRest(fd).substr(0, 80), "");
  // The open goes on with its next request.
  EXPECT_EQ(Request(fd, {"again"}), WriteReply("C", "again"));
  close(fd);

  // A request cut off and then closed is dropped as well.
  fd = open(P("Cut.cmd").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, most.data(), most.size()), static_cast<ssize_t>(most.size()));
  EXPECT_EQ(write(fd, "0123456789abcdef", 16), -1);
  close(fd);
  EXPECT_EQ(GetFile(P("Cut.cmd")).substr(0, 80), WriteReply("C", "again"));
}

TEST_F(AfsMount, StopsCleanlyRightAfterCloses) {
  // Its pid file is for everyone to read, for nobody else to write.
  struct stat st;
  ASSERT_EQ(stat((root_ / "/var/run/afsd.pid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(ReadPid(root_ / "/var/run/afsd.pid"), admin_->pid());

  // The kernel sends releases after close() has returned: those of closes
  // just before the stop and of closes soon after it are still served (else
  // afsd leaks the folders and ends with a leak report in this build).
  ASSERT_EQ(mkdir(P("d").c_str(), 0755), 0);
  Define("d/C.cmd", CommandDefinition("AfsTestWrite", kLib, ""));
  std::vector<DIR*> dirs;
  std::vector<int> files;
  for (int i = 0; i < 40; ++i) {
    dirs.push_back(opendir(P("d").c_str()));
    ASSERT_NE(dirs.back(), nullptr);
    readdir(dirs.back());
    files.push_back(open(P("d/C.cmd").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(files.back(), 0);
  }
  DIR* late = dirs.back();
  dirs.pop_back();
  for (DIR* d : dirs) closedir(d);
  for (size_t i = 1; i < files.size(); ++i) close(files[i]);
  // The late one closes once afsd has begun to stop (its log says so).
  std::thread closer([this, late] {
    zubtest::WaitFor([this] { return admin_->Log().find("afsd: stopping on signal") != std::string::npos; },
                     60000);
    closedir(late);
  });
  // A file still open when the wait is over is freed all the same.
  admin_->Stop();  // fails the test unless afsd ends with status 0
  closer.join();
  close(files[0]);
  EXPECT_NE(access((root_ / "/var/run/afsd.pid").c_str(), F_OK), 0);
  EXPECT_NE(admin_->Log().find("1 files still open"), std::string::npos) << admin_->Log();
}

TEST_F(AfsMount, FilesStayWhenUnmountedAndAfsctlServesThem) {
  Define("E.cmd", CommandDefinition("AfsTestWrite", kLib, "Config"));
  const std::vector<std::string> env = {"LD_LIBRARY_PATH=" + LibDir()};

  // Through the mount.
  XRun r = RunProgram({Bin("afsctl"), "request", "/admin/E.cmd", "<q/>"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, WriteReply("Config", "<q/>"));

  // A second file system on the same root refuses.
  r = RunProgram({Bin("afsd"), "-f"}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("is already mounted"), std::string::npos) << r.err;

  admin_->Stop();
  EXPECT_EQ(GetFile(root_ / "/admin/E.cmd"), CommandDefinition("AfsTestWrite", kLib, "Config"));
  r = RunProgram({Bin("afsctl"), "request", "/admin/E.cmd", "<q/>"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, WriteReply("Config", "<q/>"));
}

// The test process killed outright: with its process tree (ctest at a time
// limit, which also kills the mount helper that would have unmounted) or
// with its process group. Neither leaves a mount or afsd's folder behind.
TEST(AfsMountKilled, LeavesNeitherMountNorFolder) {
  AFSTEST_SKIP_WITHOUT_FUSE();
  struct Case {
    const char* how;
    bool tree;
  };
  for (const Case& c : {Case{"process tree", true}, Case{"process group", false}}) {
    SCOPED_TRACE(c.how);
    zubtest::TempRoot root;
    const std::string mnt = root.path() + "/admin";
    std::string folder;
    const pid_t test = zubtest::StartTestProcess(
        [&](const std::function<void(const std::string&)>& tell) {
          CMountedAdmin admin(root.path(), LibDir());
          tell(admin.mounted() ? admin.folder() : std::string());
        },
        &folder);
    ASSERT_GT(test, 0);
    const bool started = !folder.empty() && afs::AfsMountState(mnt) == afs::AFS_MOUNTED;
    zubtest::KillTestProcess(test, c.tree);
    ASSERT_TRUE(started) << "afsd did not mount " << mnt;
    // Far bound: the watcher's clean-up is a shell and one unmount.
    EXPECT_TRUE(zubtest::WaitFor(
        [&] {
          const auto state = afs::AfsMountState(mnt);
          return state == afs::AFS_NOT_MOUNTED || state == afs::AFS_MISSING;
        },
        120000))
        << mnt << " is still mounted";
    EXPECT_TRUE(zubtest::WaitFor([&] { return access(folder.c_str(), F_OK) != 0; }, 120000))
        << folder << " is left";
  }
}

}  // namespace
