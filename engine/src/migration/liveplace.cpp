// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The group asked side by side where a resource runs, within one bound.
#include "liveplace.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "zub/zubnames.h"
#include "zubeng/settings.h"

namespace {

constexpr unsigned kMostAskSeconds = 10;

// The answers of one round. Askers that outlive the caller's bound (a peer
// that hangs until its own CIM time-outs) keep it alive and write into it
// unseen.
struct XRound {
  std::mutex mutex;
  std::condition_variable done;
  size_t left = 0;
};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return zub::SameName(n, name); });
}

}  // namespace

const char* ZubMig::PlaceText(EPlace place) {
  switch (place) {
    case PLACE_OFFLINE: return "offline";
    case PLACE_RUNNING: return "running";
    case PLACE_CHANGING: return "changing";
    default: return "unreadable";
  }
}

unsigned ZubMig::CLivePlace::AskBoundSeconds() {
  const unsigned ipc = g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45);
  return std::max(1u, std::min(kMostAskSeconds, ipc / 3));
}

void ZubMig::CLivePlace::Read(const char* resource, unsigned boundSeconds, const std::vector<std::string>& clusters) {
  IClusterOps& ops = Ops();
  std::vector<std::string> names;
  for (const std::string& c : clusters.empty() ? ops.Clusters(resource) : clusters)
    if (!c.empty() && !Has(names, c)) names.push_back(c);
  m_vAnswers.clear();
  m_vUnreadable.clear();
  if (boundSeconds == 0) boundSeconds = AskBoundSeconds();

  if (!ops.Concurrent()) {
    for (const std::string& c : names) {
      XAnswer a;
      a.cluster = c;
      a.answered = ops.ReadPlaces(c.c_str(), resource, &a.places, &a.why);
      m_vAnswers.push_back(std::move(a));
    }
  } else {
    auto round = std::make_shared<XRound>();
    auto answers = std::make_shared<std::vector<XAnswer>>(names.size());
    round->left = names.size();
    const std::string what = resource;
    for (size_t i = 0; i < names.size(); ++i) {
      (*answers)[i].cluster = names[i];
      std::thread([round, answers, i, what, cluster = names[i], &ops] {
        XAnswer a;
        a.cluster = cluster;
        try {
          a.answered = ops.ReadPlaces(cluster.c_str(), what.c_str(), &a.places, &a.why);
        } catch (...) {
          a.why = "failed";
        }
        std::lock_guard<std::mutex> lock(round->mutex);
        (*answers)[i] = std::move(a);
        if (--round->left == 0) round->done.notify_all();
      }).detach();
    }
    std::unique_lock<std::mutex> lock(round->mutex);
    round->done.wait_for(lock, std::chrono::seconds(boundSeconds), [&] { return round->left == 0; });
    for (XAnswer& a : *answers) {
      // An asker still under way has not written its slot.
      if (!a.answered && a.why.empty()) a.why = "no answer within " + std::to_string(boundSeconds) + " s";
      m_vAnswers.push_back(a);
    }
  }
  for (const XAnswer& a : m_vAnswers)
    if (!a.answered) m_vUnreadable.emplace_back(a.cluster, a.why.empty() ? "could not be asked" : a.why);
}

ZubMig::EPlace ZubMig::CLivePlace::At(const char* cluster, const char* resource) const {
  for (const XAnswer& a : m_vAnswers) {
    if (!zub::SameName(a.cluster.c_str(), cluster)) continue;
    if (!a.answered) return PLACE_UNREADABLE;
    for (const XResourcePlace& p : a.places)
      if (zub::SameName(p.resource.c_str(), resource)) return p.place;
    return PLACE_OFFLINE;
  }
  return PLACE_UNREADABLE;
}

bool ZubMig::CLivePlace::HoldsDebt(const char* cluster, const char* resource) const {
  for (const XAnswer& a : m_vAnswers)
    if (a.answered && zub::SameName(a.cluster.c_str(), cluster))
      for (const XResourcePlace& p : a.places)
        if (zub::SameName(p.resource.c_str(), resource)) return p.holdsDebt;
  return false;
}

bool ZubMig::CLivePlace::Claimed(const char* cluster, const char* resource) const {
  for (const XAnswer& a : m_vAnswers)
    if (a.answered && zub::SameName(a.cluster.c_str(), cluster))
      for (const XResourcePlace& p : a.places)
        if (zub::SameName(p.resource.c_str(), resource)) return p.place == PLACE_CHANGING && p.claimed;
  return false;
}

std::vector<std::string> ZubMig::CLivePlace::Where(const char* resource, EPlace place) const {
  std::vector<std::string> out;
  for (const XAnswer& a : m_vAnswers)
    if (At(a.cluster.c_str(), resource) == place) out.push_back(a.cluster);
  return out;
}

bool ZubMig::CLivePlace::Answered(const char* cluster) const {
  for (const XAnswer& a : m_vAnswers)
    if (zub::SameName(a.cluster.c_str(), cluster)) return a.answered;
  return false;
}

std::string ZubMig::CLivePlace::Describe(const char* resource) const {
  std::string out;
  auto add = [&](const char* what, const std::vector<std::string>& names) {
    if (names.empty()) return;
    if (!out.empty()) out += "; ";
    out += what;
    for (size_t i = 0; i < names.size(); ++i) out += (i ? ", " : " ") + names[i];
  };
  add("running at", Where(resource, PLACE_RUNNING));
  add("changing at", Where(resource, PLACE_CHANGING));
  if (out.empty()) out = "running nowhere";
  if (!m_vUnreadable.empty()) {
    out += "; not asked:";
    for (size_t i = 0; i < m_vUnreadable.size(); ++i)
      out += (i ? ", " : " ") + m_vUnreadable[i].first + " (" + m_vUnreadable[i].second + ")";
  }
  return out;
}
