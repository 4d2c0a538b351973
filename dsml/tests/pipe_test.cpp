// The pipe transport against a stand-in gateway script: the command line, the
// gateway's clean start, the temporary file and the failure paths.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
#include "zub/zubtrace.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// Records its arguments, environment, open descriptors and the request, then
// answers with the prepared response.
const char kRecordingGateway[] = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/args"
for a; do last=$a; done
cat "$last" > "$here/request"
env > "$here/env"
for fd in /proc/$$/fd/*; do readlink "$fd"; done > "$here/fds"
cat "$here/response"
)";

// Reads a whole file in binary; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the file is closed at the end of that statement before chmod sets
// the mode, which must make the gateway script executable.
void Spit(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Splits on '\n'; a trailing newline gives no empty last line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A successful read or search answer with one entry, cn=a,o=t; tests that need another answer
// replace it through Respond.
const char kOkEntry[] =
    "<batchResponse xmlns=\"urn:oasis:names:tc:DSML:2:0:core\"><searchResponse>"
    "<searchResultEntry dn=\"cn=a,o=t\"><attr name=\"cn\"><value>a</value></attr></searchResultEntry>"
    "<searchResultDone><resultCode code=\"0\"/></searchResultDone></searchResponse></batchResponse>";

class PipeTest : public ::testing::Test {
 protected:
  // The gateway script goes under the temporary root where the connection starts it, and it writes
  // what it saw next to itself; the request folder is the root's /tmp.
  void SetUp() override {
    sbin_ = root_.MakeDirs("/opt/tarvex/zub/sbin");
    tmp_ = root_.MakeDirs("/tmp");
    Spit(sbin_ + "/dsmlv2.py", kRecordingGateway, 0755);
    Respond(kOkEntry);
  }
  // The log level and trace flag are process globals that tests set, so they are reset for the
  // next test.
  void TearDown() override {
    g_nLogLevel = 0;
    g_bTrace = 0;
  }
  void Respond(const std::string& response) { Spit(sbin_ + "/response", response); }
  // Lists the request folder's entries except "." and ".."; a folder that cannot be opened gives
  // none.
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(tmp_.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }

  zubtest::TempRoot root_;
  std::string sbin_, tmp_;
};

TEST_F(PipeTest, CommandLineOfEachOperation) {
  // The modification gets its operation and then its attribute by assignment.
  CDsmlModification mod;
  mod = CDsmlModification::OP_DELETE;
  mod = CDsmlAttribute(CDsmlString("cn"));
  struct Case {
    int level;
    const char* name;  // name part of the temporary file
    std::function<void(CPipeDsmlConnection&)> run;
  } cases[] = {
      {0, "dsml_t0", [](CPipeDsmlConnection& c) { CDsmlEntry e; c.Read(CDsmlString("cn=a,o=t"), &e); }},
      {1, "dsml_t1", [&mod](CPipeDsmlConnection& c) { c.Modify(CDsmlString("cn=a,o=t"), mod); }},
      {0, "dsml_t2",
       [](CPipeDsmlConnection& c) {
         std::vector<CDsmlEntry> v;
         c.Search(CDsmlString("o=t"), CDsmlString("x"), &v);
       }},
      {2, "dsml_t3",
       [](CPipeDsmlConnection& c) {
         int p;
         c.GetEffectivePrivileges(CDsmlString("cn=a"), CDsmlString("cn=u"), CDsmlString("cn"), &p);
       }},
  };
  // A nonzero g_nLogLevel adds "-v" before "-i"; the request file's path is always the last
  // argument. Call results are ignored, since only the command line is checked.
  for (const Case& c : cases) {
    g_nLogLevel = c.level;
    CPipeDsmlConnection connection;
    c.run(connection);
    std::vector<std::string> args = Lines(Slurp(sbin_ + "/args"));
    std::vector<std::string> expected;
    if (c.level) expected.push_back("-v");
    expected.push_back("-i");
    // args holds one line per argument, so the count is the flags plus the path.
    ASSERT_EQ(args.size(), expected.size() + 1) << c.name;
    args.pop_back();
    EXPECT_EQ(args, expected) << c.name;
    // The path is tmp_ plus "/.zubd_", the case name, a dash and six more characters, for example
    // ".zubd_dsml_t1-" and six characters for a modify.
    std::string path = Lines(Slurp(sbin_ + "/args")).back();
    std::string prefix = tmp_ + "/.zubd_" + c.name + "-";
    EXPECT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    EXPECT_EQ(path.size(), prefix.size() + 6) << path;
    // The recording gateway copied the file named by its last argument, so the request was
    // complete on disk when the gateway ran.
    EXPECT_NE(Slurp(sbin_ + "/request").find("<batchRequest"), std::string::npos) << "the gateway read the request";
    // After each call, whatever its result, the request file is gone.
    EXPECT_TRUE(TempFiles().empty()) << c.name;
  }
}

TEST_F(PipeTest, GatewayInheritsNoDescriptorsAndNoEnvironment) {
  zubtest::ScopedEnv secret("ZUBTEST_CALLER_SECRET", "must-not-leak");
  zubtest::TempDir other;
  std::string marker = other / "open-in-caller";
  // Without close-on-exec this descriptor would pass to any child unless the connection closes it
  // there.
  int fd = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);  // deliberately not close-on-exec
  ASSERT_GE(fd, 0);
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  EXPECT_TRUE(connection.Read(CDsmlString("cn=a,o=t"), &entry));
  close(fd);

  // The gateway listed its own open descriptors: neither the caller's file nor the request file
  // may be among them.
  std::string fds = Slurp(sbin_ + "/fds");
  EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
  EXPECT_EQ(fds.find(".zubd_dsml"), std::string::npos) << "the request file is passed by name only:\n" << fds;
  // The caller's environment is not passed on, while ZUB_ROOT set to the temporary root is.
  std::string env = Slurp(sbin_ + "/env");
  EXPECT_EQ(env.find("ZUBTEST_CALLER_SECRET"), std::string::npos) << env;
  EXPECT_NE(env.find("ZUB_ROOT=" + root_.path() + "\n"), std::string::npos) << env;
}

TEST_F(PipeTest, RequestFileIsPrivateCloseOnExecAndRemoved) {
  {
    CPipeDsmlConnection connection;
    // OpenProvider on its own creates the request file, here for a search, so its name carries t2.
    ASSERT_TRUE(connection.OpenProvider(CDsmlConnectionInterface::OPERATION_SEARCH));
    std::vector<std::string> files = TempFiles();
    ASSERT_EQ(files.size(), 1u);
    // 14 is the length of ".zubd_dsml_t2-".
    EXPECT_EQ(files[0].compare(0, 14, ".zubd_dsml_t2-"), 0) << files[0];
    struct stat st;
    ASSERT_EQ(stat((tmp_ + "/" + files[0]).c_str(), &st), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int found = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
      while (dirent* e = readdir(d)) {
        char target[4096];
        // "." and ".." are not links, so readlinkat fails on them and they are skipped; one byte
        // is kept back for the NUL.
        ssize_t n = readlinkat(dirfd(d), e->d_name, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (strstr(target, ".zubd_dsml_t2-")) {
          ++found;
          // The file's descriptor is close-on-exec, so a gateway started later does not hold it.
          EXPECT_TRUE(fcntl(atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
        }
      }
      closedir(d);
    }
    EXPECT_EQ(found, 1);
    // A second open drops the first request file; the destructor the second.
    ASSERT_TRUE(connection.OpenProvider(CDsmlConnectionInterface::OPERATION_READ));
    files = TempFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].compare(0, 14, ".zubd_dsml_t0-"), 0) << files[0];
  }
  // The connection's destructor removed the second file when the block ended.
  EXPECT_TRUE(TempFiles().empty());
}

// 3000 values make a response of over 90 KB, more than one read of the pipe brings, so it must be
// read to its end.
TEST_F(PipeTest, LargeResponseIsReadWhole) {
  std::string response = "<batchResponse><searchResponse><searchResultEntry dn=\"cn=big,o=t\"><attr name=\"v\">";
  for (int i = 0; i < 3000; ++i) response += "<value>value number " + std::to_string(i) + "</value>";
  response += "</attr></searchResultEntry><searchResultDone><resultCode code=\"0\"/></searchResultDone>"
              "</searchResponse></batchResponse>";
  Respond(response);
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  ASSERT_TRUE(connection.Read(CDsmlString("cn=big,o=t"), &entry));
  std::vector<CDsmlString> values = entry.GetAttribute(CDsmlString("v")).GetStringValueArray();
  ASSERT_EQ(values.size(), 3000u);
  EXPECT_STREQ(values.back().GetString(), "value number 2999");
  // One connection serves one request after the other.
  Respond(kOkEntry);
  // The same connection, given a new answer, serves a second read that overwrites the entry.
  EXPECT_TRUE(connection.Read(CDsmlString("cn=a,o=t"), &entry));
  EXPECT_STREQ(entry.GetDN().GetString(), "cn=a,o=t");
}

// The answer is in before the gateway has ended: the request waits for its
// end (not past it) and counts, with nothing killed and the gateway reaped.
TEST_F(PipeTest, GatewayThatEndsAfterItsAnswerIsReapedAndTheAnswerCounts) {
  // The script records its pid, prints the answer, then execs sleep with stdout closed, so the
  // pipe ends while the process lives on for 0.3 s.
  Spit(sbin_ + "/dsmlv2.py",
       "#!/bin/sh\nhere=$(dirname \"$0\")\necho $$ > \"$here/pid\"\ncat \"$here/response\"\n"
       "exec sleep 0.3 >&-\n",
       0755);
  zubtest::LogCapture log;
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  ASSERT_TRUE(connection.Read(CDsmlString("cn=a,o=t"), &entry));
  EXPECT_STREQ(entry.GetDN().GetString(), "cn=a,o=t");
  const int pid = atoi(Slurp(sbin_ + "/pid").c_str());
  ASSERT_GT(pid, 0);
  // kill with signal 0 still succeeds on an unreaped child, so ESRCH shows the connection waited
  // for the gateway and collected it.
  EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << "not reaped";
  // No line with the prefix of the deadline message appears: the wait ended with the gateway and
  // not with a kill.
  for (const auto& l : log.lines()) EXPECT_EQ(l.text.find("DsmlConnect(97.r862)"), std::string::npos) << l.text;
}

TEST_F(PipeTest, FailuresGiveFalseAndLeaveNoTemporaryFile) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"gateway missing", [this] { unlink((sbin_ + "/dsmlv2.py").c_str()); }},
      {"gateway not executable", [this] { chmod((sbin_ + "/dsmlv2.py").c_str(), 0644); }},
      {"gateway prints nothing", [this] { Respond(""); }},
      {"gateway dies", [this] { Spit(sbin_ + "/dsmlv2.py", "#!/bin/sh\nkill -9 $$\n", 0755); }},
      {"gateway answers an error",
       [this] { Respond("<batchResponse><errorResponse type=\"couldNotConnect\"/></batchResponse>"); }},
  };
  // The script and the response are rewritten for each case because the previous arrange changed
  // them.
  for (const Case& c : cases) {
    Spit(sbin_ + "/dsmlv2.py", kRecordingGateway, 0755);
    Respond(kOkEntry);
    c.arrange();
    CPipeDsmlConnection connection;
    CDsmlEntry entry;
    std::vector<CDsmlEntry> entries;
    // privileges starts at 77 so the check shows that each failing call sets it to 0.
    int privileges = 77;
    CDsmlModification mod;
    mod = CDsmlModification::OP_DELETE;
    mod = CDsmlAttribute(CDsmlString("cn"));
    EXPECT_FALSE(connection.Read(CDsmlString("cn=a,o=t"), &entry)) << c.what;
    EXPECT_FALSE(connection.Search(CDsmlString("o=t"), CDsmlString("x"), &entries)) << c.what;
    EXPECT_FALSE(connection.Modify(CDsmlString("cn=a,o=t"), mod)) << c.what;
    EXPECT_FALSE(connection.GetEffectivePrivileges(CDsmlString("cn=a"), CDsmlString("cn=u"), CDsmlString("cn"),
                                                   &privileges))
        << c.what;
    EXPECT_EQ(privileges, 0) << c.what;
    // In all these cases the request reached its file; only what followed failed.
    EXPECT_FALSE(connection.RequestNotWritten()) << c.what << ": the request was written";
    EXPECT_TRUE(TempFiles().empty()) << c.what;
  }
}

// Without the folder the request file cannot be created, so nothing is written and the gateway
// never starts; the log line names the path prefix and the system's error text.
TEST_F(PipeTest, NoTemporaryFolderGivesFalseAndALineThatNamesTheFile) {
  rmdir(tmp_.c_str());
  zubtest::LogCapture log;
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  EXPECT_FALSE(connection.Read(CDsmlString("cn=a,o=t"), &entry));
  EXPECT_TRUE(connection.RequestNotWritten());
  struct stat st;
  EXPECT_NE(stat((sbin_ + "/args").c_str(), &st), 0) << "the gateway was not started";
  EXPECT_TRUE(log.Contains("ZubLib(409.r862): Cannot create temporary file " + tmp_ + "/.zubd_dsml_t") &&
              log.Contains(": No such file or directory"));
}

TEST_F(PipeTest, ARequestThatDoesNotFitIsLoggedWithItsFileAndCause) {
  // A file size limit stands in for a full /tmp: the write fails part way.
  struct sigaction ignore {}, saved{};
  // SIGXFSZ is ignored, so going past the limit makes the write fail with EFBIG ("File too large")
  // instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  struct rlimit limit, old;
  getrlimit(RLIMIT_FSIZE, &old);
  limit = old;
  // 16 bytes is less than the request's opening batchRequest element, so the write fails part way.
  limit.rlim_cur = 16;
  setrlimit(RLIMIT_FSIZE, &limit);
  zubtest::LogCapture log;
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  EXPECT_FALSE(connection.Read(CDsmlString("cn=a,o=t"), &entry));
  // Limit and handler are restored right after the call, so nothing else in the test runs under
  // them.
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_TRUE(connection.RequestNotWritten());
  EXPECT_TRUE(log.Contains("DsmlConnect(52.r862): Cannot write the request to temporary file " + tmp_ +
                           "/.zubd_dsml_t") &&
              log.Contains(": File too large"));
  // The partly written file is removed as well.
  EXPECT_TRUE(TempFiles().empty());
  struct stat st;
  EXPECT_NE(stat((sbin_ + "/args").c_str(), &st), 0) << "the gateway was not started";
}

// Each call is refused on its arguments: a default or empty DN, an empty base, a null privileges
// pointer, a DN longer than the 885 characters a read document holds, and a modification never
// given an operation. privileges is still set to 0.
TEST_F(PipeTest, BadArgumentsAreRefusedBeforeAnythingStarts) {
  CPipeDsmlConnection connection;
  CDsmlEntry entry;
  std::vector<CDsmlEntry> entries;
  CDsmlModification mod;
  int privileges = 5;
  EXPECT_FALSE(connection.Read(CDsmlString(), &entry));
  EXPECT_FALSE(connection.Read(CDsmlString(""), &entry));
  EXPECT_FALSE(connection.Search(CDsmlString(""), CDsmlString("x"), &entries));
  EXPECT_FALSE(connection.Modify(CDsmlString(), mod));
  EXPECT_FALSE(connection.GetEffectivePrivileges(CDsmlString("cn=a"), CDsmlString("cn=u"), CDsmlString("x"),
                                                 nullptr));
  EXPECT_FALSE(connection.GetEffectivePrivileges(CDsmlString(""), CDsmlString("cn=u"), CDsmlString("x"),
                                                 &privileges));
  EXPECT_EQ(privileges, 0);
  EXPECT_FALSE(connection.Read(CDsmlString(std::string(900, 'x').c_str()), &entry)) << "does not fit";
  // A modification that is neither add, delete nor replace sends nothing.
  EXPECT_FALSE(connection.Modify(CDsmlString("cn=a"), mod));
  struct stat st;
  EXPECT_NE(stat((sbin_ + "/args").c_str(), &st), 0) << "the gateway was never started";
}

// Code 50 makes Modify fail; the failure line is logged only while g_bTrace is set, at LOG_INFO,
// and not at all when the modify succeeds.
TEST_F(PipeTest, FailedModifyIsTracedOnlyWhenTracing) {
  Respond("<batchResponse><modifyResponse><resultCode code=\"50\"/></modifyResponse></batchResponse>");
  CDsmlAttribute attribute(CDsmlString("cn"), CDsmlString("x"));
  CDsmlModification mod(CDsmlModification::OP_REPLACE, attribute);
  const std::string line = "DsmlConnect(475.r862): Expression \"bRetVal\" failed";
  zubtest::LogCapture log;
  CPipeDsmlConnection connection;
  EXPECT_FALSE(connection.Modify(CDsmlString("cn=a"), mod));
  EXPECT_FALSE(log.Contains(line));
  g_bTrace = 1;
  EXPECT_FALSE(connection.Modify(CDsmlString("cn=a"), mod));
  ASSERT_TRUE(log.Contains(line));
  EXPECT_EQ(log.lines().back().priority, LOG_INFO);
  log.Clear();
  Respond("<batchResponse><modifyResponse><resultCode code=\"0\"/></modifyResponse></batchResponse>");
  EXPECT_TRUE(connection.Modify(CDsmlString("cn=a"), mod));
  EXPECT_FALSE(log.Contains(line));
}

}  // namespace

// A gateway that does not end by its time-out plus the grace is killed with
// what it started, logged, and the request fails however much it answered.
TEST_F(PipeTest, GatewayPastItsDeadlineIsKilledAndTheRequestFails) {
  // The gateway's own config sets a time-out of one second; the deadline is that plus
  // kGatewayGraceMs, which allowed holds in seconds.
  Spit(sbin_ + "/dsmlv2.conf", "# the gateway's own\ntimeout = 1\n", 0600);
  struct Case {
    const char* what;
    const char* script;
  } cases[] = {
      {"silent", "#!/bin/sh\nexec sleep 30\n"},
      {"dripping", "#!/bin/sh\nwhile :; do printf '<'; sleep 0.2; done\n"},
      {"answered, never ends", "#!/bin/sh\ncat \"$(dirname \"$0\")/response\"\nexec sleep 30 >&-\n"},
  };
  const double allowed = 1 + CPipeDsmlConnection::kGatewayGraceMs / 1000.0;
  // The silent script never writes, the dripping one writes forever so reading alone never ends,
  // and the third answers fully but lingers with stdout closed; all three must fail.
  for (const Case& c : cases) {
    Spit(sbin_ + "/dsmlv2.py", c.script, 0755);
    zubtest::LogCapture log;
    CPipeDsmlConnection connection;
    CDsmlEntry entry;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(connection.Read(CDsmlString("cn=a,o=t"), &entry)) << c.what;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // One second of slack on top of the deadline.
    EXPECT_LT(took, allowed + 1) << c.what;
    int pid = 0;
    // The deadline line carries the gateway's pid, which sscanf takes out.
    for (const auto& l : log.lines())
      if (sscanf(l.text.c_str(), "DsmlConnect(97.r862): The directory gateway (pid %d) did not end within 3000 ms",
                 &pid) == 1)
        break;
    ASSERT_GT(pid, 0) << c.what << ": not logged";
    // ESRCH for pid shows the gateway was reaped; kill(-pid, 0) asks about the process group it
    // leads, and WaitFor polls because its orphans are reaped elsewhere.
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH) << c.what << ": not reaped";
    // What it started was killed with it; its orphans are reaped by others.
    EXPECT_TRUE(zubtest::WaitFor([pid] { return kill(-pid, 0) == -1 && errno == ESRCH; }))
        << c.what << ": what it started lives on";
    EXPECT_TRUE(TempFiles().empty()) << c.what;
  }
}
