// vekctl as a user runs it.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>

#include <thread>
#include <vector>

#include "vek/veksimtest.h"

namespace {

using zubtest::RunProgram;
using zubtest::ReadFile;

// Runs the built vekctl with `args` after its program path; `env` adds "NAME=VALUE" entries for
// that run only, and the result carries the exit status, stdout and stderr.
zubtest::XRun Ctl(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{vektest::BinDir() + "/vekctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, env);
}

// One expected outcome. The message only has to appear somewhere in stderr, so an empty message
// matches any output.
struct XCtlCase {
  std::vector<std::string> args;
  int status;
  const char* message;
};

// Status 2 marks a usage error, which must also point the user to the help command; statuses 1 and
// 3 are checked only for their message.
void ExpectCase(const XCtlCase& c, const zubtest::XRun& r) {
  std::string line;
  // Joins the arguments with a trailing space after each one, so a failing case is named by its
  // command line in the trace.
  for (const auto& a : c.args) line += a + " ";
  SCOPED_TRACE(line);
  EXPECT_EQ(r.status, c.status);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  if (c.status == 2) {
    EXPECT_NE(r.err.find("Try 'vekctl help'."), std::string::npos);
  }
}

TEST(Vekctl, BadArgumentsGiveClearErrors) {
  vektest::CSimCluster sim;
  sim.AddNode("n0");
  // R1 exists before any case runs, so "exists already" and "bad setting" hit a real resource,
  // while R9 stays unknown.
  sim.Must({"ADDRES", "R1"});
  const std::string s = sim.socket();
  // These change nothing: they run side by side, as a sanitized program
  // starts slowly on a loaded machine.
  const XCtlCase apart[] = {
      {{}, 2, "no command given"},
      {{"bogus"}, 2, "unknown command 'bogus'"},
      {{"-x", "show"}, 2, "unknown option -x"},
      {{"-s"}, 2, "option -s needs a socket path"},
      {{"-s", s, "join"}, 2, "usage: vekctl join NODE"},
      {{"-s", s, "set", "R1"}, 2, "usage: vekctl set RESOURCE KEY=VALUE..."},
      {{"-s", s, "log", "all"}, 2, "usage: vekctl log [clear]"},
      {{"-s", s, "show", "more"}, 2, "usage: vekctl show"},
      {{"-s", s, "add-node", "n9", "/no/such/root"}, 2, "the root /no/such/root does not exist"},
      {{"install-admin", "--colour"}, 2, "unexpected argument '--colour'"},
      {{"-s", s, "join", "n9"}, 1, "join: no node n9 (code 12)"},
      {{"-s", s, "set", "R1", "colour=red"}, 1, "set: bad setting 'colour=red'"},
      {{"-s", s, "set", "R9", "revision=2"}, 1, "set: no resource R9"},
      {{"-s", s, "fail", "R1", "sometimes"}, 1, "bad setting 'fail=sometimes'"},
      {{"-s", s, "add-resource", "R1"}, 1, "resource R1 exists already"},
      {{"-s", s, "inject", "x"}, 1, "usage: inject CODE [OPERATION [COUNT]]"},
      {{"-s", s, "inject", "8", "Teleport"}, 1, "no SDK operation Teleport"},
      {{"-s", s, "duration", "-5"}, 1, "a duration is 0 to 600000 milliseconds"},
      {{"-s", sim.dir() + "/none.sock", "show"}, 3, "cannot reach the simulator at"},
  };
  // There is one slot per case, sized before any thread starts, so no thread resizes the vector
  // and each one writes only its own index.
  std::vector<zubtest::XRun> runs(sizeof apart / sizeof apart[0]);
  std::vector<std::thread> together;
  for (size_t i = 0; i < runs.size(); ++i)
    together.emplace_back([&apart, &runs, i] { runs[i] = Ctl(apart[i].args); });
  for (auto& t : together) t.join();
  // Expectations run only after every thread has joined, so no result is read while its run may
  // still be writing it.
  for (size_t i = 0; i < runs.size(); ++i) ExpectCase(apart[i], runs[i]);

  // These build on each other, in their order.
  const XCtlCase inOrder[] = {
      {{"-s", s, "leave", "n0"}, 0, ""},
      {{"-s", s, "leave", "n0"}, 1, "leave: n0: node is not a member of the cluster (code 16)"},
      {{"-s", s, "set", "R1", "state=running"}, 1, "needs a member node"},
  };
  // The first leave succeeds with any output. The second fails because n0 is no longer a member,
  // and with no member left, setting R1 running is refused.
  for (const auto& c : inOrder) ExpectCase(c, Ctl(c.args));
}

TEST(Vekctl, DrivesAndShowsTheSimulator) {
  // The name, dn and ip given here reappear in the cluster line of `show`; the duration of 50 is
  // replaced by 250 through vekctl below.
  vektest::CSimCluster sim("clusB", 50, "cn=clusB.o=lab", "10.9.8.7");
  // n0 is configured but not joined, so joining it is left to vekctl.
  std::string root = sim.AddNode("n0", false);
  // add-node needs an existing root folder; without this mkdir it fails as /no/such/root does
  // above.
  mkdir(sim.Root("n1").c_str(), 0755);
  const std::string s = sim.socket();
  // The commands run in order because later ones need earlier ones, e.g. P1 is placed on n1 only
  // after n1 has joined. In each list args[2] is the command, since "-s" and the socket come
  // first.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-s", s, "add-node", "n1", sim.Root("n1"), "4"},
           {"-s", s, "join", "n0"},
           {"-s", s, "join", "n1"},
           {"-s", s, "add-resource", "P1", "type=pool", "pool=POOL1", "ip=10.9.8.10"},
           {"-s", s, "set", "P1", "state=running", "node=n1", "revision=3"},
           {"-s", s, "add-resource", "T1", "type=template"},
           {"-s", s, "fail", "T1", "comatose"},
           {"-s", s, "duration", "250"}}) {
    zubtest::XRun r = Ctl(args);
    EXPECT_EQ(r.status, 0) << args[2] << ": " << r.err;
  }
  // Without -s, vekctl speaks through this node's socket.
  zubtest::XRun show = Ctl({"show"}, {"ZUB_ROOT=" + root});
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("cluster name=clusB dn=cn=clusB.o=lab ip=10.9.8.7 epoch=2 master=n0 duration=250\n"),
            std::string::npos) << show.out;
  EXPECT_NE(show.out.find("node number=4 name=n1 state=member root=" + sim.Root("n1")), std::string::npos);
  EXPECT_NE(show.out.find("resource name=P1 type=pool state=running node=n1 revision=3 incarnation=1 upSince="),
            std::string::npos) << show.out;
  EXPECT_NE(show.out.find("pool=POOL1 server=.CN=P1_SERVER.cn=clusB.o=lab ip=10.9.8.10\n"), std::string::npos);
  EXPECT_NE(show.out.find("resource name=T1 type=template state=offline node=- revision=1 incarnation=0 "
                          "upSince=- fail=comatose duration=default\n"),
            std::string::npos) << show.out;

  // Killing the node that runs P1 moves it to the remaining member. Until
  // `show` says so; each look is a sanitized program that may take seconds
  // on a loaded machine, so the bound only stops a hang.
  EXPECT_EQ(Ctl({"-s", s, "kill", "n1"}).status, 0);
  // The predicate is polled until it holds or 120000 ms pass. The incarnation rising from 1 to 2
  // shows P1 was started again on n0.
  ASSERT_TRUE(zubtest::WaitFor([&] {
    return Ctl({"-s", s, "show"}).out.find("name=P1 type=pool state=running node=n0 revision=3 incarnation=2") !=
           std::string::npos;
  }, 120000));

  // The log starts empty. Running n0's configd script with -init adds exactly one entry (sequence
  // 1, kind configd, node n0), and clear empties it again.
  ASSERT_EQ(Ctl({"-s", s, "log"}).out, "");
  EXPECT_EQ(RunProgram({root + "/opt/tarvex/vek/bin/vek-configd.py", "-init"}, {"ZUB_ROOT=" + root}).status, 0);
  EXPECT_EQ(Ctl({"-s", s, "log"}).out, "1 configd n0 -init\n");
  EXPECT_EQ(Ctl({"-s", s, "log", "clear"}).status, 0);
  EXPECT_EQ(Ctl({"-s", s, "log"}).out, "");

  EXPECT_EQ(Ctl({"-s", s, "stop"}).status, 0);
  // Once the simulator has stopped, connecting to its socket fails. A successful probe's
  // descriptor is closed so polling leaks nothing.
  EXPECT_TRUE(zubtest::WaitFor([&] {
    int fd = vekwire::ConnectUnix(s);
    if (fd >= 0) close(fd);
    return fd < 0;
  }, 120000));
}

TEST(Vekctl, InstallAdminWritesTheHandlerDefinitions) {
  zubtest::TempRoot root;
  zubtest::XRun r = Ctl({"install-admin", "--library", "/opt/lib/libvekadmin.so"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The three files differ only in the parameter text handed to VEKADM_CommandHandler; the library
  // path given with --library is embedded verbatim.
  for (const auto& [file, param] : std::vector<std::pair<std::string, std::string>>{
           {"ClusterConfig.cmd", "Config"}, {"ClusterReport.cmd", "Report"}, {"ClusterManage.cmd", "Manage"}}) {
    EXPECT_EQ(ReadFile(root / ("/admin/Tarvex/Cluster/" + file)),
              "<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function>"
              "<writefunc symtype=\"user\" symname=\"VEKADM_CommandHandler\" "
              "library=\"/opt/lib/libvekadmin.so\">" + param +
                  "</writefunc></function></datastream></transform>");
  }
  // By default the definitions name the build's own library by its full path.
  zubtest::TempDir other;
  ASSERT_EQ(Ctl({"install-admin", "--root", other.path()}).status, 0);
  char real[PATH_MAX];
  // realpath resolves symbolic links and relative parts, so the comparison matches the full path
  // the definitions name.
  ASSERT_NE(realpath((zubtest::BuildDir() + "/lib/libvekadmin.so").c_str(), real), nullptr);
  EXPECT_NE(ReadFile(other / "admin/Tarvex/Cluster/ClusterReport.cmd").find(std::string("library=\"") + real + "\""),
            std::string::npos);

  // A double quote in the name would end the library="..." attribute early, so install-admin
  // refuses it with status 1.
  r = Ctl({"install-admin", "--library", "lib\"x.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("unusable library name"), std::string::npos);
}

}  // namespace
