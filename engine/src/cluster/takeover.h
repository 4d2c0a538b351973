// Cluster: registration with the cluster services, this node's membership, and their events.
// A node that leaves the cluster takes its resources with it, and the
// cluster services start them again on a node that stays, but not at once:
// until they notice, those resources show offline. A copy started elsewhere
// meanwhile would run beside the one the services are about to restart. So
// for a takeover's time after a node left, the resources this cluster held
// read as changing (to the peers, and to this cluster's own decisions) while
// the services show them offline, unless an offline of them was accepted
// here since. Each loss has its own time: a later loss never lengthens the
// marks of an earlier one.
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
  // resources this cluster held then. Each gets a mark of this loss.
  void NodeLeft(int64_t now, const std::vector<std::string>& held);
  // An offline of `resource` was accepted here (its busy flag taken, its
  // work queued): the services will not start it again, whatever they were
  // about to do. A refused request, or an online, leaves the marks.
  void OfflineAccepted(const char* resource);
  // Whether `resource`, which the services show offline, may still be
  // started again by them after a lost node.
  bool MayRestart(const char* resource, int64_t now) const;

 private:
  struct XMark {
    std::string resource;
    int64_t left;  // when the node that took it left
  };
  mutable std::mutex m_hMutex;
  std::vector<XMark> m_vMarks;
};

// This daemon's marks.
CTakeoverMarks& Takeover();
// Seconds of the monotonic clock the marks are kept in.
int64_t TakeoverNow();
// Tests that play several clusters: `marks` gives the played cluster's
// marks and `now` their clock (null: this daemon's own again).
void SetTakeoverSource(CTakeoverMarks* (*marks)(), int64_t (*now)());
// Whether `resource`, in services' state `state`, reads as changing here
// because a lost node may have taken it (this daemon's marks, now).
bool MayRestartHere(const char* resource, int state);

}  // namespace ZubEng
