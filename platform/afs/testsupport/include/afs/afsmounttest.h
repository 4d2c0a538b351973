// Test helper: a node's administration file system, mounted by `afsd -f` at
// ROOT/admin for the lifetime of the object (target `afsmounttest`).
//
//   AFSTEST_SKIP_WITHOUT_FUSE();                   // in the test or SetUp
//   afstest::CMountedAdmin admin(root, zubtest::BuildDir() + "/lib");
//   ASSERT_TRUE(admin.mounted());
//   ... use admin / "Tarvex/Cluster/ClusterConfig.cmd" ...
//
// The destructor (or Stop) ends afsd with SIGTERM and fails the test unless
// it ends with status 0 and leaves no mount behind. Should the test process
// be killed instead (ctest at a time limit kills afsd and the mount helper
// below it, which would have unmounted), a watcher detaches the mount and
// removes afsd's folder (zubtest/zubreaper.h). As a member of a test
// fixture, hold it in a std::optional and emplace it in SetUp after the skip.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "afsmountpoint.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubreaper.h"
#include "zubtest/zubtest.h"

namespace afstest {

// Whether a FUSE file system can be mounted here at all.
inline bool FuseUsable() {
  int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// Skips the current test (from its body or SetUp) where FUSE is unusable.
#define AFSTEST_SKIP_WITHOUT_FUSE()                                                  \
  do {                                                                               \
    if (!::afstest::FuseUsable())                                                    \
      GTEST_SKIP() << "/dev/fuse is missing or not usable here: "                    \
                      "the mounted administration file system cannot be tested";   \
  } while (0)

class CMountedAdmin {
 public:
  // Mounts ROOT/admin. afsd runs with ZUB_ROOT=root, with `libraryPath` as
  // LD_LIBRARY_PATH (where handler libraries named by bare file name are
  // found; empty: this process's own) and with `env` ("NAME=VALUE") added.
  explicit CMountedAdmin(const std::string& root, const std::string& libraryPath = "",
                         const std::vector<std::string>& env = {})
      : dir_("afsd"), mnt_(root + "/admin"), log_(dir_ / "afsd.log") {
    if (!FuseUsable()) {
      ADD_FAILURE() << "no usable /dev/fuse: call AFSTEST_SKIP_WITHOUT_FUSE() first";
      return;
    }
    // Someone else's mount would pass for ours.
    auto before = afs::AfsMountState(mnt_);
    if (before == afs::AFS_MOUNTED || before == afs::AFS_STALE) {
      ADD_FAILURE() << mnt_ << " is mounted already";
      return;
    }
    reaper_.emplace(std::vector<std::string>{"/bin/sh", "-c", "umount -l \"$0\" 2>/dev/null; rm -rf -- \"$1\"",
                                             mnt_, dir_.path()},
                    std::vector<std::string>{});
    if (!reaper_->Watching()) {
      ADD_FAILURE() << "cannot start the watcher that would unmount " << mnt_ << " after a kill";
      return;
    }
    std::vector<std::string> childEnv{"ZUB_ROOT=" + root};
    if (!libraryPath.empty()) childEnv.push_back("LD_LIBRARY_PATH=" + libraryPath);
    childEnv.insert(childEnv.end(), env.begin(), env.end());
    pid_ = zubtest::StartProgram({zubtest::BuildDir() + "/bin/afsd", "-f"}, childEnv, log_);
    if (pid_ <= 0) {
      ADD_FAILURE() << "cannot start afsd";
      return;
    }
    int ended = -2;
    zubtest::WaitFor([&] {
      if (afs::AfsMountState(mnt_) == afs::AFS_MOUNTED) return true;
      ended = zubtest::WaitExit(pid_, 0);
      return ended != -2;
    }, kFarMs);
    started_ = true;
    if (ended != -2) {
      pid_ = -1;
      Fail("afsd ended (status " + std::to_string(ended) + ") before mounting " + mnt_);
    } else if (afs::AfsMountState(mnt_) != afs::AFS_MOUNTED) {
      Fail("afsd did not mount " + mnt_);
    } else {
      mounted_ = true;
    }
  }

  ~CMountedAdmin() {
    Stop();
    std::string log = Log();
    if (::testing::Test::HasFailure() && !reported_ && !log.empty())
      fprintf(stderr, "--- afsd log ---\n%s", log.c_str());
  }

  CMountedAdmin(const CMountedAdmin&) = delete;
  CMountedAdmin& operator=(const CMountedAdmin&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return mnt_; }
  std::string operator/(const std::string& rel) const { return mnt_ + "/" + rel; }
  pid_t pid() const { return pid_; }
  const std::string& folder() const { return dir_.path(); }  // afsd's log
  std::string Log() const { return zubtest::ReadFile(log_); }

  // Stops afsd: it must end with status 0 and leave nothing mounted (a
  // mount left behind is detached). Does nothing the second time.
  void Stop() {
    if (pid_ > 0) {
      int status = zubtest::StopProgram(pid_, kFarMs);
      pid_ = -1;
      if (status != 0) Fail("afsd ended with status " + std::to_string(status));
    }
    mounted_ = false;
    if (!started_) return;
    started_ = false;
    // After a kill the mount helper removes the mount on its own, a moment later.
    auto gone = [this] {
      auto state = afs::AfsMountState(mnt_);
      return state == afs::AFS_NOT_MOUNTED || state == afs::AFS_MISSING;
    };
    if (!zubtest::WaitFor(gone, kFarMs)) {
      ADD_FAILURE() << "a mount was left behind at " << mnt_;
      if (umount2(mnt_.c_str(), MNT_DETACH) != 0)
        zubtest::RunProgram({"/usr/bin/fusermount3", "-u", "-z", mnt_});
    }
  }

 private:
  // What afsd and the mount helper do is waited for by what they show (the
  // mount, the exit); a loaded machine may take seconds, so the bound is
  // only for a hang.
  static constexpr int kFarMs = 60000;

  zubtest::TempDir dir_;
  std::string mnt_, log_;
  std::optional<zubtest::CReaper> reaper_;  // let go after Stop, before the folder goes
  pid_t pid_ = -1;
  bool started_ = false, mounted_ = false, reported_ = false;

  void Fail(const std::string& what) {
    ADD_FAILURE() << what << ":\n" << Log();
    reported_ = true;
  }
};

}  // namespace afstest
