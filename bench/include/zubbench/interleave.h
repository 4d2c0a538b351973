// Cases of a benchmark measured in the same run, interleaved: every round
// runs a batch of each case, in an order that rotates from round to round,
// so that a change of the machine's load or clock during the run meets
// every case alike. Every iteration is timed on its own; a case's figures
// are percentiles of its iterations (the median, and the 10th percentile,
// which shows the cost of the code itself when the machine is busy).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace zubbench {

class CInterleaved {
 public:
  // One iteration of a case; returns false when it failed.
  using Body = std::function<bool()>;

  // Returns the case's index.
  size_t Add(std::string name, Body body) {
    m_xCases.push_back({std::move(name), std::move(body), {}, 0});
    return m_xCases.size() - 1;
  }

  // `warmup` untimed iterations of each case, then `rounds` rounds of
  // `batch` iterations of each case.
  void Run(int rounds, int batch, int warmup) {
    for (auto& c : m_xCases)
      for (int i = 0; i < warmup; ++i) c.nFailures += !c.body();
    const size_t n = m_xCases.size();
    for (auto& c : m_xCases) c.xMicros.reserve(static_cast<size_t>(rounds) * batch);
    for (int round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < n; ++k) {
        Case& c = m_xCases[(static_cast<size_t>(round) + k) % n];
        for (int i = 0; i < batch; ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          c.nFailures += !c.body();
          const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - t0;
          c.xMicros.push_back(took.count());
        }
      }
    }
    for (auto& c : m_xCases) std::sort(c.xMicros.begin(), c.xMicros.end());
  }

  const std::string& Name(size_t c) const { return m_xCases[c].name; }
  long Failures(size_t c) const { return m_xCases[c].nFailures; }
  // Microseconds per iteration at percentile p (0 to 100).
  double Percentile(size_t c, double p) const {
    const auto& v = m_xCases[c].xMicros;
    if (v.empty()) return 0;
    const size_t i = static_cast<size_t>(p / 100 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  }
  double Median(size_t c) const { return Percentile(c, 50); }
  // Case a's time over case b's at percentile p.
  double Ratio(size_t a, size_t b, double p = 50) const {
    const double y = Percentile(b, p);
    return y > 0 ? Percentile(a, p) / y : 0;
  }

  // A line per case (its name padded to `width`: median, 10th percentile,
  // failures); returns the failures of them all.
  long Report(std::initializer_list<size_t> cases, int width) const {
    long failures = 0;
    for (size_t c : cases) {
      std::printf("%-*s median %8.2f us   10th percentile %8.2f us   failures %ld\n", width,
                  Name(c).c_str(), Median(c), Percentile(c, 10), Failures(c));
      failures += Failures(c);
    }
    return failures;
  }
  // "<label> = <median ratio> (median), <10th> (10th percentile)<tail>".
  void ReportRatio(const char* label, size_t a, size_t b, const char* tail = "") const {
    std::printf("%s = %.2f (median), %.2f (10th percentile)%s\n", label, Ratio(a, b),
                Ratio(a, b, 10), tail);
  }

 private:
  struct Case {
    std::string name;
    Body body;
    std::vector<double> xMicros;  // every timed iteration, sorted after the run
    long nFailures;
  };

  std::vector<Case> m_xCases;
};

}  // namespace zubbench
