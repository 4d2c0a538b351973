// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The group's word before a copy of a resource starts (onlinecheck.h).
#include "onlinecheck.h"

#include <strings.h>
#include <sys/time.h>

#include <exception>
#include <string>
#include <vector>

#include "liveplace.h"
#include "migratework.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"
#include "zubeng/resources.h"
#include "zubeng/status.h"

namespace {

// A fixed order for claims that meet: the first by name goes on.
bool Before(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) < 0; }

// The clusters not asked that can be reached all the same (a read that
// failed or timed out): "c2, c3"; empty when there is none.
std::string Unanswered(const ZubMig::CLivePlace& live) {
  std::string out;
  for (const auto& u : live.Unreadable())
    if (ZubMig::Ops().Reachable(u.first.c_str())) out += (out.empty() ? "" : ", ") + u.first;
  return out;
}

}  // namespace

bool ZubMig::Majority(size_t answered, size_t group) { return answered * 2 > group || (group == 2 && answered >= 1); }

ZubMig::EStartRule ZubMig::JudgeStart(const char* resource, const char* here, size_t groupSize, const CLivePlace& live,
                                      std::string* at) {
  const std::vector<std::string> running = live.Where(resource, PLACE_RUNNING);
  const std::vector<std::string> changing = live.Where(resource, PLACE_CHANGING);
  if (!running.empty()) {
    *at = running.front();
    return START_TAKEN;
  }
  // An offline, or an online already decided, is never overtaken.
  for (const std::string& c : changing)
    if (!live.Claimed(c.c_str(), resource)) {
      *at = c;
      return START_TAKEN;
    }
  const size_t asked = changing.size() + live.Where(resource, PLACE_OFFLINE).size();
  if (!Majority(asked + 1, groupSize)) return START_MINORITY;
  EStartRule rule = START_GO;
  for (const std::string& c : changing) {
    if (Before(c, here)) {
      *at = c;
      return START_YIELD;
    }
    *at = c;
    rule = START_WAIT;
  }
  return rule;
}

uint32_t ZubMig::CheckStart(const char* resource, const char* here) {
  std::vector<std::string> group = Ops().Clusters(resource), peers;
  bool inGroup = false;
  for (const std::string& c : group) {
    if (zub::SameName(c.c_str(), here))
      inGroup = true;
    else
      peers.push_back(c);
  }
  const size_t groupSize = group.size() + (inGroup ? 0 : 1);
  if (peers.empty()) return ERR_SUCCESS;
  CStatusClock* clock = CMigrateWork::Clock();
  timeval start, now;
  clock->Now(&start);
  const unsigned most = CLivePlace::AskBoundSeconds();
  bool waitLogged = false, retryLogged = false;
  for (;;) {
    CLivePlace live;
    live.Read(resource, 0, peers);
    std::string at;
    const EStartRule rule = JudgeStart(resource, here, groupSize, live, &at);
    const std::string where = live.Describe(resource);
    clock->Now(&now);
    const bool timeLeft = now.tv_sec - start.tv_sec < static_cast<time_t>(most);
    // A peer that can be reached but whose read failed may well run it, and
    // its answer may make the majority: it is asked again while the bound
    // allows, rather than owing or refusing.
    const std::string again = timeLeft && !live.Unreadable().empty() ? Unanswered(live) : std::string();
    if (!again.empty() && (rule == START_GO || rule == START_MINORITY)) {
      if (!retryLogged)
        ZUBLIB_Log(LOG_INFO,
                   "Resource(471.r862): Resource %s: cluster %s can be reached but did not answer: asking it "
                   "again (%s).",
                   resource, again.c_str(), where.c_str());
      retryLogged = true;
      clock->SleepOneSecond();
      continue;
    }
    switch (rule) {
      case START_GO:
        // Out of time with a peer that can be reached still silent: it may
        // run it, so nothing starts; only a cluster that cannot be reached
        // at all is left owing the offline.
        if (!live.Unreadable().empty()) {
          const std::string silent = Unanswered(live);
          if (!silent.empty()) {
            ZUBLIB_Log(LOG_ERR,
                       "Resource(473.r862): Not onlining resource %s at cluster %s: cluster %s can be reached but "
                       "did not answer within %u s (%s).",
                       resource, here, silent.c_str(), most, where.c_str());
            return ERR_RESOURCE_BUSY;
          }
        }
        for (const auto& u : live.Unreadable()) Ops().Owe(u.first.c_str(), resource, here);
        return ERR_SUCCESS;
      case START_TAKEN:
        ZUBLIB_Log(LOG_ERR, "Resource(453.r862): Not onlining resource %s: it is %s at cluster %s (%s).", resource,
                   live.At(at.c_str(), resource) == PLACE_RUNNING ? "running" : "changing", at.c_str(), where.c_str());
        return ERR_INVALID_RESOURCE_STATE;
      case START_MINORITY:
        ZUBLIB_Log(LOG_ERR,
                   "Resource(461.r862): Not onlining resource %s at cluster %s: %zu of the group's %zu clusters "
                   "answered, not more than half (%s).",
                   resource, here, groupSize - live.Unreadable().size(), groupSize, where.c_str());
        return ERR_INVALID_RESOURCE_STATE;
      case START_YIELD:
        ZUBLIB_Log(LOG_NOTICE,
                   "Resource(463.r862): Not onlining resource %s at cluster %s: cluster %s claims it at the same "
                   "time and goes first (%s).",
                   resource, here, at.c_str(), where.c_str());
        return ERR_RESOURCE_BUSY;
      case START_WAIT:
        break;
    }
    if (!timeLeft) {
      ZUBLIB_Log(LOG_ERR,
                 "Resource(467.r862): Not onlining resource %s at cluster %s: cluster %s still claims it after %u s "
                 "(%s).",
                 resource, here, at.c_str(), most, where.c_str());
      return ERR_RESOURCE_BUSY;
    }
    if (!waitLogged && rule == START_WAIT)
      ZUBLIB_Log(LOG_INFO,
                 "Resource(465.r862): Resource %s is claimed by cluster %s at the same time: waiting for it to give "
                 "way (%s).",
                 resource, at.c_str(), where.c_str());
    waitLogged = waitLogged || rule == START_WAIT;
    clock->SleepOneSecond();
  }
}

uint32_t ZUBENG_OnlineAllowed(const char* resource) {
  try {
    int enabled = 0;
    if (ZUBENG_IsZubEnabled(resource, &enabled) != ERR_SUCCESS || !enabled) return ERR_SUCCESS;
    CDsmlString own = g_strClusterName;
    return ZubMig::CheckStart(resource, own.GetString() ? own.GetString() : "");
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(469.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}
