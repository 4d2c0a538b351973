// Cluster: registration with the cluster services, this node's membership, and their events.
// A node that leaves the cluster takes its resources with it, and the
// cluster services start them again on a node that stays, but not at once:
// until they notice, those resources show offline. A copy started elsewhere
// meanwhile would run beside the one the services are about to restart. So
// for a takeover's time after a node left, the resources this cluster held
// read as changing (to the peers, and to this cluster's own decisions) while
// the services show them offline, unless an offline or online of them was
// asked here since.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ZubEng {

// How long the cluster services may take to notice a lost node and start
// its resources on another one.
constexpr int64_t kTakeoverSeconds = 30;

class CTakeoverMarks {
 public:
  // A node left at `now` (seconds of a monotonic clock); `held`: the
  // resources this cluster held then.
  void NodeLeft(int64_t now, const std::vector<std::string>& held);
  // An online or offline of `resource` was asked of the services here: what
  // they show from then on is what was asked.
  void Asked(const char* resource);
  // Whether `resource`, which the services show offline, may still be
  // started again by them after a lost node.
  bool MayRestart(const char* resource, int64_t now) const;

 private:
  mutable std::mutex m_hMutex;
  int64_t m_tLeft = 0;
  std::vector<std::string> m_vHeld;
};

// This daemon's marks.
CTakeoverMarks& Takeover();
// Seconds of the monotonic clock the marks are kept in.
int64_t TakeoverNow();
// Whether `resource`, in services' state `state`, reads as changing here
// because a lost node may have taken it (this daemon's marks, now).
bool MayRestartHere(const char* resource, int state);

}  // namespace ZubEng
