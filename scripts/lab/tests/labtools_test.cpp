// The lab's helpers that need no lab: the scenarios' timeline and its
// picture (scripts/lab/labtimeline.py, labpicture.py), from recorded
// timelines: what the daemons print is read whatever its padding and clock,
// and the picture names every cluster, resource and event a reader looks
// for, as text in its SVG, none covering another; the status lines fitted
// to 80 columns; the check that spares `up` a build; and the watcher that
// takes a test's lab down when ctest kills the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "labprobe.h"
#include "labreaper.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// The lab's interpreter, the one with the distribution's plotting library.
const char kPython[] = "/usr/bin/python3";

// A table of cases in Python, next to this file; it prints each failure.
void Cases(const char* script) {
  zubtest::XRun r = zubtest::RunProgram({kPython, "-I", zubtest::SourceDir() + "/scripts/lab/tests/" + script});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(LabTimeline, ReadsWhatTheDaemonsPrintOnOneClock) { Cases("timeline_cases.py"); }

TEST(LabBuild, CountsOnlyWhatTheBuildReads) { Cases("build_cases.py"); }

TEST(LabStatus, FitsEightyColumnsAndCountsFromTheTimeline) { Cases("status_cases.py"); }

// Every figure a scenario printed equals what its saved timeline shows.
TEST(LabFigures, EqualWhatTheTimelineShows) { Cases("figure_cases.py"); }

// The scenarios' verdicts say FAIL on recorded runs that must fail.
TEST(LabChecks, FailWhereTheRecordsShowAFault) { Cases("checks_cases.py"); }

// help, scenario list, the commands and a scenario's output in 80 columns.
TEST(LabOutput, FitsEightyColumns) { Cases("columns_cases.py"); }

// No text of a picture covers another, refusals, failed onlines and
// decisions included, and no line crosses one.
TEST(LabPicture, NoLabelCoversAnother) { Cases("picture_cases.py"); }

// The SVG of a picture drawn from a recorded timeline without its comments
// (words drawn as outlines stay there as comments; a reader finds only
// text); "" when it could not be drawn (the failure says why).
std::string Draw(const zubtest::TempDir& dir, const std::string& fixture) {
  const std::string top = zubtest::SourceDir();
  const std::string base = dir / fixture;
  // Run as the README gives it: the script itself, its own interpreter.
  zubtest::XRun r = zubtest::RunProgram(
      {top + "/scripts/lab/labpicture.py", top + "/scripts/lab/tests/fixtures/" + fixture + ".json", base},
      {"MPLCONFIGDIR=" + (dir / "mpl"), "PATH=/nonexistent"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(zubtest::ReadFile(base + ".png").substr(0, 8), "\x89PNG\r\n\x1a\n") << "no PNG beside the SVG";
  std::string svg = zubtest::ReadFile(base + ".svg");
  for (size_t at; (at = svg.find("<!--")) != std::string::npos;) {
    size_t end = svg.find("-->", at);
    svg.erase(at, end == std::string::npos ? std::string::npos : end + 3 - at);
  }
  return svg;
}

TEST(LabPicture, NamesEveryClusterResourceAndEvent) {
  struct Case {
    const char* fixture;
    std::vector<const char*> words;
  };
  const Case cases[] = {
      // c1's nodes killed: who noticed when, the rule's time from the
      // deciding master's notice, the decision, where the resource ran.
      {"cluster-down",
       {"c1", "c2", "c3", "node c1n1", "node c2n2", "POOL1_SERVER", "WEB1", "c1 lost at 0.3 s (every node killed)",
        "c1n1 killed", "c1n2 joins", "c2n1: c1 lost (cannotConnect) at 19.3 s",
        "c3n1: c1 lost (cannotConnect) at 19.2 s", "c2n1 elected c2 at 36.9 s", "c3n1 elected c2 at 50.9 s",
        "c2n1: failover rule 60 s for c1, reached at 88.9 s", "check + round: decided at 102.9 s",
        "c2n1: failover off c1 at 102.9 s", "c2n1: failover off c1 again at 117.2 s, moves nothing",
        "POOL1_SERVER on c1n1 from 0.1 s", "POOL1_SERVER on c2n1 from 112.0 s", "scenario cluster-down (passed)"}},
      // c1 cut off: both sides decide, the resource runs twice, the heal.
      {"partition",
       {"c1", "c2", "c3", "node c3n2", "POOL1_SERVER", "WEB1", "link cut at 30.0 s", "link healed at 220.4 s",
        "c2n2: c1 lost (cannotConnect) at 69.4 s", "c2n1: c1 lost (cannotConnect) at 93.3 s",
        "c3n1: c1 lost (cannotConnect) at 108.3 s", "c1n1: c2 lost (cannotConnect) at 76.3 s",
        "c3n1 elected c2 at 122.8 s", "c1n1 elected c1 at 23.3 s",
        "c2n1: failover rule 60 s for c1, reached at 175.0 s", "c2n1: failover off c1 at 203.1 s",
        "c1n1: failover off c3 at 167.3 s, moved nothing", "POOL1_SERVER on c2n1 from 214.8 s",
        "POOL1_SERVER in two clusters at once: 62.0 s", "c2n1: c1 back at 220.6 s", "c3n1 elected c1 at 251.3 s",
        "scenario partition (passed)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    zubtest::TempDir dir("labpicture");
    const std::string svg = Draw(dir, c.fixture);
    ASSERT_NE(svg.find("<svg"), std::string::npos) << svg.substr(0, 200);
    for (const char* word : c.words) EXPECT_NE(svg.find(word), std::string::npos) << "the picture lacks: " << word;
  }
}

// A test process killed with its process group, as ctest ends a test at its
// time limit: its reaper runs the command and holds the test's claims until
// the command has ended; a test that lets its reaper go leaves the command
// unrun.
TEST(LabReaper, RunsTheDownOnlyWhenItsTestIsKilled) {
  zubtest::TempDir dir("labreaper");
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "let go");
    const std::string claim = "zub-lab-reaper-test-" + std::to_string(getpid()) + (killed ? "-k" : "-l");
    const std::string go = dir / "go", done = dir / (killed ? "done-killed" : "done-let-go");
    // The command waits for `go` (there at once for the one that must
    // not run): meanwhile the claim must stay held.
    if (!killed) std::ofstream(dir / "go").flush();
    else unlink((dir / "go").c_str());
    const std::vector<std::string> command = {
        "/bin/sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.01; done; : > \"$1\"", go, done};
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t test = fork();
    if (test == 0) {
      setpgid(0, 0);
      close(ready[0]);
      if (!zubtest::ClaimName(claim)) _exit(1);
      {
        CReaper reaper(command, {});
        if (!reaper.Watching() || write(ready[1], "r", 1) != 1) _exit(1);
        if (killed) pause();
      }
      _exit(0);
    }
    ASSERT_GT(test, 0);
    close(ready[1]);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    if (killed) kill(-test, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(test, &status, 0), test);
    if (!killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      // The reaper ended before the test process did, without its command.
      EXPECT_TRUE(zubtest::ClaimName(claim));
      EXPECT_FALSE(Exists(done));
      continue;
    }
    EXPECT_FALSE(zubtest::ClaimName(claim)) << "the claim went with the test process";
    std::ofstream(go).flush();
    EXPECT_TRUE(zubtest::WaitFor([&] { return Exists(done); }, 60000)) << "the command never ran";
    EXPECT_TRUE(zubtest::WaitFor([&] { return zubtest::ClaimName(claim); }, 60000)) << "the reaper stays";
  }
}

}  // namespace
