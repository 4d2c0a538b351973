// The script engine with real interpreters: the files a run writes, the
// order of a batch, how failures end it, runs on several threads, and what a
// script cannot change in the process that runs it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "migration/owedoffline.h"
#include "migration/owedstore.h"
#include "scripts/scriptfile.h"
#include "zub/zuberror.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zubeng/migration.h"
#include "zubeng/perlengine.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// Records built in the test and released with it.
class CScriptList {
 public:
  // Appends a record to the chain and returns it so a test can change its fields afterwards. The
  // record points into m_texts for its name and text.
  _XZUBSCRIPTDATA* Add(const std::string& name, uint16_t order, const std::string& text, uint32_t flags = 0) {
    m_texts.push_back(name);
    m_texts.push_back(text);
    auto* s = new _XZUBSCRIPTDATA{};
    // The name is the second-to-last string, pushed just before the text. A deque never moves
    // existing elements on push_back, so pointers held by earlier records stay valid.
    s->pszName = const_cast<char*>(m_texts[m_texts.size() - 2].c_str());
    s->pszScript = const_cast<char*>(m_texts.back().c_str());
    s->wOrder = order;
    s->dwFlags = flags;
    // The first record becomes the head and later ones are linked after the last, so the chain
    // keeps the order of the Add calls.
    if (m_pLast)
      m_pLast->pNext = s;
    else
      m_pHead = s;
    m_pLast = s;
    return s;
  }
  _XZUBSCRIPTDATA* Head() const { return m_pHead; }
  // Deletes only the records. The strings go with m_texts after this body, once no record points
  // at them.
  ~CScriptList() {
    while (m_pHead) {
      _XZUBSCRIPTDATA* next = m_pHead->pNext;
      delete m_pHead;
      m_pHead = next;
    }
  }

 private:
  std::deque<std::string> m_texts;
  _XZUBSCRIPTDATA* m_pHead = nullptr;
  _XZUBSCRIPTDATA* m_pLast = nullptr;
};

// A parameter list whose strings the test owns.
struct CParams {
  std::vector<_XZUBNVPAIR> pairs;
  // Links each pair to the next in list order. A null value stays null, which the parameter file
  // shows as an empty value.
  explicit CParams(std::vector<std::pair<const char*, const char*>> list) {
    // The vector is sized before any address is taken, so no later growth moves the pairs the
    // pNext links point at.
    pairs.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      pairs[i] = {const_cast<char*>(list[i].first), const_cast<char*>(list[i].second), nullptr};
      if (i) pairs[i - 1].pNext = &pairs[i];
    }
  }
  // An empty list gives a null head rather than a pointer past the end.
  _XZUBNVPAIR* Head() { return pairs.empty() ? nullptr : &pairs[0]; }
};

// Lists a folder's entries other than . and ..; a folder that cannot be opened gives an empty
// list.
std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    // Names that begin with a dot are kept, since the parameter files are named .zubd_pexa_p-… and
    // must count as left behind.
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || (std::string(e->d_name) != "." && std::string(e->d_name) != ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Creates an empty file, mode 0600 less the umask, and closes it at once. Its existence alone is
// what the waiting script polls for.
void Touch(const std::string& path) { close(open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); }

// The process state a script must leave as the daemon set it up.
std::atomic<int> g_nDaemonSignals{0};
// Counts each delivery. The counter is atomic because the handler may run on any thread while the
// test reads it from its own.
void DaemonHandler(int) { g_nDaemonSignals.fetch_add(1); }

// A snapshot of the working folder, the umask and the handlers of seven signals, taken before and
// after runs to compare.
struct CProcessState {
  std::string cwd;
  mode_t mask = 0;
  // Indexed by signal number; slots for signals Now does not read stay null.
  void (*handlers[NSIG])(int) = {};

  static CProcessState Now() {
    CProcessState state;
    char dir[PATH_MAX];
    if (getcwd(dir, sizeof dir)) state.cwd = dir;
    // The umask can only be read by setting it, so it is set to 0 and put back on the next line.
    state.mask = umask(0);
    umask(state.mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1}) {
      struct sigaction a;
      sigaction(s, nullptr, &a);
      // Only sa_handler is kept; it also shows SIG_DFL or SIG_IGN.
      state.handlers[s] = a.sa_handler;
    }
    return state;
  }
};

// The daemon's handlers for the signals it handles, for one test.
class CDaemonSignals {
 public:
  // Installs DaemonHandler for SIGTERM, SIGINT and SIGHUP with no flags and nothing blocked,
  // saving the old actions. The destructor puts the saved actions back.
  CDaemonSignals() {
    struct sigaction a {};
    a.sa_handler = DaemonHandler;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &a, &m_saved[s]);
  }
  ~CDaemonSignals() {
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &m_saved[s], nullptr);
  }

 private:
  // Indexed by signal number, like CProcessState::handlers.
  struct sigaction m_saved[NSIG];
};

class ScriptsTest : public ::testing::Test {
 protected:
  // Fresh tmp and out folders under the temporary root. The engine's parameter files land in tmp,
  // as the token test's path check requires.
  void SetUp() override {
    tmp = root.MakeDirs("/tmp");
    out = root.MakeDirs("/out");
  }
  // Runs one batch; its result.
  uint32_t Run(const _XZUBSCRIPTDATA* scripts, _XZUBNVPAIR* params = nullptr) {
    CPerlEngine engine;
    uint32_t rc = engine.Init(scripts, params);
    // Execute runs only after a successful Init, while Deinit runs either way, so a failed Init's
    // code is what comes back.
    if (rc == 0) rc = engine.Execute();
    engine.Deinit();
    return rc;
  }
  // A file never written reads as empty, which several tests compare against "".
  std::string Out(const std::string& name) { return zubtest::ReadFile(out + "/" + name); }
  // A script line that appends a text to a file of the out folder.
  std::string Append(const std::string& file, const std::string& text) {
    // The text sits inside a Perl double-quoted string, so $ and @ in it interpolate. For example,
    // "two @ARGV" writes "two " when the script gets no arguments.
    return "open(my $f, '>>', '" + out + "/" + file + "') or die; print $f \"" + text + "\\n\"; close($f);\n";
  }

  zubtest::TempRoot root;
  std::string tmp, out;
  zubtest::LogCapture log;
};

TEST_F(ScriptsTest, TokensAreSubstitutedInTheScriptFile) {
  // The null value of empty is substituted as nothing, giving "[]" below.
  CParams params({{"resource", "WEB1"}, {"operation", "online"}, {"version", "1"}, {"empty", nullptr}});
  struct {
    const char* text;
    const char* expected;  // "@P" stands for the parameter file's path
    uint32_t rc;
  } cases[] = {
      {"print \"100% sure\";\n", "print \"100% sure\";\n", 0},
      {"50%%\n", "50%\n", 0},
      {"%version%", "862", 0},
      {"p=%paramFile%;", "p=@P;", 0},
      {"res %resource% op %operation%!", "res WEB1 op online!", 0},
      {"[%empty%]", "[]", 0},
      {"a % b\n%resource% 5%", "a % b\nWEB1 5%", 0},  // a token ends on its own line
      {"50% then %resource%", "50", ERR_INVALID_SCRIPT_TOKEN},  // the first % opens " then "
      {"keep %Resource% rest", "keep ", ERR_INVALID_SCRIPT_TOKEN},
      {"end %", "end %", 0},
      {"%%%resource%%%", "%WEB1%", 0},
  };
  // Traced through "%%%resource%%%": %% gives %, %resource% gives WEB1, and %% gives % again, so
  // "%WEB1%". Names match with case, so %Resource% fails. On a failure the file keeps only what
  // came before the bad token, as "50" and "keep " show.
  for (const auto& c : cases) {
    CScriptFile file;
    EXPECT_EQ(file.Create(c.text, params.Head()), c.rc) << c.text;
    std::string expected = c.expected;
    size_t at = expected.find("@P");
    // Only the first @P is replaced; the one case that uses it has a single one.
    if (at != std::string::npos) expected.replace(at, 2, file.ParamPath());
    EXPECT_EQ(zubtest::ReadFile(file.ScriptPath()), expected) << c.text;
    // Every parameter file is a dot file in the root's tmp folder, named with the .zubd_pexa_p-
    // prefix.
    EXPECT_EQ(std::string(file.ParamPath()).rfind(tmp + "/.zubd_pexa_p-", 0), 0u) << file.ParamPath();
  }
  // Each CScriptFile ended with its loop turn, and none of their files remain.
  EXPECT_TRUE(Files(tmp).empty());
  CScriptFile file;
  // Null text is refused with no file written.
  EXPECT_EQ(file.Create(nullptr, nullptr), ERR_INVALID_PARAMETER);
}

TEST_F(ScriptsTest, TheParameterFileListsTheCallersThenTheScriptsParameters) {
  CScriptList scripts;
  // The script copies its own parameter file into out, so the test reads exactly what the engine
  // wrote.
  _XZUBSCRIPTDATA* s = scripts.Add("copy", 1, "use File::Copy; copy('%paramFile%', '" + out + "/params') or die;");
  CParams own({{"resource", "mine"}, {"extra", "x<y"}});
  s->pParams = own.Head();
  CParams caller({{"operation", "online"}, {"resource", "WEB1"}, {"previousState", nullptr}});
  // The caller's pairs come first, then the script's own. A repeated name such as resource is
  // written twice, and values go out unescaped, as x<y shows.
  ASSERT_EQ(Run(scripts.Head(), caller.Head()), 0u);
  EXPECT_EQ(Out("params"),
            "<pexa xml_version=\"1.1\">\n<version>862</version>\n<params>\n"
            "<param>\n<name>operation</name>\n<value>online</value>\n</param>\n"
            "<param>\n<name>resource</name>\n<value>WEB1</value>\n</param>\n"
            "<param>\n<name>previousState</name>\n<value></value>\n</param>\n"
            "<param>\n<name>resource</name>\n<value>mine</value>\n</param>\n"
            "<param>\n<name>extra</name>\n<value>x<y</value>\n</param>\n"
            "</params>\n</pexa>\n");
  // The caller's list is given back unchained.
  EXPECT_EQ(caller.pairs.back().pNext, nullptr);

  // Without any parameters: the root and the version only.
  s->pParams = nullptr;
  // With no list at all, the params element is left out entirely.
  ASSERT_EQ(Run(scripts.Head()), 0u);
  EXPECT_EQ(Out("params"), "<pexa xml_version=\"1.1\">\n<version>862</version>\n</pexa>\n");
}

TEST_F(ScriptsTest, ScriptsRunByOrderThenListOrderAndSeeTheirArguments) {
  CScriptList scripts;
  // Orders 5, 2, 2 and 65535, the largest a uint16_t holds. Runs go by order and keep list order
  // between the two scripts at 2: two, two-b, five, big.
  scripts.Add("five", 5, Append("ran", "five"));
  scripts.Add("two", 2, Append("ran", "two @ARGV"));
  scripts.Add("two-b", 2, Append("ran", "two-b"));
  scripts.Add("big", 65535, Append("ran", "big"));
  EXPECT_EQ(Run(scripts.Head()), 0u);
  // "two " ends in a space because @ARGV is empty for this script.
  EXPECT_EQ(Out("ran"), "two \ntwo-b\nfive\nbig\n");
  EXPECT_TRUE(log.Contains("PerlEngine(170.r862): *** Executing 4 Perl script(s) ***"));
  EXPECT_TRUE(log.Contains("PerlEngine(294.r862): *** Executing script \"two\" at position 2 ***"));
  EXPECT_TRUE(log.Contains("PerlEngine(340.r862): *** Executed script \"big\".  Script returned: 0, Status: 0 ***"));
  EXPECT_TRUE(log.Contains("PerlEngine(191.r862): *** Executed 4 Perl script(s).  Final Status: 0 ***"));
}

TEST_F(ScriptsTest, AFailingScriptEndsTheBatchAndNoRunLeavesAFile) {
  struct {
    const char* name;
    std::string text;
    int status;  // the script status logged
    uint32_t rc;
  } cases[] = {
      {"exits", "exit(3);", 3, ERR_SAN_MANAGEMENT},
      {"dies", "die 'no';", -2, ERR_SAN_MANAGEMENT},
      {"broken", "this is not perl (;", -2, ERR_SAN_MANAGEMENT},
      {"token", "print '%nothing%';", -3, ERR_INVALID_SCRIPT_TOKEN},
      {"ends", "END { print STDERR '' } 1;", 0, 0},
  };
  // A non-zero exit is logged as its status, a die or a syntax error as -2, and an unknown token
  // as -3. All of these end the batch; an END block that prints nothing still succeeds.
  for (const auto& c : cases) {
    log.Clear();
    CScriptList scripts;
    scripts.Add(c.name, 1, c.text);
    scripts.Add("second", 2, Append("second", "ran"));
    // Removes what an earlier turn's second script wrote, so a skipped run shows as an empty file.
    unlink((out + "/second").c_str());
    EXPECT_EQ(Run(scripts.Head()), c.rc) << c.name;
    // A failure stops the batch after its first script, so one run is counted instead of two.
    const int runs = c.rc ? 1 : 2;
    EXPECT_TRUE(log.Contains("*** Executed " + std::to_string(runs) + " Perl script(s).  Final Status: " +
                             std::to_string(c.rc) + " ***"))
        << c.name;
    // Only non-negative statuses are matched against the per-script line.
    if (c.status >= 0) {
      EXPECT_TRUE(log.Contains("*** Executed script \"" + std::string(c.name) + "\".  Script returned: " +
                               std::to_string(c.status) + ", Status: " + std::to_string(c.rc) + " ***"))
          << c.name;
    }
    EXPECT_EQ(Out("second"), c.rc ? "" : "ran\n") << c.name;
    // No temporary file is left, whichever way the run ended.
    EXPECT_TRUE(Files(tmp).empty()) << c.name;
  }
}

TEST_F(ScriptsTest, ErrorsBeforeAnyRun) {
  CPerlEngine engine;
  EXPECT_EQ(engine.Init(nullptr, nullptr), ERR_INVALID_PARAMETER);
  // Execute without a successful Init fails with the same error as Init.
  EXPECT_EQ(engine.Execute(), ERR_INVALID_PARAMETER);
  CScriptList scripts;
  // A record whose script pointer is null is refused by Init.
  scripts.Add("notext", 1, "")->pszScript = nullptr;
  EXPECT_EQ(Run(scripts.Head()), ERR_INVALID_PARAMETER);
  // A script that asks for CIM access but is not among the cached scripts.
  CScriptList cim;
  // Flag 1 asks for CIM access. A script with it that is not among the cached scripts is refused
  // with ERR_INVALID_OBJECT and never runs, so cim stays empty.
  cim.Add("cim", 1, Append("cim", "ran"), 1);
  EXPECT_EQ(Run(cim.Head()), ERR_INVALID_OBJECT);
  EXPECT_EQ(Out("cim"), "");
  EXPECT_TRUE(Files(tmp).empty());
}

TEST_F(ScriptsTest, ScriptsRunAtOnceOnSeveralThreads) {
  // Each script waits until every one of them has started: the batch only
  // succeeds when they all run at the same time, each in its interpreter.
  const int n = 6;
  std::vector<std::thread> threads;
  // 99 marks a thread that never stored its result.
  std::vector<uint32_t> results(n, 99);
  std::vector<std::unique_ptr<CScriptList>> lists;
  for (int i = 0; i < n; ++i) {
    lists.emplace_back(new CScriptList);
    // Each script writes started.N, then polls 2000 times at 10 ms, about 20 seconds, for all six
    // files. It exits 7 if they never all appear, as happens when the runs come one after another.
    lists.back()->Add("s" + std::to_string(i), 1,
                      "my $d = '" + out + "'; my $me = " + std::to_string(i) + ";\n"
                      "open(my $f, '>', \"$d/started.$me\") or die; close($f);\n"
                      "for (1 .. 2000) { my @s = glob(\"$d/started.*\"); exit(0) if @s == " +
                          std::to_string(n) + "; select(undef, undef, undef, 0.01); }\n"
                      "exit(7);\n");
  }
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&, i] { results[i] = Run(lists[i]->Head()); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < n; ++i) EXPECT_EQ(results[i], 0u) << i;
  EXPECT_TRUE(Files(tmp).empty());
}

TEST_F(ScriptsTest, SerialisedScriptsNeverOverlap) {
  // Flag 2 holds the process-wide script mutex for the run; flag 4 also
  // raises the log level while it runs.
  const int n = 4;
  std::vector<std::unique_ptr<CScriptList>> lists;
  for (int i = 0; i < n; ++i) {
    lists.emplace_back(new CScriptList);
    // mkdir fails while another run is inside, giving exit 9, and the 50 ms pause widens the
    // window in which two runs would meet. Odd i get flag 2, even i get flag 4.
    lists.back()->Add("serial" + std::to_string(i), 1,
                      "my $d = '" + out + "';\n"
                      "mkdir(\"$d/inside\") or exit(9);\n"
                      "select(undef, undef, undef, 0.05);\n"
                      "rmdir(\"$d/inside\") or exit(8);\n",
                      i % 2 ? 2 : 4);
  }
  std::vector<uint32_t> results(n, 99);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { results[i] = Run(lists[i]->Head()); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < n; ++i) EXPECT_EQ(results[i], 0u) << i;
  // The log level is back at 0 once the flag-4 runs have ended.
  EXPECT_EQ(g_nLogLevel.load(), 0);
}

TEST_F(ScriptsTest, AScriptCannotChangeTheProcessThatRunsIt) {
  CDaemonSignals daemon;
  const CProcessState before = CProcessState::Now();
  // The daemon's handler must be in place, or the signal counts below would mean nothing.
  ASSERT_EQ(before.handlers[SIGTERM], DaemonHandler);
  // alarm(0) returns the seconds left on a pending alarm and cancels it; 0 means none was set.
  ASSERT_EQ(alarm(0), 0u);
  // A script handler that ran would create script-handler; the check after each run expects that
  // file never to exist.
  const std::string mark = "open(my $m, '>', '" + out + "/script-handler') or die; close($m);";
  struct {
    const char* name;
    std::string text;
    int daemonSignals;  // how many signals reach the daemon's handler during the run
  } cases[] = {
      // First, while this process has run no script yet.
      {"sets SIGTERM", "$SIG{TERM} = sub { " + mark + " }; kill TERM => $$; sleep 0;", 1},
      {"localises SIGTERM", "{ local $SIG{TERM} = sub { " + mark + " }; kill INT => $$; } kill TERM => $$;", 2},
      {"ignores and defaults", "$SIG{TERM} = 'IGNORE'; kill TERM => $$; $SIG{HUP} = 'DEFAULT'; kill HUP => $$;", 2},
      {"ignores SIGCHLD", "$SIG{CHLD} = 'IGNORE'; $SIG{PIPE} = 'IGNORE';", 0},
      {"installs through POSIX",
       "use POSIX (); POSIX::sigaction(POSIX::SIGTERM(), POSIX::SigAction->new(sub { " + mark +
           " })) or die; POSIX::sigaction(POSIX::SIGCHLD(), POSIX::SigAction->new('IGNORE')) or die;"
           "POSIX::sigaction(POSIX::SIGUSR1(), POSIX::SigAction->new(sub {})) or die;",
       0},
      {"changes directory", "chdir('/') or die;", 0},
      {"sets the umask", "umask(0);", 0},
      {"leaves an alarm", "alarm(30);", 0},
      {"is woken by its alarm", "$SIG{ALRM} = sub {}; alarm(1); select(undef, undef, undef, 1.5);", 0},
      {"sets the environment", "$ENV{ZUBTEST_SCRIPT_ENV} = 'set'; $ENV{PATH} = '/nowhere';", 0},
      {"forks, child exits", "my $p = fork() // die; exit(0) unless $p; waitpid($p, 0);", 0},
      {"forks, child dies", "my $p = fork() // die; die 'child' unless $p; waitpid($p, 0);", 0},
      {"forks, child ends", "my $p = fork() // die; if ($p) { waitpid($p, 0); }", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((out + "/after").c_str());
    // Counts only the signals of this case's run.
    g_nDaemonSignals = 0;
    CScriptList scripts;
    scripts.Add(c.name, 1, c.text);
    // The rest of the batch: it runs once, in this process, and sees
    // neither the environment nor the directory the first script left.
    scripts.Add("after", 2,
                "exit(5) if exists $ENV{ZUBTEST_SCRIPT_ENV};\n" +
                    Append("after", std::string("ran in ") + "@{[ $$ == " + std::to_string(getpid()) + " ? 'daemon' : 'child' ]}"));
    EXPECT_EQ(Run(scripts.Head()), 0u);
    // "ran in daemon" appears once only if the second script saw $$ equal to this process's id. A
    // forked child that carried on, as in "forks, child ends", must not run it too.
    EXPECT_EQ(Out("after"), "ran in daemon\n");
    // A signal the script sends itself reaches the daemon's handler whatever the script set. That
    // is one for "sets SIGTERM", two for the localised INT then TERM, and two when TERM is ignored
    // and HUP defaulted.
    EXPECT_EQ(g_nDaemonSignals.load(), c.daemonSignals);
    EXPECT_NE(access((out + "/script-handler").c_str(), F_OK), 0);
    const CProcessState after = CProcessState::Now();
    EXPECT_EQ(after.cwd, before.cwd);
    EXPECT_EQ(after.mask, before.mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1})
      EXPECT_EQ(after.handlers[s], before.handlers[s]) << "signal " << s;
    // Even after "leaves an alarm", which set 30 seconds, none is pending.
    EXPECT_EQ(alarm(0), 0u) << "no alarm left pending";
    // The variable the first script set is gone from this process's environment.
    EXPECT_EQ(getenv("ZUBTEST_SCRIPT_ENV"), nullptr);
  }
}

TEST_F(ScriptsTest, RunsOnSeveralThreadsGiveTheProcessBackAsItWas) {
  CDaemonSignals daemon;
  const CProcessState before = CProcessState::Now();
  // Each run changes what it can and ends at its own time; the state comes
  // back once the last one has ended.
  const int n = 6;
  std::vector<std::unique_ptr<CScriptList>> lists;
  for (int i = 0; i < n; ++i) {
    lists.emplace_back(new CScriptList);
    // Run i gets umask i and sleeps 0.0(i+1) seconds, from 10 ms for i = 0 to 60 ms for i = 5, so
    // the runs end at different times.
    lists.back()->Add("changer" + std::to_string(i), 1,
                      "use POSIX (); chdir('/') or die; umask(" + std::to_string(i) + ");"
                      "POSIX::sigaction(POSIX::SIGTERM(), POSIX::SigAction->new('IGNORE')) or die;"
                      "$SIG{INT} = 'IGNORE'; alarm(60);"
                      "select(undef, undef, undef, 0.0" + std::to_string(i + 1) + ");");
  }
  std::vector<uint32_t> results(n, 99);
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) threads.emplace_back([&, i] { results[i] = Run(lists[i]->Head()); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < n; ++i) EXPECT_EQ(results[i], 0u) << i;
  const CProcessState after = CProcessState::Now();
  EXPECT_EQ(after.cwd, before.cwd);
  EXPECT_EQ(after.mask, before.mask);
  // SIGUSR1 is left out because none of these scripts touches it.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM})
    EXPECT_EQ(after.handlers[s], before.handlers[s]) << "signal " << s;
  EXPECT_EQ(alarm(0), 0u);
}

}  // namespace

// What a script starts begins with default signal actions and nothing
// blocked: even while a signal is ignored process-wide (here by the script
// itself; in the daemon by another thread or a library), and from a thread
// that blocks signals.
TEST_F(ScriptsTest, ProgramsAScriptStartsBeginWithDefaultSignals) {
  CDaemonSignals daemon;
  const CProcessState before = CProcessState::Now();
  // Each script exits 0 when its program ended as it would from a shell.
  const std::string signalled = "($? & 127) == POSIX::SIG";
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"a program's own alarm ends it",
       "system('/usr/bin/perl', '-e', 'alarm 2; sleep 5; exit 7'); exit(" + signalled + "ALRM() ? 0 : 3);"},
      // Through the shell, which reports its child's signal as 128 + its number.
      {"backticks", "my $o = `/usr/bin/perl -e 'alarm 1; sleep 5; print q(late)'`;"
                    "exit($? >> 8 == 128 + POSIX::SIGALRM() && $o eq '' ? 0 : 3);"},
      {"a pipe open", "open(my $p, '-|', '/usr/bin/perl', '-e', 'alarm 1; sleep 5; print q(late)') or die;"
                      "my $o = join('', <$p>); close($p); exit(" + signalled + "ALRM() && $o eq '' ? 0 : 3);"},
      {"a shell traps SIGALRM",
       "system('/bin/sh', '-c', 'trap \"exit 9\" ALRM; kill -ALRM $$; exit 3'); exit($? >> 8 == 9 ? 0 : 3);"},
      {"a shell traps SIGINT, ignored in the process",
       "POSIX::sigaction(POSIX::SIGINT(), POSIX::SigAction->new('IGNORE')) or die;"
       "system('/bin/sh', '-c', 'trap \"exit 9\" INT; kill -INT $$; exit 3'); exit($? >> 8 == 9 ? 0 : 3);"},
      {"a signal the thread blocked", "system('/bin/sh', '-c', 'kill -USR1 $$; exit 3'); exit(" + signalled +
                                          "USR1() ? 0 : 3);"},
      {"exec in a forked child",
       "my $p = fork() // die; exec('/usr/bin/perl', '-e', 'alarm 1; sleep 5; exit 7') unless $p;"
       "waitpid($p, 0); exit(" + signalled + "ALRM() ? 0 : 3);"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptList scripts;
    // Every case calls POSIX:: functions, so the module is loaded ahead of the text.
    scripts.Add(c.name, 1, "use POSIX ();\n" + c.text);
    uint32_t rc = 99;
    // The thread blocks SIGALRM, SIGINT and SIGUSR1 before the run. Each program is started from a
    // thread that blocks them, yet its case still expects the signal to end or reach it.
    std::thread blocked([&] {
      sigset_t some;
      sigemptyset(&some);
      for (int s : {SIGALRM, SIGINT, SIGUSR1}) sigaddset(&some, s);
      pthread_sigmask(SIG_BLOCK, &some, nullptr);
      rc = Run(scripts.Head());
    });
    blocked.join();
    EXPECT_EQ(rc, 0u);
  }
  const CProcessState after = CProcessState::Now();
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM, SIGUSR1})
    EXPECT_EQ(after.handlers[s], before.handlers[s]) << "signal " << s;
}

// A script's umask and working folder hold for the whole process while it
// runs; the record the engine writes meanwhile keeps its own mode and place.
TEST_F(ScriptsTest, AScriptsUmaskDoesNotReachARecordWrittenBesideIt) {
  CScriptList scripts;
  // The script sets umask 0 and moves to /, marks itself ready, then waits up to 3000 × 10 ms,
  // about 30 seconds, for go. It exits 7 if go never comes.
  scripts.Add("umask", 1,
              "umask(0); chdir('/') or die; open(my $f, '>', '" + out + "/ready') or die; close($f);\n"
              "for (1 .. 3000) { exit(0) if -e '" + out + "/go'; select(undef, undef, undef, 0.01); }\nexit(7);\n");
  uint32_t rc = 99;
  std::thread running([&] { rc = Run(scripts.Head()); });
  // From here on the script's umask and folder are in effect for the whole process.
  ASSERT_TRUE(zubtest::WaitFor([&] { return access((out + "/ready").c_str(), F_OK) == 0; }, 30000));
  // Written while the script still runs with umask 0 in /.
  ASSERT_TRUE(ZubMig::WritePendingRecord({{"R1", "c2", "cluster"}}));
  const std::string record = root / ZubMig::kOwedRecordFile;
  struct stat st {};
  EXPECT_EQ(stat(record.c_str(), &st), 0);
  // The record is 0600 despite umask 0, and it is found under root despite chdir('/').
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(zubtest::ReadFile(record), "R1\tc2\tcluster\n");
  // Lets the waiting script exit 0.
  Touch(out + "/go");
  running.join();
  EXPECT_EQ(rc, 0u);
  // Leaves no record behind in the root.
  unlink(record.c_str());
}
