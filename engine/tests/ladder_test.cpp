// The start-up ladder, the main loop and the clean-up chain of ZUBENG_Main,
// run with recording stand-ins in the engine's step table. Each run happens
// in a child process: ZUBENG_Main changes session, working directory, signal
// and terminate handlers and sets up the Perl runtime once per process.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cimxml/cimexception.h"
#include "core/enginesteps.h"
#include "zubeng/engine.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

using ZubEng::g_xDefaultEngineSteps;
using ZubEng::g_xEngineSteps;
using ZubEng::ZUBENG_LADDER_STEPS;
using ZubEng::ZUBENG_STOP_STEPS;

// The ladder: each rung with its result and the first clean-up call its
// failure needs.
struct XRung {
  const char* name;
  int32_t result;
  const char* firstStop;
};
const XRung kLadder[ZUBENG_LADDER_STEPS] = {
    {"SDK layer", -33, "ZUBENG_DeinitSDK"},
    {"base library", -35, "ZUBLIB_Deinit"},
    {"GUID generator", -37, "ZUBLIB_Deinit"},
    {"automatic failover", -40, "ZubAff::Deinit"},
    {"cluster registration", -50, "ZUBLIB_MasterDeinit"},
    {"settings", -55, "CZubSettings::Deinit"},
    {"control files", -56, "ZUBENG_StopVfs"},
    {"user hook", -57, "ZUBENG_StopVfs"},
    {"work queue", -60, "CWorkQueue::Deinit"},
    {"resource watch", -70, "CResourceWatch::Deinit"},
    {"status engine", -90, "CZubStatus::Deinit"},
    {"IPC server", -100, "ZUBIPC_StopServer"},
    {"CIM client", -110, "ZUBCIM_Deinit"},
    {"scan thread", -120, "CScanHandler::Deinit"},
};
const char* const kChain[ZUBENG_STOP_STEPS] = {
    "CScanHandler::Deinit",   "ZUBCIM_Deinit",         "ZUBIPC_StopServer",
    "CZubStatus::Deinit",     "CResourceWatch::Deinit", "CWorkQueue::Deinit",
    "ZUBENG_StopVfs",         "CZubSettings::Deinit",  "ZUBLIB_MasterDeinit",
    "ZubAff::Deinit",         "ZUBLIB_Deinit",         "ZUBENG_DeinitSDK",
    "ZUBLIB_RemovePidFile",   "ClientFactory::clearConnections",
};

enum EFault { FAULT_NONE, FAULT_FAIL, FAULT_THROW_STD, FAULT_THROW_CIM, FAULT_THROW_OTHER };

// What the stand-ins do in the child; set before the fork.
struct XPlan {
  size_t faultRung = ZUBENG_LADDER_STEPS;  // none
  EFault rungFault = FAULT_NONE;
  EFault loopFault = FAULT_NONE;
  size_t throwingStop = ZUBENG_STOP_STEPS;  // none
  bool failDownGroup = false;
  bool failSignals = false;
};
XPlan g_plan;
std::vector<std::string> g_calls;

void Raise(EFault fault) {
  if (fault == FAULT_THROW_STD) throw std::runtime_error("injected");
  if (fault == FAULT_THROW_CIM) throw CimXml::SocketException("client.cpp", 77, "refused", 111);
  if (fault == FAULT_THROW_OTHER) throw 42;
}

template <size_t I>
bool FakeStart() {
  g_calls.push_back(kLadder[I].name);
  if (I != g_plan.faultRung) return true;
  Raise(g_plan.rungFault);
  return false;
}

template <size_t I>
void FakeStop() {
  g_calls.push_back(kChain[I]);
  if (I == g_plan.throwingStop) throw std::runtime_error("stop failed");
}

void FakeLoop() {
  g_calls.push_back("main loop");
  Raise(g_plan.loopFault);
}

bool FakeDownGroup() { return !g_plan.failDownGroup; }
bool FakeSignals() { return !g_plan.failSignals && g_xDefaultEngineSteps.pfnSetupSignals(); }

template <size_t... I>
void InstallFakes(std::index_sequence<I...>) {
  g_xEngineSteps = g_xDefaultEngineSteps;
  g_xEngineSteps.pfnDownGroup = FakeDownGroup;
  g_xEngineSteps.pfnSetupSignals = FakeSignals;
  g_xEngineSteps.pfnRefuseLeftRequests = [] {};  // no IPC objects of a daemon here
  ((g_xEngineSteps.axLadder[I].pfnStart = FakeStart<I>), ...);
  ((g_xEngineSteps.axStop[I].pfnStop = FakeStop<I>), ...);
  g_xEngineSteps.pfnMainLoop = FakeLoop;
}

struct XOutcome {
  int32_t result = 0;
  std::vector<std::string> calls;
  std::vector<std::string> log;

  bool Logged(const std::string& text) const {
    for (const auto& line : log)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

void WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n <= 0) _exit(3);
    done += static_cast<size_t>(n);
  }
}

// Runs ZUBENG_Main with the stand-ins in a child and collects its result,
// the stand-ins' calls and the log lines. Records travel NUL-separated:
// the result, then "C<call>" and "L<line>" entries.
XOutcome RunEngine(const XPlan& plan) {
  g_plan = plan;
  InstallFakes(std::make_index_sequence<ZUBENG_LADDER_STEPS>());
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    {
      zubtest::LogCapture capture;
      int32_t result = ZUBENG_Main();
      out = std::to_string(result) + '\0';
      for (const auto& call : g_calls) out += "C" + call + '\0';
      for (const auto& line : capture.lines()) out += "L" + line.text + '\0';
    }
    WriteAll(fds[1], out);
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  std::string data = zubtest::ReadAllAndReap(fds[0], pid, &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "engine child ended badly: " << status;
  g_xEngineSteps = g_xDefaultEngineSteps;

  XOutcome outcome;
  size_t start = 0;
  bool first = true;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\0') continue;
    std::string record = data.substr(start, i - start);
    start = i + 1;
    if (first) {
      outcome.result = std::stoi(record);
      first = false;
    } else if (!record.empty() && record[0] == 'C') {
      outcome.calls.push_back(record.substr(1));
    } else if (!record.empty() && record[0] == 'L') {
      outcome.log.push_back(record.substr(1));
    }
  }
  EXPECT_FALSE(first) << "no result from the engine child";
  return outcome;
}

std::vector<std::string> ChainFrom(const std::string& firstStop) {
  std::vector<std::string> chain;
  bool on = false;
  for (const char* stop : kChain) {
    if (firstStop == stop) on = true;
    if (on) chain.push_back(stop);
  }
  return chain;
}

std::string ShutdownLine(int32_t result) {
  return "ZubEng(445.r862): ZUB daemon is shutting down (" + std::to_string(result) + ")\n";
}

class Ladder : public ::testing::Test {
 protected:
  Ladder() {
    root_.MakeDirs("/var/run");
    root_.MakeDirs("/tmp");
  }
  bool PidFileExists() const {
    struct stat st;
    return stat(PidFile().c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }
  std::string PidFile() const { return root_ / "/var/run/zubd.pid"; }
  zubtest::TempRoot root_;
};

TEST_F(Ladder, TableHoldsEveryRungInOrder) {
  for (size_t i = 0; i < ZUBENG_LADDER_STEPS; ++i) {
    const ZubEng::XLadderStep& rung = g_xDefaultEngineSteps.axLadder[i];
    SCOPED_TRACE(kLadder[i].name);
    EXPECT_STREQ(rung.pszName, kLadder[i].name);
    EXPECT_EQ(rung.nResult, kLadder[i].result);
    ASSERT_LT(rung.nCleanup, ZUBENG_STOP_STEPS);
    EXPECT_STREQ(g_xDefaultEngineSteps.axStop[rung.nCleanup].pszName, kLadder[i].firstStop);
  }
  for (size_t i = 0; i < ZUBENG_STOP_STEPS; ++i)
    EXPECT_STREQ(g_xDefaultEngineSteps.axStop[i].pszName, kChain[i]);
}

// A failure or an exception at any rung: the rungs up to it ran, the result
// is the rung's code, and the clean-up ran from the rung's own stop to the
// end of the chain, followed by the shutdown line.
TEST_F(Ladder, FailingRungCleansUpFromItsOwnStop) {
  const std::pair<EFault, const char*> faults[] = {
      {FAULT_FAIL, nullptr},
      {FAULT_THROW_STD, "ZubEng(346.r862): Caught a std::exception: injected"},
      {FAULT_THROW_OTHER, "ZubEng(351.r862): Caught unknown exception"},
  };
  for (size_t i = 0; i < ZUBENG_LADDER_STEPS; ++i) {
    for (const auto& fault : faults) {
      SCOPED_TRACE(std::string(kLadder[i].name) + " fault " + std::to_string(fault.first));
      XPlan plan;
      plan.faultRung = i;
      plan.rungFault = fault.first;
      XOutcome outcome = RunEngine(plan);

      std::vector<std::string> expected;
      for (size_t j = 0; j <= i; ++j) expected.push_back(kLadder[j].name);
      for (const auto& stop : ChainFrom(kLadder[i].firstStop)) expected.push_back(stop);
      EXPECT_EQ(outcome.result, kLadder[i].result);
      EXPECT_EQ(outcome.calls, expected);
      EXPECT_TRUE(outcome.Logged(ShutdownLine(kLadder[i].result)));
      if (fault.second) {
        EXPECT_TRUE(outcome.Logged(fault.second));
      }
    }
  }
}

// After the main loop ends, normally or by an exception, the whole chain
// runs and the result is 0.
TEST_F(Ladder, MainLoopEndsInTheWholeChain) {
  const std::pair<EFault, const char*> endings[] = {
      {FAULT_NONE, nullptr},
      {FAULT_THROW_STD, "ZubEng(346.r862): Caught a std::exception: injected"},
      {FAULT_THROW_CIM,
       "ZubEng(342.r862): Caught an exception: "
       "CimXml::SocketException(what=refused,eCode=111,eID=11) at client.cpp:77 "},
      {FAULT_THROW_OTHER, "ZubEng(351.r862): Caught unknown exception"},
  };
  std::vector<std::string> expected;
  for (const XRung& rung : kLadder) expected.push_back(rung.name);
  expected.push_back("main loop");
  for (const char* stop : kChain) expected.push_back(stop);

  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.first);
    XPlan plan;
    plan.loopFault = ending.first;
    XOutcome outcome = RunEngine(plan);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.calls, expected);
    EXPECT_TRUE(outcome.Logged("ZubEng(156.r862): Initializing ZUB daemon\n"));
    EXPECT_TRUE(outcome.Logged(ShutdownLine(0)));
    if (ending.second) {
      EXPECT_TRUE(outcome.Logged(ending.second));
    }
  }
}

// One clean-up call that throws does not cut the chain short.
TEST_F(Ladder, ThrowingStopLeavesTheRestOfTheChain) {
  XPlan plan;
  plan.faultRung = 8;  // work queue
  plan.rungFault = FAULT_FAIL;
  plan.throwingStop = 6;  // ZUBENG_StopVfs
  XOutcome outcome = RunEngine(plan);
  EXPECT_EQ(outcome.result, -60);
  std::vector<std::string> tail(outcome.calls.end() - 9, outcome.calls.end());
  EXPECT_EQ(tail, ChainFrom("CWorkQueue::Deinit"));
  EXPECT_TRUE(outcome.Logged("Caught a std::exception: stop failed"));
  EXPECT_TRUE(outcome.Logged(ShutdownLine(-60)));
}

// Preparation failures end at once: no rung, no clean-up, no shutdown line.
// The pid file of a failed signal set-up stays behind.
TEST_F(Ladder, PreparationFailuresEndAtOnce) {
  struct {
    const char* what;
    int32_t result;
    bool pidFileStays;
  } cases[] = {
      {"group hook", -5, false},
      {"pid file", -6, false},
      {"signal handlers", -10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(PidFile().c_str());
    XPlan plan;
    plan.failDownGroup = c.result == -5;
    plan.failSignals = c.result == -10;
    // A directory in its place: the pid file cannot be written, not even by root.
    if (c.result == -6) mkdir(PidFile().c_str(), 0755);
    XOutcome outcome = RunEngine(plan);
    rmdir(PidFile().c_str());

    EXPECT_EQ(outcome.result, c.result);
    EXPECT_TRUE(outcome.calls.empty());
    EXPECT_TRUE(outcome.Logged("ZubEng(156.r862): Initializing ZUB daemon\n"));
    EXPECT_FALSE(outcome.Logged("is shutting down"));
    EXPECT_EQ(PidFileExists(), c.pidFileStays);
  }
}

}  // namespace
