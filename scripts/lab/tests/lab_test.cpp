// The lab as a person uses it: scripts/lab.sh up, status, a node killed
// through the simulator, a crash, down; in a private lab folder with its own
// addresses, on the test build's programs.
#include <dirent.h>
#include <fnmatch.h>
#include <grp.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "afs/afsmounttest.h"
#include "labnet.h"
#include "labprobe.h"
#include "labreaper.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// The environment of a plain perl that loads a node's Perl module.
std::vector<std::string> PerlEnv(std::vector<std::string> env) {
#ifdef PERL_PRELOAD
  // perl itself is not instrumented: the sanitizers' runtimes go first.
  env.push_back("LD_PRELOAD=" PERL_PRELOAD);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return env;
}

const std::vector<std::string> kClusters = {"c1", "c2", "c3"};
const std::vector<std::string> kNodes = {"c1n1", "c1n2", "c2n1", "c2n2", "c3n1", "c3n2"};

std::string ClusterOf(const std::string& node) { return node.substr(0, 2); }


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


// A control-file example of the README: the request echoed into a command
// file (the line "    echo '<ROOT>...' > FILE"), and the block that follows
// "gives" as the reply.
bool ReadmeExample(const std::string& root, std::string* request, std::string* reply) {
  std::istringstream in(zubtest::ReadFile(zubtest::SourceDir() + "/README.md"));
  std::string line;
  bool inReply = false;
  while (std::getline(in, line)) {
    if (line.rfind("    echo '<" + root + ">", 0) == 0) {
      *request = line.substr(line.find('\'') + 1, line.rfind('\'') - line.find('\'') - 1);
    } else if (!request->empty() && line == "gives") {
      inReply = true;
    } else if (inReply && line.rfind("    ", 0) == 0) {
      *reply += line.substr(4) + "\n";
    } else if (inReply && !reply->empty()) {
      break;
    }
  }
  return !request->empty() && !reply->empty();
}

// Text with every run of white space, line ends included, made one space:
// the lab wraps its lines at 80 columns, wherever a phrase then breaks.
std::string Flat(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (isspace(static_cast<unsigned char>(c))) {
      if (out.empty() || out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Whether every line of a log file begins with its time.
bool Stamped(const std::string& log, std::string* bad) {
  std::istringstream in(zubtest::ReadFile(log));
  bool any = false;
  for (std::string line; std::getline(in, line); any = true) {
    if (line.rfind("lab: ", 0) == 0) line = line.substr(5);  // the supervisor's own lines
    if (fnmatch("[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]*",
                line.c_str(), 0) != 0) {
      *bad = line;
      return false;
    }
  }
  *bad = "(empty)";
  return any;
}

class LabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AFSTEST_SKIP_WITHOUT_FUSE();
    if (geteuid() != 0) GTEST_SKIP() << "the lab mounts file systems for its nodes: run as root";
    const std::string net = ClaimLabNet();
    ASSERT_FALSE(net.empty()) << "every lab address range is held";
    env_ = {"ZUB_LAB_DIR=" + dir_.path(), "ZUB_LAB_BUILD_DIR=" + zubtest::BuildDir(), "ZUB_LAB_NO_BUILD=1", net};
    // Should ctest end this test at its time limit, the lab goes down all the same.
    reaper_ = std::make_unique<CReaper>(LabDownAndRemove(dir_.path()), env_);
    ASSERT_TRUE(reaper_->Watching());
    const std::string lib = zubtest::BuildDir() + "/lib/";
    daemons_ = Exists(zubtest::BuildDir() + "/bin/zubd");
    settings_ = Defines(lib + "libzubeng.so", "CZubSettings::DumpToFile");
    joins_ = Defines(lib + "libzubeng.so", "ZUBLIB_EpochChangeCallback");
    ipcServer_ = Exists(lib + "libzubipc_server.so") && !Defines(lib + "libzubeng.so", "ZUBIPC_StartServer");
    controlFiles_ = Defines(lib + "libzubvfs.so", "ZUBVFS_ServiceIpc");
    resourceControl_ = Defines(lib + "libzubeng.so", "ZUBSDK_ResourceControl") &&
                       Exists(zubtest::BuildDir() + "/bin/lab_zubresource");
    migration_ = resourceControl_ && Defines(lib + "libzubeng.so", "ZUBSDK_SchedulePostMigrateCleanup") &&
                 Exists(zubtest::BuildDir() + "/bin/lab_zubmigrate");
    provider_ = daemons_ && Exists(lib + "libTarvexFarwatchClusterProvider.so") &&
                Defines(lib + "libzubeng.so", "ZUBSDK_GetUserPrivileges");
  }

  void TearDown() override {
    // Whatever happened above, nothing of the lab may outlive the test.
    if (up_) Lab("down");
    reaper_.reset();
  }

  zubtest::XRun Lab(const std::string& command, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{zubtest::SourceDir() + "/scripts/lab.sh", command};
    argv.insert(argv.end(), args.begin(), args.end());
    zubtest::XRun r = zubtest::RunProgram(argv, env_);
    if (command == "up") up_ = true;
    return r;
  }

  std::string Root(const std::string& node) const { return dir_ / (ClusterOf(node) + "/" + node); }
  std::string Log(const std::string& node) const { return dir_ / ("logs/" + node + ".zubd.log"); }
  std::string Socket(const std::string& cluster) const { return dir_ / (cluster + "/vek.sock"); }
  std::string Vekctl() const { return zubtest::BuildDir() + "/bin/vekctl"; }

  // A value of a file of "KEY=value" lines (value maybe in single quotes).
  static std::string Value(const std::string& file, const std::string& key) {
    std::istringstream in(zubtest::ReadFile(file));
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find_first_of("=");
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq), v = line.substr(eq + 1);
      k.erase(k.find_last_not_of(' ') + 1);
      v.erase(0, v.find_first_not_of(' '));
      if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') v = v.substr(1, v.size() - 2);
      if (k == key) return v;
    }
    return "";
  }

  // wbemcli against cluster c1's object manager with "user:password".
  zubtest::XRun Wbemcli(const std::string& creds, const std::string& op, const std::string& object,
                        const std::vector<std::string>& extra = {}) {
    const std::string address = Value(dir_ / "c1/cimom/cimomd.c1n1.conf", "address");
    std::vector<std::string> argv = {"/usr/bin/wbemcli", "-nl", "-cacert", dir_ / "ca/ca.crt", op};
    if (op == "ain" || op == "ai") argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("https://" + creds + "@" + address + ":5989/root/cimv2:" + object);
    if (op == "cm") argv.insert(argv.end(), extra.begin(), extra.end());
    return zubtest::RunProgram(argv);
  }

  // Waits until `status` prints a line that matches `pattern` (fnmatch: '*'
  // for any text) as a whole. The bound only stops a hang: one status asks
  // every cluster and may take seconds on a loaded machine.
  bool StatusShows(const std::string& pattern, std::string* last, int ms = 120000) {
    return zubtest::WaitFor(
        [&] {
          *last = Lab("status", {"--wide"}).out;
          std::istringstream in(*last);
          for (std::string line; std::getline(in, line);)
            if (fnmatch(pattern.c_str(), line.c_str(), 0) == 0) return true;
          return false;
        },
        ms);
  }

  zubtest::TempDir dir_{"zublab"};
  std::vector<std::string> env_;
  std::unique_ptr<CReaper> reaper_;
  bool up_ = false, daemons_ = false;
  bool settings_ = false, joins_ = false, ipcServer_ = false, controlFiles_ = false, provider_ = false;
  bool resourceControl_ = false, migration_ = false;
};

TEST_F(LabTest, UpKillCrashDownLeavesNothing) {
  zubtest::XRun r = Lab("up");
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // Three clusters of two joined nodes, one master each.
  std::string status;
  for (const std::string& c : kClusters) {
    EXPECT_TRUE(StatusShows("  node " + c + "n1: member, master", &status)) << status;
    EXPECT_TRUE(StatusShows("  node " + c + "n2: member", &status)) << status;
    EXPECT_TRUE(StatusShows("cluster " + c + " at 127.*." + c.substr(1) + ".1: master " + c + "n1", &status)) << status;
  }
  EXPECT_EQ(Lab("status").status, 0) << Lab("status").out;
  // On an 80-column terminal every line of status fits; --wide keeps each
  // item on one line.
  r = Lab("status");
  {
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << line;
  }

  // Every node shares its cluster's machine key, and only that one.
  for (const std::string& n : kNodes) {
    std::string key = zubtest::ReadFile(Root(n) + "/etc/opt/tarvex/ptk2/partition.key");
    EXPECT_EQ(key.size(), 32u) << n;
    EXPECT_EQ(key, zubtest::ReadFile(Root(ClusterOf(n) + "n1") + "/etc/opt/tarvex/ptk2/partition.key")) << n;
    EXPECT_NE(key, zubtest::ReadFile(Root(ClusterOf(n) == "c1" ? "c2n1" : "c1n1") +
                                     "/etc/opt/tarvex/ptk2/partition.key")) << n;
  }

  // Each daemon runs and, as far as the engine is built, joined its cluster
  // (the first node as master), took its settings from its cluster's
  // directory (the lab's group name is not the built-in one), opened its IPC
  // and registered its control files.
  std::set<long> keys;
  if (daemons_) {
    // The lab's own administrators' group, as its record names it.
    const std::string record = zubtest::ReadFile(dir_ / "run/up.json");
    const size_t at = record.find("\"admin_group\": \"");
    ASSERT_NE(at, std::string::npos) << record;
    const std::string name = record.substr(at + 16, record.find('"', at + 16) - at - 16);
    ASSERT_NE(getgrnam(name.c_str()), nullptr) << name;
    const std::string group = "<adminGroupName>" + name + "</adminGroupName>";
    for (const std::string& n : kNodes) {
      const std::string root = Root(n);
      auto logHas = [&](const std::string& text) {
        return zubtest::WaitFor([&] { return zubtest::ReadFile(Log(n)).find(text) != std::string::npos; }, 60000);
      };
      pid_t pid = 0;
      EXPECT_TRUE(zubtest::WaitFor([&] { return (pid = ReadPid(dir_ / ("run/" + n + ".zubd.pid"))) > 0; }));
      EXPECT_TRUE(zubtest::WaitFor([&] { return ReadPid(root + "/var/run/zubd.pid") == pid; }, 30000))
          << n << ": the daemon wrote no pid file of its own\n" << zubtest::ReadFile(Log(n));
      if (joins_) {
        bool master = n.back() == '1';
        EXPECT_TRUE(logHas(std::string("VEK epoch change: Member=1, Master=") + (master ? "1" : "0")))
            << n << ":\n" << zubtest::ReadFile(Log(n));
      }
      if (settings_) {
        std::string settings = root + "/etc/opt/tarvex/zub/zubsettings.xml";
        EXPECT_TRUE(zubtest::WaitFor([&] { return Exists(settings); }, 60000))
            << n << ":\n" << zubtest::ReadFile(Log(n));
        EXPECT_NE(zubtest::ReadFile(settings).find(group), std::string::npos) << zubtest::ReadFile(settings);
      }
      key_t key = ftok((root + "/opt/tarvex/zub/sbin/zubd").c_str(), 1);
      keys.insert(key);
      if (ipcServer_) {
        EXPECT_TRUE(zubtest::WaitFor([&] {
          for (const XIpc& o : IpcObjects())
            if (o.kind == "sem" && o.key == key) return true;
          return false;
        }, 60000)) << n << ": no IPC objects\n" << zubtest::ReadFile(Log(n));
      }
      if (controlFiles_) {
        EXPECT_TRUE(zubtest::WaitFor([&] { return Exists(root + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"); }, 60000))
            << n << ":\n" << zubtest::ReadFile(Log(n));
      }
      EXPECT_TRUE(Alive(pid)) << n << ":\n" << zubtest::ReadFile(Log(n));
    }
    EXPECT_EQ(keys.size(), kNodes.size()) << "two nodes share an IPC key";
  } else {
    EXPECT_NE(Lab("status").out.find("zubd             not built yet"), std::string::npos);
  }

  // The clusters query each other over HTTPS with the credentials the set-up
  // stored: at their first refresh every master holds every cluster (the own
  // entry included) as connected.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  const bool provider = Exists(zubtest::BuildDir() + "/lib/libTarvexFarwatchClusterProvider.so");
  if (daemons_ && ipcServer_ && provider) {
    EXPECT_TRUE(zubtest::WaitFor(
        [&] {
          status = Lab("status", {"--wide"}).out;
          return count(status, "peers: c1 okay, c2 okay, c3 okay") >= 3;
        },
        90000))
        << status;
  }

  // Automatic failover: the three masters send each other their health
  // tables, complete their rounds and elect the same master peer (everyone
  // sees everyone: the first name); each master holds every cluster's table
  // and shows every cluster as up in all three views.
  if (daemons_ && ipcServer_ && provider) {
    // Each view is "cN: c1 says up; c2 says up; c3 says up", a cluster's own
    // word with its monitors' values once they report.
    auto allUp = [&](const std::string& c) {
      size_t n = 0;
      std::istringstream in(status);
      for (std::string line; std::getline(in, line);)
        if (fnmatch(("* " + c + ": c1 says up*; c2 says up*; c3 says up*").c_str(), line.c_str(), 0) == 0 &&
            line.find("down") == std::string::npos)
          ++n;
      return n;
    };
    const bool monitors = Exists(zubtest::BuildDir() + "/bin/nodeshare");
    EXPECT_TRUE(zubtest::WaitFor(
        [&] {
          status = Lab("status", {"--wide"}).out;
          if (count(status, "  failover           master peer c1 ") < 3) return false;
          for (const std::string& c : kClusters)
            if (allUp(c) < 3) return false;
          // The monitors started by each master report into the tables.
          return !monitors || count(status, " says up (nodeshare=") >= 3;
        },
        120000))
        << status;
    for (const std::string& c : kClusters)
      for (const std::string& from : kClusters)
        EXPECT_NE(zubtest::ReadFile(Log(c + "n1")).find("AffCommon(1415.r862): | '" + from + "'"), std::string::npos)
            << c << " never processed a table from " << from;
  }

  // A resource brought online and taken offline by a daemon, asked over its
  // IPC as the CIM provider asks; status shows where the resource is.
  if (daemons_ && resourceControl_) {
    r = Lab("online", {"c2", "WEB1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Flat(r.out).find(Flat("resource WEB1: enabled, runs in this cluster (c2), idle")), std::string::npos) << r.out;
    // The resource's load script ran in the daemon's script engine.
    EXPECT_NE(Flat(r.out).find(Flat(" web-load: online WEB1 (was ")), std::string::npos) << r.out;
    EXPECT_TRUE(StatusShows("    * resource WEB1: enabled, runs in this cluster (c2), idle, revision *", &status))
        << status;
    r = Lab("offline", {"c2", "WEB1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Flat(r.out).find(Flat(" web-unload: offline WEB1 (was ")), std::string::npos) << r.out;
    EXPECT_TRUE(StatusShows("    * resource WEB1: enabled, runs in no cluster it knows of, idle, revision *", &status))
        << status;
    // What the commands are given is checked before anything is asked: a
    // node of another cluster, a resource the cluster has not, or has in
    // another letter case (nothing printed: no daemon was asked).
    const struct {
      std::vector<std::string> args;
      const char* said;
    } refused[] = {
        {{"c2", "WEB1", "c3n1"}, "lab: c3n1 is not a node of c2 (its nodes: c2n1, c2n2)"},
        {{"c2", "web1"}, "lab: c2 has no resource 'web1'; did you mean WEB1?"},
        {{"c2", "NOPE"}, "lab: c2 has no resource 'NOPE' (its resources: POOL1_SERVER, WEB1)"},
    };
    for (const auto& c : refused) {
      r = Lab("online", c.args);
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_NE(Flat(r.err).find(Flat(c.said)), std::string::npos) << r.err;
    }
    r = Lab("migrate", {"web1", "c1", "c2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(Flat(r.err).find(Flat("lab: c1 has no resource 'web1'; did you mean WEB1?")), std::string::npos) << r.err;
  }

  // A resource primary in c1 migrated to c2 by the engine's migration: the
  // offline in c1 runs its unload script, the online in c2 its load script,
  // c1 cleans up afterwards, and both clusters show it primary at c2.
  if (daemons_ && migration_ && provider_) {
    // A line in the daemon log of any node of the cluster.
    auto anyLogHas = [&](const std::string& cluster, const std::string& text) {
      return zubtest::WaitFor([&] {
        for (const std::string& n : kNodes)
          if (ClusterOf(n) == cluster && zubtest::ReadFile(Log(n)).find(text) != std::string::npos) return true;
        return false;
      }, 30000);
    };
    r = Lab("migrate", {"POOL1_SERVER", "c1", "c2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(Flat(r.out).find(Flat("c2n1's status engine: resource POOL1_SERVER: enabled, runs in this cluster (c2), idle")), std::string::npos)
        << r.out;
    // Its steps in words, the clean-up's end included, as the node it ran as.
    for (const char* step : {"  accepted: offline at c1, then online at c2, then clean-up at c1\n",
                             "  offline at c1 done\n", "  online at c2 done\n", "  clean-up at c1 done\n",
                             "run in c1n2's root (not c1's master)"})
      EXPECT_NE(Flat(r.out).find(Flat(step)), std::string::npos) << step << "\n" << r.out;
    EXPECT_TRUE(anyLogHas("c1", "*** Executing script \"pool-unload\""));
    EXPECT_TRUE(anyLogHas("c2", "*** Executing script \"pool-load\""));
    EXPECT_TRUE(anyLogHas("c1", "Post Migrate Cleanup Work - End.  Type: 0, Result: 0"));
    EXPECT_TRUE(StatusShows("    * resource POOL1_SERVER: enabled, runs in this cluster (c2), idle, revision *",
                            &status))
        << status;
    // (another cluster's node places it at c2, or nowhere until its refresh)
    EXPECT_TRUE(StatusShows("    * resource POOL1_SERVER: enabled, runs in [!t]*, idle, revision *", &status))
        << status;

    // c1 runs nothing now: a scenario that needs c1's resources refuses at
    // once, saying why, and leaves nothing in scenarios/.
    r = Lab("scenario", {"node-down"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(Flat(r.err).find(Flat("scenario node-down refused, the lab is not as it must start (nothing was done):\n"
                         "  c1 runs no resource of its own (running: POOL1_SERVER in c2;")),
              std::string::npos) << r.err;
    EXPECT_FALSE(Exists(dir_ / "scenarios")) << "a refused scenario leaves files";

    // A destination whose cluster services cannot start the resource: the
    // migration fails and c1 is not told to clean up.
    r = Lab("online", {"c1", "WEB1"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    zubtest::XRun fail = zubtest::RunProgram(
        {zubtest::BuildDir() + "/bin/vekctl", "-s", dir_ / "c2/vek.sock", "fail", "WEB1", "nostart"}, env_);
    ASSERT_EQ(fail.status, 0) << fail.out << fail.err;
    r = Lab("migrate", {"WEB1", "c1", "c2"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(Flat(r.out).find(Flat("  online failed: Resource is not primary on destination cluster c2.\n")), std::string::npos)
        << r.out;
    EXPECT_EQ(Flat(r.out).find(Flat("primary at c2")), std::string::npos) << r.out;
  }

  // The administration utility on a node, against its cluster's directory:
  // a resource's scripts and the synchronisation driver's logs.
  const std::string util = zubtest::BuildDir() + "/bin/zubutil";
  if (Exists(util)) {
    const std::vector<std::string> node = {"ZUB_ROOT=" + Root("c1n1")};
    r = zubtest::RunProgram({util, "pexa", "-p", "-c", "cn=c1,ou=kestin,o=tarvex", "-r", "web1", "-u"}, node);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Found resource: WEB1, "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Name: web-unload, Execution Order(Script ID): 1\n"), std::string::npos) << r.out;
    const std::string driver = Value(dir_ / "c1/directory/zubdir.env", "ZUBDIR_DRIVER_DN");
    r = zubtest::RunProgram({util, "driver", "-l", "-d", driver}, node);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Publisher Log - 2 Entries \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Subscriber Log - 1 Entries \n"), std::string::npos) << r.out;
  }

  // What a node's programs send to syslog (here the Perl module's log call,
  // as the README gives it) lands in the lab's logs.
  const std::string perl5 = Root("c2n1") + "/opt/tarvex/zub/lib/perl5";
  if (Exists(perl5 + "/Tarvex_ZUB.pm")) {
    r = zubtest::RunProgram({"/usr/bin/perl", "-MTarvex_ZUB", "-e",
                             "print Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 17, MESSAGE => 'a line from the lab test', "
                             "LOGLEVEL => 6}, {}), qq(\n)"},
                            PerlEnv({"ZUB_ROOT=" + Root("c2n1"), "PERL5LIB=" + perl5}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(zubtest::WaitFor([&] {
      return zubtest::ReadFile(dir_ / "logs/c2n1.syslog.log").find(" info perl[") != std::string::npos &&
             zubtest::ReadFile(dir_ / "logs/c2n1.syslog.log").find("a line from the lab test") != std::string::npos;
    })) << zubtest::ReadFile(dir_ / "logs/c2n1.syslog.log");
  }

  // A third-party client reaches the master node's daemon through the object
  // manager and the CIM provider with a directory user; a user without the
  // privileges and a wrong password get nothing.
  if (provider_) {
    const std::string env = dir_ / "c1/directory/zubdir.env";
    const std::string admin = "zubadmin:" + Value(env, "ZUBDIR_USER_ADMIN_PASSWORD");
    const std::string guest = "guest:" + Value(env, "ZUBDIR_USER_GUEST_PASSWORD");
    const std::string cluster =
        "Tarvex_FarwatchCluster.InstanceID=\"Tarvex:ZUB:Tarvex_FarwatchCluster:cn=c1,ou=kestin,o=tarvex\"";
    auto shows = [&](const std::string& op, const std::string& object, const std::string& text,
                     const std::vector<std::string>& extra = {}) {
      zubtest::XRun w;
      bool seen = zubtest::WaitFor([&] {
        w = Wbemcli(admin, op, object, extra);
        return w.status == 0 && w.out.find(text) != std::string::npos;
      }, 60000);
      EXPECT_TRUE(seen) << op << " " << object << ": " << w.out << w.err;
    };
    shows("ei", "Tarvex_FarwatchCluster", "zubClusterName=\"c1\"");
    shows("gi", cluster, "zubClusterName=\"c1\"");
    shows("ei", "Tarvex_FarwatchClusterResource", "zubResourceName=\"POOL1_SERVER\"");
    shows("ei", "Tarvex_FarwatchClusterResourceStatus", "zubLocation=");
    shows("ein", "Tarvex_FarwatchClusterPeer", "");
    shows("ain", cluster, "Tarvex_FarwatchClusterResource.InstanceID=", {"-ac", "Tarvex_FarwatchClusterResourceAssn"});
    shows("cm", cluster, "zubReportClusterHealth: ", {"zubReportClusterHealth.strClusterName=c1,strMonitorName=nodeshare,nHealth=25"});
    zubtest::XRun w = Wbemcli(guest, "ei", "Tarvex_FarwatchCluster");
    EXPECT_NE((w.out + w.err).find("CIM_ERR_ACCESS_DENIED"), std::string::npos) << w.out << w.err;
    EXPECT_EQ(w.out.find("zubClusterName"), std::string::npos) << w.out;
    w = Wbemcli("zubadmin:wrong", "ei", "Tarvex_FarwatchCluster");
    EXPECT_NE((w.out + w.err).find("username/password"), std::string::npos) << w.out << w.err;
    EXPECT_EQ(w.out.find("zubClusterName"), std::string::npos) << w.out;
  }

  // The group driven from a shell through the first node's control files:
  // a request written into a command file, its reply read back.
  if (daemons_ && controlFiles_ && ipcServer_) {
    const std::string cf = Root("c1n1") + "/admin/Tarvex/Cluster/";
    auto ask = [&](const std::string& file, const std::string& group, const std::string& verb) {
      const std::string request = dir_ / "request.xml";
      std::ofstream(request) << "<zubRequest><" << group << ">" << verb << "</" << group << "></zubRequest>\n";
      zubtest::XRun r = zubtest::RunProgram({"/bin/sh", "-c", "cat " + request + " > " + cf + file + "; cat " + cf + file});
      EXPECT_EQ(r.status, 0) << r.err;
      return r.out;
    };
    auto config = [&](const std::string& verb) { return ask("ZUB_Config.cmd", "zubConfig", verb); };
    auto manage = [&](const std::string& verb) { return ask("ZUB_Manage.cmd", "zubManage", verb); };
    const std::string ok = "<result value=\"0\">\n<description>Success</description>\n</result>\n";
    std::string reply;

    reply = config("<getClusterInfo/>");
    EXPECT_EQ(reply.rfind("<zubReply>\n<zubConfig>\n<getClusterInfo>\n<name>c1</name>\n<enabled/>\n<peers>\n", 0), 0u)
        << reply;
    EXPECT_NE(reply.find("<cluster>c2</cluster>"), std::string::npos) << reply;
    EXPECT_NE(reply.find(ok + "</getClusterInfo>\n</zubConfig>\n</zubReply>\n"), std::string::npos) << reply;
    reply = config("<getPeerData/>");
    EXPECT_NE(reply.find("<cluster>c2</cluster>\n<address>"), std::string::npos) << reply;
    EXPECT_NE(reply.find(ok), std::string::npos) << reply;
    reply = manage("<getResourceStatus filter=\"zub\"><cluster>c1</cluster></getResourceStatus>");
    EXPECT_NE(reply.find("<statusInfo>\n<name>POOL1_SERVER</name>\n<resourceType><zubPool/></resourceType>\n"),
              std::string::npos) << reply;
    EXPECT_NE(reply.find("<name>WEB1</name>"), std::string::npos) << reply;
    EXPECT_NE(reply.find(ok), std::string::npos) << reply;

    // Settings written back as read, with two peers and a rule added: read
    // again they show both and the scripts they had.
    reply = config("<getResourceInfo><name>WEB1</name></getResourceInfo>");
    size_t load = reply.find("<loadSettings>"), end = reply.find("</unloadSettings>\n");
    EXPECT_NE(load, std::string::npos) << reply;
    EXPECT_NE(end, std::string::npos) << reply;
    const std::string scripts = load < end && end != std::string::npos ? reply.substr(load, end + 18 - load) : "";
    reply = config("<setResourceInfo><name>WEB1</name><enabled/><peers><peer><cluster>c1</cluster></peer><peer>"
                   "<cluster>c2</cluster></peer></peers><xforms><xform><search regex=\"false\">vol&amp;1</search>"
                   "<replace>vol2</replace><description>lab</description></xform></xforms>" + scripts +
                   "</setResourceInfo>");
    EXPECT_NE(reply.find(ok), std::string::npos) << reply;
    EXPECT_TRUE(zubtest::WaitFor([&] {
      reply = config("<getResourceInfo><name>WEB1</name></getResourceInfo>");
      return reply.find("<peers>\n<peer>\n<cluster>c1</cluster>\n</peer>\n<peer>\n<cluster>c2</cluster>\n") !=
             std::string::npos;
    }, 30000)) << reply;
    EXPECT_NE(reply.find("<search regex=\"FALSE\">vol&amp;1</search>\n<replace>vol2</replace>"), std::string::npos)
        << reply;
    EXPECT_NE(reply.find(scripts), std::string::npos) << reply;

    // The peers log in as the daemons' own user, never as the administrators'.
    reply = manage("<getClusterConnections/>");
    EXPECT_NE(reply.find("<cluster>c2</cluster>\n<username>zubpeer</username>\n"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("<username>zubadmin</username>"), std::string::npos) << reply;

    // Clear-text credentials are protected before they are stored: the peer
    // stays reachable with them, and the password shows nowhere.
    const std::string password = Value(dir_ / "c2/directory/zubdir.env", "ZUBDIR_USER_PEER_PASSWORD");
    std::string hex;
    for (unsigned char c : "zubpeer" + std::string(1, '\0') + password + std::string(1, '\0')) {
      char two[3];
      snprintf(two, sizeof two, "%02x", c);
      hex += two;
    }
    reply = config("<setCredentials><cluster>c2</cluster><blob>" + hex + "</blob><clearText/></setCredentials>");
    EXPECT_NE(reply.find(ok), std::string::npos) << reply;
    EXPECT_TRUE(zubtest::WaitFor([&] {
      reply = manage("<getClusterConnections/>");
      size_t c2 = reply.find("<cluster>c2</cluster>\n<username>zubpeer</username>\n<address>");
      return c2 != std::string::npos &&
             reply.substr(c2, reply.find("</connection>", c2) - c2).find("<status>okay</status>") != std::string::npos;
    }, 90000)) << reply;
    for (const std::string& log : {Log("c1n1"), dir_ / "logs/c1n1.afsd.log"})
      EXPECT_EQ(zubtest::ReadFile(log).find(password), std::string::npos) << log;

    EXPECT_NE(manage("<refresh><cluster/><resource><name>WEB1</name></resource></refresh>").find(ok),
              std::string::npos);

    // A request relayed into the peer's own report file, through its object
    // manager; a file outside the control files is refused.
    reply = manage("<remoteRequest><cluster>c2</cluster><file>ClusterReport.cmd</file><embeddedRequest>"
                   "<vekRequest><clusterReport><getClusterReport/></clusterReport></vekRequest>"
                   "</embeddedRequest></remoteRequest>");
    EXPECT_NE(reply.find("<embeddedReply>\n<vekReply>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("</vekReply>\n\r</embeddedReply>\n" + ok), std::string::npos) << reply;
    reply = manage("<remoteRequest><cluster>c2</cluster><file>../../../etc/passwd</file>"
                   "<embeddedRequest>x</embeddedRequest></remoteRequest>");
    EXPECT_NE(reply.find("<result value=\"1006\">"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("root:"), std::string::npos) << reply;

    // The README's migrate request gets the reply the README shows.
    std::string migrate, migrated;
    EXPECT_TRUE(ReadmeExample("zubRequest", &migrate, &migrated));
    if (!migrate.empty()) reply = manage(migrate.substr(std::string("<zubRequest><zubManage>").size(),
                                  migrate.size() - std::string("<zubRequest><zubManage></zubManage></zubRequest>").size()));
    EXPECT_EQ(reply, migrated);
  }

  // The control-file request that the README and the help show gives the
  // reply they show.
  std::string request, reply;
  ASSERT_TRUE(ReadmeExample("vekRequest", &request, &reply));
  request += "\n";  // echo ends the line it writes
  const std::string manage = Root("c1n1") + "/admin/Tarvex/Cluster/ClusterManage.cmd";
  {
    std::ofstream out(manage);
    out << request;
  }
  EXPECT_EQ(zubtest::ReadFile(manage), reply);
  // The help writes the same request in two lines that fit 80 columns: the
  // cluster services' part in r, then the envelope around it.
  std::string help = Lab("help").out;
  const std::string partHead = "  r='", echo = "  echo \"<vekRequest>$r</vekRequest>\" > $f\n";
  const size_t part = help.find(partHead);
  ASSERT_NE(part, std::string::npos) << help;
  const size_t partEnd = help.find("'\n", part + partHead.size());
  ASSERT_NE(partEnd, std::string::npos) << help;
  EXPECT_EQ(help.compare(partEnd + 2, echo.size(), echo), 0) << help;
  EXPECT_EQ("<vekRequest>" + help.substr(part + partHead.size(), partEnd - part - partHead.size()) + "</vekRequest>\n",
            request);
  std::string indented;
  std::istringstream lines(reply);
  for (std::string line; std::getline(lines, line);) indented += "  " + line + "\n";
  EXPECT_NE(help.find(indented), std::string::npos) << help;

  // Every daemon's log, the directory's included, has its lines stamped.
  std::string bad;
  for (const char* log : {"c1.directory", "c1n1.afsd"}) {
    EXPECT_TRUE(Stamped(dir_ / ("logs/" + std::string(log) + ".log"), &bad)) << log << ": " << bad;
  }
  if (daemons_) {
    EXPECT_TRUE(Stamped(Log("c1n1"), &bad)) << bad;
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
  // The cluster's address, and with it the object manager, moved to the new
  // master: the peers and monitors reach its daemon and /admin.
  if (Exists(zubtest::BuildDir() + "/bin/cimomd")) {
    EXPECT_TRUE(StatusShows("  CIM object manager running at https://127.*.1.1:5989 (pid *), "
                            "serving c1n2, the master", &status)) << status;
    EXPECT_NE(zubtest::ReadFile(dir_ / "logs/c1.cimomd.log").find("admin root " + Root("c1n2") + "/admin"),
              std::string::npos) << zubtest::ReadFile(dir_ / "logs/c1.cimomd.log");
  }
  if (daemons_ && joins_) {
    EXPECT_TRUE(zubtest::WaitFor([&] {
      return zubtest::ReadFile(Log("c1n2")).find("VEK epoch change: Member=1, Master=1") != std::string::npos;
    }, 30000)) << zubtest::ReadFile(Log("c1n2"));
  }

  // A resource that runs in two clusters at once is flagged, and status
  // answers 2 while it lasts. (WEB1 may run in c1 since the failed
  // migration above brought it back there: offline first.)
  for (const char* c : {"c1", "c2", "c3"})
    EXPECT_EQ(zubtest::RunProgram({Vekctl(), "-s", Socket(c), "set", "WEB1", "state=offline"}).status, 0);
  for (const char* c : {"c2", "c3"})
    EXPECT_EQ(zubtest::RunProgram({Vekctl(), "-s", Socket(c), "set", "WEB1", "state=running"}).status, 0);
  EXPECT_TRUE(StatusShows("!! WEB1 RUNS IN TWO CLUSTERS AT ONCE: c2 and c3", &status)) << status;
  EXPECT_EQ(Lab("status").status, 2);
  // ... whatever else is missing: with c3's directory stopped too.
  const pid_t slapd = ReadPid(dir_ / "c3/directory/slapd.pid");
  ASSERT_GT(slapd, 0);
  kill(slapd, SIGKILL);
  ASSERT_TRUE(zubtest::WaitFor([&] { return !Alive(slapd); }));
  r = Lab("status");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("not running: c3 directory"), std::string::npos) << r.out;
  for (const char* c : {"c2", "c3"})
    EXPECT_EQ(zubtest::RunProgram({Vekctl(), "-s", Socket(c), "set", "WEB1", "state=offline"}).status, 0);
  EXPECT_TRUE(StatusShows("resource WEB1 runs nowhere", &status)) << status;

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
    EXPECT_TRUE(StatusShows("    zubd             running (pid *, supervisor *, up *, "
                            "restarts 1, last end: killed by signal 9)", &status)) << status;

    // A supervisor killed leaves its daemon running, unwatched.
    pid_t supervisor = ReadPid(dir_ / "run/c2n2.supervisor.pid");
    ASSERT_GT(supervisor, 0);
    kill(supervisor, SIGKILL);
    EXPECT_TRUE(StatusShows("    zubd             running without its supervisor (pid *; "
                            "not started again should it end)", &status)) << status;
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
