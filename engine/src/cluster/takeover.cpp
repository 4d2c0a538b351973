// Cluster: registration with the cluster services, this node's membership, and their events.
// The resources a lost node may have taken with it, for a takeover's time.
#include "cluster/takeover.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "zub/zubnames.h"
#include "zubeng/vekhandle.h"

void ZubEng::CTakeoverMarks::NodeLeft(int64_t now, const std::vector<std::string>& held) {
  std::lock_guard<std::mutex> lock(m_hMutex);
  // Marks whose time is over go; those of an earlier loss still running stay
  // with their own time: either node may have held them.
  m_vMarks.erase(std::remove_if(m_vMarks.begin(), m_vMarks.end(),
                                [&](const XMark& m) { return now - m.left > kTakeoverSeconds; }),
                 m_vMarks.end());
  for (const std::string& r : held) m_vMarks.push_back({r, now});
}

void ZubEng::CTakeoverMarks::OfflineAccepted(const char* resource) {
  std::lock_guard<std::mutex> lock(m_hMutex);
  m_vMarks.erase(std::remove_if(m_vMarks.begin(), m_vMarks.end(),
                                [&](const XMark& m) { return zub::SameName(m.resource.c_str(), resource); }),
                 m_vMarks.end());
}

bool ZubEng::CTakeoverMarks::MayRestart(const char* resource, int64_t now) const {
  std::lock_guard<std::mutex> lock(m_hMutex);
  return std::any_of(m_vMarks.begin(), m_vMarks.end(), [&](const XMark& m) {
    return now - m.left <= kTakeoverSeconds && zub::SameName(m.resource.c_str(), resource);
  });
}

namespace {
std::atomic<ZubEng::CTakeoverMarks* (*)()> s_pTestMarks{nullptr};
std::atomic<int64_t (*)()> s_pTestNow{nullptr};
}  // namespace

void ZubEng::SetTakeoverSource(CTakeoverMarks* (*marks)(), int64_t (*now)()) {
  s_pTestMarks.store(marks);
  s_pTestNow.store(now);
}

ZubEng::CTakeoverMarks& ZubEng::Takeover() {
  if (auto marks = s_pTestMarks.load()) return *marks();
  static CTakeoverMarks* marks = new CTakeoverMarks;  // never destroyed: read by threads at exit
  return *marks;
}

int64_t ZubEng::TakeoverNow() {
  if (auto now = s_pTestNow.load()) return now();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ZubEng::MayRestartHere(const char* resource, int state) {
  return state == VEK_STATE_OFFLINE && Takeover().MayRestart(resource, TakeoverNow());
}
