// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The group asked side by side where a resource runs, within one bound.
#include "liveplace.h"

#include <string.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "cimxml/calldeadline.h"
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

// The clusters with an asker under way, over every read of the process: one
// asker per cluster at a time, so that a peer that trickles its answer holds
// one thread, not one more at every read. Never destroyed: an asker may
// outlive the statics at exit.
struct XAskers {
  std::mutex mutex;
  std::condition_variable freed;
  std::vector<std::string> busy;
};

XAskers& Askers() {
  static XAskers* askers = new XAskers;
  return *askers;
}

void Release(const std::string& cluster) {
  XAskers& askers = Askers();
  {
    std::lock_guard<std::mutex> lock(askers.mutex);
    for (auto it = askers.busy.begin(); it != askers.busy.end(); ++it)
      if (zub::SameName(*it, cluster)) {
        askers.busy.erase(it);
        break;
      }
  }
  askers.freed.notify_all();
}

// A single resource the cluster answered it cannot read: that cluster was
// not asked about it.
void UnknownIsUnasked(const char* resource, bool* answered, std::string* why,
                      const std::vector<ZubMig::XResourcePlace>& places) {
  if (!*answered || strcmp(resource, "*") == 0) return;
  for (const ZubMig::XResourcePlace& p : places)
    if (p.place == ZubMig::PLACE_UNREADABLE && zub::SameName(p.resource.c_str(), resource)) {
      *answered = false;
      *why = ZubMig::CLivePlace::kCannotRead;
      return;
    }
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
      UnknownIsUnasked(resource, &a.answered, &a.why, a.places);
      m_vAnswers.push_back(std::move(a));
    }
  } else {
    ReadSideBySide(ops, resource, names, boundSeconds);
  }
  for (const XAnswer& a : m_vAnswers)
    if (!a.answered) m_vUnreadable.emplace_back(a.cluster, a.why.empty() ? "could not be asked" : a.why);
}

void ZubMig::CLivePlace::ReadSideBySide(IClusterOps& ops, const char* resource, const std::vector<std::string>& names,
                                        unsigned boundSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(boundSeconds);
  auto round = std::make_shared<XRound>();
  auto answers = std::make_shared<std::vector<XAnswer>>(names.size());
  round->left = names.size();
  const std::string what = resource;
  auto settle = [&](size_t i, const char* why) {
    std::lock_guard<std::mutex> lock(round->mutex);
    (*answers)[i].why = why;
    --round->left;
  };
  std::vector<size_t> waiting;
  for (size_t i = 0; i < names.size(); ++i) {
    (*answers)[i].cluster = names[i];
    waiting.push_back(i);
  }
  XAskers& askers = Askers();
  {
    std::unique_lock<std::mutex> lock(askers.mutex);
    for (;;) {
      for (auto it = waiting.begin(); it != waiting.end();) {
        const size_t i = *it;
        if (Has(askers.busy, names[i])) {
          ++it;
          continue;
        }
        askers.busy.push_back(names[i]);
        try {
          // The asker's calls end by the caller's bound: it does not linger
          // past the read it answers.
          std::thread([round, answers, i, what, cluster = names[i], &ops, deadline] {
            bool answered = false;
            std::string why;
            std::vector<XResourcePlace> places;
            try {
              CimXml::CallDeadline bound(deadline);
              answered = ops.ReadPlaces(cluster.c_str(), what.c_str(), &places, &why);
              UnknownIsUnasked(what.c_str(), &answered, &why, places);
            } catch (...) {
              answered = false;
              why = "failed";  // fits in the string itself: nothing to allocate
              places.clear();
            }
            {
              std::lock_guard<std::mutex> lock(round->mutex);
              XAnswer& slot = (*answers)[i];
              slot.answered = answered;
              slot.why = std::move(why);
              slot.places = std::move(places);
              if (--round->left == 0) round->done.notify_all();
            }
            Release(cluster);
          }).detach();
        } catch (...) {
          // No thread to ask it with: not asked.
          askers.busy.pop_back();
          settle(i, "could not be asked (no thread)");
        }
        it = waiting.erase(it);
      }
      if (waiting.empty()) break;
      // A cluster still being asked by an earlier read: its asker ends by
      // that read's bound, and this read asks anew after it.
      if (askers.freed.wait_until(lock, deadline) == std::cv_status::timeout) break;
    }
  }
  for (size_t i : waiting) settle(i, "still asking");
  std::unique_lock<std::mutex> lock(round->mutex);
  round->done.wait_until(lock, deadline, [&] { return round->left == 0; });
  for (XAnswer& a : *answers) {
    // An asker still under way has not written its slot.
    if (!a.answered && a.why.empty()) a.why = "no answer within " + std::to_string(boundSeconds) + " s";
    m_vAnswers.push_back(a);
  }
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

bool ZubMig::CLivePlace::Answered(const char* cluster, const char* resource) const {
  for (const XAnswer& a : m_vAnswers)
    if (zub::SameName(a.cluster.c_str(), cluster))
      return a.answered && (!resource || At(cluster, resource) != PLACE_UNREADABLE);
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
  std::vector<std::pair<std::string, std::string>> unasked = m_vUnreadable;
  for (const XAnswer& a : m_vAnswers)
    if (a.answered && At(a.cluster.c_str(), resource) == PLACE_UNREADABLE)
      unasked.emplace_back(a.cluster, "cannot read its services");
  if (!unasked.empty()) {
    out += "; not asked:";
    for (size_t i = 0; i < unasked.size(); ++i)
      out += (i ? ", " : " ") + unasked[i].first + " (" + unasked[i].second + ")";
  }
  return out;
}
