// The lab as a person uses it: scripts/lab.sh up, status, a node killed
// through the simulator, a crash, down; in a private lab folder with its own
// addresses, on the test build's programs.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "afs/afsmounttest.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

const std::vector<std::string> kClusters = {"c1", "c2"};
const std::vector<std::string> kNodes = {"c1n1", "c1n2", "c2n1", "c2n2"};

std::string ClusterOf(const std::string& node) { return node.substr(0, 2); }

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool Alive(pid_t pid) {
  std::string stat = zubtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

pid_t ReadPid(const std::string& path) {
  std::string text = zubtest::ReadFile(path);
  return text.empty() ? 0 : static_cast<pid_t>(std::atoi(text.c_str()));
}

// Processes whose environment carries the lab's marker.
std::vector<pid_t> LabProcesses(const std::string& lab) {
  std::vector<pid_t> found;
  const std::string marker = std::string("ZUB_LAB_ID=") + lab + '\0';
  DIR* d = opendir("/proc");
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
    pid_t pid = std::atoi(e->d_name);
    std::string env = '\0' + zubtest::ReadFile(std::string("/proc/") + e->d_name + "/environ");
    if (env.find('\0' + marker) != std::string::npos && Alive(pid)) found.push_back(pid);
  }
  if (d) closedir(d);
  return found;
}

std::vector<std::string> MountsUnder(const std::string& dir) {
  std::vector<std::string> found;
  std::istringstream in(zubtest::ReadFile("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string id, parent, dev, root, point;
    f >> id >> parent >> dev >> root >> point;
    if (point.compare(0, dir.size() + 1, dir + "/") == 0) found.push_back(point);
  }
  return found;
}

// "kind key creator" of every System V segment and semaphore set.
struct XIpc {
  std::string kind;
  long key;
  long creator;  // -1 for semaphore sets (the kernel does not show one)
};

std::vector<XIpc> IpcObjects() {
  std::vector<XIpc> all;
  for (const char* kind : {"shm", "sem"}) {
    std::istringstream in(zubtest::ReadFile(std::string("/proc/sysvipc/") + kind));
    std::string line, word;
    std::getline(in, line);
    std::vector<std::string> head;
    for (std::istringstream h(line); h >> word;) head.push_back(word);
    while (std::getline(in, line)) {
      std::vector<std::string> cols;
      for (std::istringstream c(line); c >> word;) cols.push_back(word);
      XIpc o{kind, 0, -1};
      for (size_t i = 0; i < head.size() && i < cols.size(); ++i) {
        if (head[i] == "key") o.key = std::stol(cols[i]);
        if (head[i] == "cpid") o.creator = std::stol(cols[i]);
      }
      all.push_back(o);
    }
  }
  return all;
}

class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AFSTEST_SKIP_WITHOUT_FUSE();
    if (geteuid() != 0) GTEST_SKIP() << "the lab mounts file systems for its nodes: run as root";
    env_ = {"ZUB_LAB_DIR=" + dir_.path(), "ZUB_LAB_BUILD_DIR=" + zubtest::BuildDir(), "ZUB_LAB_NO_BUILD=1"};
    daemons_ = Exists(zubtest::BuildDir() + "/bin/zubd");
    controlFiles_ = Exists(zubtest::BuildDir() + "/lib/libzubvfs.so");
  }

  void TearDown() override {
    // Whatever happened above, nothing of the lab may outlive the test.
    if (up_) Lab("down");
  }

  zubtest::XRun Lab(const std::string& command) {
    zubtest::XRun r = zubtest::RunProgram({ZUB_LAB_SCRIPT, command}, env_);
    if (command == "up") up_ = true;
    return r;
  }

  std::string Root(const std::string& node) const { return dir_ / (ClusterOf(node) + "/" + node); }
  std::string Log(const std::string& node) const { return dir_ / ("logs/" + node + ".zubd.log"); }
  std::string Socket(const std::string& cluster) const { return dir_ / (cluster + "/vek.sock"); }
  std::string Vekctl() const { return zubtest::BuildDir() + "/bin/vekctl"; }

  // Waits until `status` prints a line matching `pattern` (a whole line).
  bool StatusShows(const std::string& pattern, std::string* last, int ms = 10000) {
    const std::regex re("(^|\n)" + pattern + "(\n|$)");
    return zubtest::WaitFor(
        [&] {
          *last = Lab("status").out;
          return std::regex_search(*last, re);
        },
        ms);
  }

  zubtest::TempDir dir_{"zublab"};
  std::vector<std::string> env_;
  bool up_ = false, daemons_ = false, controlFiles_ = false;
};

TEST_F(LabTest, UpKillCrashDownLeavesNothing) {
  zubtest::XRun r = Lab("up");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // Two clusters of two joined nodes, one master each.
  std::string status;
  for (const std::string& c : kClusters) {
    EXPECT_TRUE(StatusShows("  node " + c + "n1: member, master", &status)) << status;
    EXPECT_TRUE(StatusShows("  node " + c + "n2: member", &status)) << status;
    EXPECT_TRUE(StatusShows("cluster " + c + " at 127\\.\\d+\\.\\d\\.1: master " + c + "n1", &status)) << status;
  }
  EXPECT_EQ(Lab("status").status, 0) << Lab("status").out;

  // Every node shares its cluster's machine key, and only that one.
  for (const std::string& n : kNodes) {
    std::string key = zubtest::ReadFile(Root(n) + "/etc/opt/tarvex/ptk2/partition.key");
    EXPECT_EQ(key.size(), 32u) << n;
    EXPECT_EQ(key, zubtest::ReadFile(Root(ClusterOf(n) + "n1") + "/etc/opt/tarvex/ptk2/partition.key")) << n;
    EXPECT_NE(key, zubtest::ReadFile(Root(ClusterOf(n) == "c1" ? "c2n1" : "c1n1") +
                                     "/etc/opt/tarvex/ptk2/partition.key")) << n;
  }

  // Each daemon runs, took its settings from its cluster's directory (the
  // lab's group name is not the built-in one) and registered its files.
  std::set<long> keys;
  if (daemons_) {
    const std::string group = "<adminGroupName>" + std::string(getgrgid(getgid())->gr_name) + "</adminGroupName>";
    for (const std::string& n : kNodes) {
      std::string settings = Root(n) + "/etc/opt/tarvex/zub/zubsettings.xml";
      EXPECT_TRUE(zubtest::WaitFor([&] { return Exists(settings); }, 60000))
          << n << ":\n" << zubtest::ReadFile(Log(n));
      EXPECT_NE(zubtest::ReadFile(settings).find(group), std::string::npos) << zubtest::ReadFile(settings);
      pid_t pid = ReadPid(dir_ / ("run/" + n + ".zubd.pid"));
      EXPECT_TRUE(pid > 0 && Alive(pid)) << n << ":\n" << zubtest::ReadFile(Log(n));
      keys.insert(ftok((Root(n) + "/opt/tarvex/zub/sbin/zubd").c_str(), 1));
      if (controlFiles_) {
        EXPECT_TRUE(zubtest::WaitFor(
            [&] { return Exists(Root(n) + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"); }, 30000))
            << n << ":\n" << zubtest::ReadFile(Log(n));
      }
    }
    EXPECT_EQ(keys.size(), kNodes.size()) << "two nodes share an IPC key";
  } else {
    EXPECT_NE(Lab("status").out.find("zubd             not built yet"), std::string::npos);
  }

  // A second up changes nothing.
  r = Lab("up");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("is already up"), std::string::npos) << r.out;

  // A node killed through the simulator: the other one takes over.
  r = zubtest::RunProgram({Vekctl(), "-s", Socket("c1"), "kill", "c1n1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(StatusShows("  node c1n1: down", &status)) << status;
  EXPECT_TRUE(StatusShows("  node c1n2: member, master", &status)) << status;
  EXPECT_TRUE(StatusShows("  node c2n1: member, master", &status)) << status;

  // A crashed daemon comes back under its supervisor.
  if (daemons_) {
    pid_t first = ReadPid(dir_ / "run/c2n2.zubd.pid");
    ASSERT_GT(first, 0);
    kill(first, SIGKILL);
    EXPECT_TRUE(zubtest::WaitFor(
        [&] {
          pid_t now = ReadPid(dir_ / "run/c2n2.zubd.pid");
          return now > 0 && now != first && Alive(now);
        },
        15000))
        << zubtest::ReadFile(Log("c2n2"));
    EXPECT_TRUE(StatusShows("    zubd             running \\(pid \\d+, supervisor \\d+, up [0-9:]+, "
                            "restarts 1, last end: killed by signal 9\\)", &status)) << status;
  }

  // Pieces that crash leave a partly running lab: up refuses it, down still
  // clears it.
  pid_t afsd = ReadPid(dir_ / "run/c2n1.afsd.pid");
  pid_t veksimd = ReadPid(dir_ / "run/c2.veksimd.pid");
  ASSERT_GT(afsd, 0);
  ASSERT_GT(veksimd, 0);
  kill(afsd, SIGKILL);
  kill(veksimd, SIGKILL);
  ASSERT_TRUE(zubtest::WaitFor([&] { return !Alive(afsd) && !Alive(veksimd); }));
  r = Lab("up");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("partly up"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("c2 cluster services"), std::string::npos) << r.err;
  EXPECT_EQ(Lab("status").status, 1);

  std::set<long> creators;
  std::istringstream pids(zubtest::ReadFile(dir_ / "run/pids"));
  for (long pid; pids >> pid;) creators.insert(pid);
  ASSERT_FALSE(creators.empty());

  r = Lab("down");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  up_ = false;

  std::vector<pid_t> procs = LabProcesses(dir_.path());
  EXPECT_TRUE(procs.empty()) << procs.size() << " process(es) left, the first " << procs[0];
  std::vector<std::string> mounts = MountsUnder(dir_.path());
  EXPECT_TRUE(mounts.empty()) << mounts[0];
  for (const XIpc& o : IpcObjects()) {
    EXPECT_EQ(keys.count(o.key), 0u) << o.kind << " with a node's key 0x" << std::hex << o.key;
    EXPECT_EQ(creators.count(o.creator), 0u) << o.kind << " made by lab process " << o.creator;
  }
  EXPECT_EQ(Lab("status").status, 3);

  // down on a lab that is down says so and succeeds.
  r = Lab("down");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("nothing was running"), std::string::npos) << r.out;
}

}  // namespace
