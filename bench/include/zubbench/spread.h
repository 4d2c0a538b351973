// A benchmark's figures: one run timed, and min/median/max of its runs.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zubbench {

struct XSpread {
  double min, median, max;
};

// Of an even count, the upper of the two middle figures is the median.
inline XSpread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

// Milliseconds of one run of `once`; a failed run ends the benchmark.
inline double TimedMs(const std::function<bool()>& once) {
  auto start = std::chrono::steady_clock::now();
  if (!once()) {
    fprintf(stderr, "a run failed\n");
    exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One line of figures: `what` padded to `width`, then min, median and max.
inline void PrintSpread(int width, const char* what, const std::vector<double>& v) {
  const XSpread s = SpreadOf(v);
  printf("%-*s min %8.2f  median %8.2f  max %8.2f\n", width, what, s.min, s.median, s.max);
}

}  // namespace zubbench
