// Onlines refused because another cluster claimed the resource at the same
// time: where every claimant refused, no copy may be lost to it. Once the
// group has settled and answers, a resource refused so runs somewhere,
// unless an offline of it was accepted since or its load failed.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "simworld.h"

namespace zubsim {

class CSimRefusals {
 public:
  // A line of the engine's log at simulated time `now`.
  void Heard(const char* line, int64_t now);
  // While an administrator's request runs (true; the value before is
  // returned): its caller hears a refusal, so no copy is the engine's to keep.
  bool Administrator(bool asking) {
    const bool before = m_administrator;
    m_administrator = asking;
    return before;
  }
  // After a settle: "" or what was lost to refusals.
  std::string Check(const CSimWorld& world);

 private:
  struct XRefusal {
    std::string at, claimant;
    int64_t when = 0;
  };
  std::map<std::string, XRefusal> m_pending;  // by resource, the last refusal not yet followed by a copy
  bool m_administrator = false;
};

}  // namespace zubsim
