// Cluster: registration with the cluster services, this node's membership, and their events.
// The resources a lost node may have taken with it, for a takeover's time.
#include "cluster/takeover.h"

#include <algorithm>
#include <chrono>

#include "zub/zubnames.h"
#include "zubeng/vekhandle.h"

void ZubEng::CTakeoverMarks::NodeLeft(int64_t now, const std::vector<std::string>& held) {
  std::lock_guard<std::mutex> lock(m_hMutex);
  // Marks of an earlier loss still running stay: either node may have held them.
  if (now - m_tLeft > kTakeoverSeconds) m_vHeld.clear();
  m_tLeft = now;
  m_vHeld.insert(m_vHeld.end(), held.begin(), held.end());
}

void ZubEng::CTakeoverMarks::Asked(const char* resource) {
  std::lock_guard<std::mutex> lock(m_hMutex);
  m_vHeld.erase(std::remove_if(m_vHeld.begin(), m_vHeld.end(),
                               [&](const std::string& r) { return zub::SameName(r.c_str(), resource); }),
                m_vHeld.end());
}

bool ZubEng::CTakeoverMarks::MayRestart(const char* resource, int64_t now) const {
  std::lock_guard<std::mutex> lock(m_hMutex);
  if (m_vHeld.empty() || now - m_tLeft > kTakeoverSeconds) return false;
  return std::any_of(m_vHeld.begin(), m_vHeld.end(),
                     [&](const std::string& r) { return zub::SameName(r.c_str(), resource); });
}

ZubEng::CTakeoverMarks& ZubEng::Takeover() {
  static CTakeoverMarks* marks = new CTakeoverMarks;  // never destroyed: read by threads at exit
  return *marks;
}

int64_t ZubEng::TakeoverNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ZubEng::MayRestartHere(const char* resource, int state) {
  return state == VEK_STATE_OFFLINE && Takeover().MayRestart(resource, TakeoverNow());
}
