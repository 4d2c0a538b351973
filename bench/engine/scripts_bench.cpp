// One script run of the script engine (a trivial script in a fresh embedded
// interpreter, with its two temporary files) against `perl -e 1` as a whole
// process; then 8 runs on 8 threads at once against one run alone. The cases
// of a comparison are interleaved in the same run; each run prints the
// median ratios, and the end the min/median/max of the runs' ratios.
//
//   bench_scripts [RUNS]     (default 3)
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "zubbench/interleave.h"
#include "zubbench/spread.h"
#include "zubeng/perlengine.h"
#include "zubtest/zubtest.h"

extern char** environ;

using zubbench::SpreadOf;
using zubbench::XSpread;

namespace {

bool PerlProcess() {
  char perl[] = "/usr/bin/perl", e[] = "-e", one[] = "1";
  char* argv[] = {perl, e, one, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, perl, nullptr, nullptr, argv, environ) != 0) return false;
  int st = 0;
  return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool ScriptRun(const _XZUBSCRIPTDATA* script) {
  CPerlEngine engine;
  uint32_t rc = engine.Init(script, nullptr);
  if (rc == 0) rc = engine.Execute();
  engine.Deinit();
  return rc == 0;
}

bool EightAtOnce(const _XZUBSCRIPTDATA* script) {
  std::vector<std::thread> threads;
  std::vector<char> ok(8, 0);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { ok[i] = ScriptRun(script); });
  for (auto& t : threads) t.join();
  return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

void NoLog(int, const char*, void*) {}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  zubtest::TempRoot root;
  root.MakeDirs("/tmp");
  ZUBLIB_SetLogHook(NoLog, nullptr);  // the engine's run lines are not measured
  char name[] = "trivial", text[] = "1;";
  _XZUBSCRIPTDATA script{};
  script.pszName = name;
  script.pszScript = text;
  script.wOrder = 1;

  std::vector<double> processRatio, threadsRatio;
  for (int r = 0; r < runs; ++r) {
    zubbench::CInterleaved one;
    size_t perl = one.Add("perl -e 1 (process)", PerlProcess);
    size_t run = one.Add("one script run", [&] { return ScriptRun(&script); });
    one.Run(10, 5, 3);
    zubbench::CInterleaved many;
    size_t single = many.Add("1 script on 1 thread", [&] { return ScriptRun(&script); });
    size_t eight = many.Add("8 scripts on 8 threads", [&] { return EightAtOnce(&script); });
    many.Run(10, 3, 2);
    if (one.Failures(perl) || one.Failures(run) || many.Failures(single) || many.Failures(eight)) {
      fprintf(stderr, "a run failed\n");
      return 1;
    }
    processRatio.push_back(one.Median(run) / one.Median(perl));
    threadsRatio.push_back(many.Median(eight) / many.Median(single));
    printf("run %d: script %.0f us, perl -e 1 %.0f us, ratio %.2f; 8 threads %.0f us, 1 thread %.0f us, ratio %.2f\n",
           r + 1, one.Median(run), one.Median(perl), processRatio.back(), many.Median(eight),
           many.Median(single), threadsRatio.back());
  }
  XSpread p = SpreadOf(processRatio), t = SpreadOf(threadsRatio);
  printf("script run / perl -e 1:        min %.2f  median %.2f  max %.2f\n", p.min, p.median, p.max);
  printf("8 on 8 threads / 1 on 1 thread: min %.2f  median %.2f  max %.2f\n", t.min, t.median, t.max);
  return 0;
}
