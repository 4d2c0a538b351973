// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The group's word before a copy of a resource starts (onlinecheck.h).
#include "onlinecheck.h"

#include <strings.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <vector>

#include "cimxml/calldeadline.h"
#include "liveplace.h"
#include "migratework.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"

namespace {

// A fixed order for claims that meet: the first by name goes on.
bool Before(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) < 0; }

int64_t Seconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec); }

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// The clusters that did not answer, split: those the group holds lost,
// those where nothing takes a connection, and those that answered they
// cannot read their services may go unasked and are owed the offline; the
// others (one that takes connections but does not answer, as a stopped
// object manager) may run it all the same.
void SplitUnanswered(const ZubMig::CLivePlace& live, std::vector<std::string>* lost, std::vector<std::string>* silent) {
  for (const auto& u : live.Unreadable()) {
    if (ZubMig::Lost(u.first.c_str(), u.second))
      lost->push_back(u.first);
    else
      silent->push_back(u.first);
  }
}

}  // namespace

bool ZubMig::Majority(size_t answered, size_t group) { return answered * 2 > group || (group == 2 && answered >= 1); }

namespace {
std::atomic<CStatusClock*> s_pCheckClock{nullptr};
}  // namespace

CStatusClock* ZubMig::CheckClock() {
  CStatusClock* clock = s_pCheckClock.load();
  return clock ? clock : CMigrateWork::Clock();
}

int64_t ZubMig::CheckSeconds() {
  timeval now;
  CheckClock()->Now(&now);
  return Seconds(now);
}

void ZubMig::SetCheckClock(CStatusClock* clock) { s_pCheckClock.store(clock); }

unsigned ZubMig::CheckBoundSeconds() { return 2 * CLivePlace::AskBoundSeconds(); }

bool ZubMig::Lost(const char* cluster, const std::string& why) {
  return why == CLivePlace::kCannotRead || Ops().HeldLost(cluster) || !Ops().Reachable(cluster);
}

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

uint32_t ZubMig::CheckStart(const char* resource, const char* here, XStartPermit* permit) {
  std::vector<std::string> group = Ops().Clusters(resource), peers;
  bool inGroup = false;
  for (const std::string& c : group) {
    if (zub::SameName(c.c_str(), here))
      inGroup = true;
    else
      peers.push_back(c);
  }
  // Without the group's list nobody can say the resource runs nowhere
  // else: nothing starts. A group of this cluster alone has nobody to ask.
  if (group.empty()) {
    ZUBLIB_Log(LOG_ERR,
               "Resource(477.r862): Not onlining resource %s at cluster %s: the group's clusters cannot be read.",
               resource, here);
    return ERR_INVALID_RESOURCE_STATE;
  }
  if (peers.empty()) {
    CStatusClock* clock = CheckClock();
    timeval now;
    clock->Now(&now);
    permit->here = here;
    permit->readAt = Seconds(now);
    return ERR_SUCCESS;
  }
  const size_t groupSize = group.size() + (inGroup ? 0 : 1);
  CStatusClock* clock = CheckClock();
  timeval start, readAt, now;
  clock->Now(&start);
  const unsigned ask = CLivePlace::AskBoundSeconds();
  const unsigned most = CheckBoundSeconds();
  bool waitLogged = false, retryLogged = false, staleLogged = false;
  for (;;) {
    clock->Now(&readAt);
    const int64_t left = static_cast<int64_t>(most) - (Seconds(readAt) - Seconds(start));
    CLivePlace live;
    if (left > 0) live.Read(resource, static_cast<unsigned>(std::min<int64_t>(ask, left)), peers);
    std::string at;
    const EStartRule rule = left > 0 ? JudgeStart(resource, here, groupSize, live, &at) : START_WAIT;
    std::vector<std::string> lost, silent;
    {
      // The probes end by the check's bound, as its reads do.
      CimXml::CallDeadline bound(std::chrono::steady_clock::now() + std::chrono::seconds(std::max<int64_t>(left, 1)));
      SplitUnanswered(live, &lost, &silent);
    }
    const std::string where = live.Describe(resource);
    clock->Now(&now);
    const int64_t took = Seconds(now) - Seconds(start);
    // Room for another second's wait and read; without it this round's
    // answer is the check's.
    const bool timeLeft = took + 1 < static_cast<int64_t>(most);
    // The caller stops waiting about now: nothing may start behind its back.
    auto outOfTime = [&] {
      ZUBLIB_Log(LOG_ERR,
                 "Resource(475.r862): Not onlining resource %s at cluster %s: its check took %lld s, past its bound "
                 "of %u s (%s).",
                 resource, here, static_cast<long long>(took), most, where.c_str());
      return ERR_RESOURCE_BUSY;
    };
    if (left <= 0) return outOfTime();
    // A cluster that did not answer and that the group does not hold lost
    // may well run it, and its answer may make the majority: it is asked
    // again while the bound allows, rather than owed or refused.
    if (!silent.empty() && (rule == START_GO || rule == START_MINORITY)) {
      if (timeLeft) {
        if (!retryLogged)
          ZUBLIB_Log(LOG_INFO,
                     "Resource(471.r862): Resource %s: cluster %s takes connections but did not answer: asking "
                     "it again (%s).",
                     resource, Join(silent).c_str(), where.c_str());
        retryLogged = true;
        clock->SleepOneSecond();
        continue;
      }
      if (rule == START_GO) {
        ZUBLIB_Log(LOG_ERR,
                   "Resource(473.r862): Not onlining resource %s at cluster %s: cluster %s takes connections but "
                   "did not answer within %u s (%s).",
                   resource, here, Join(silent).c_str(), most, where.c_str());
        return ERR_RESOURCE_BUSY;
      }
    }
    if (rule == START_GO && took > static_cast<int64_t>(most)) return outOfTime();
    switch (rule) {
      case START_GO:
        // A decision stands only on what the group said just now: reads that
        // grew old while this daemon stood still are taken again.
        if (Seconds(now) - Seconds(readAt) > static_cast<int64_t>(ask)) {
          if (!staleLogged)
            ZUBLIB_Log(LOG_NOTICE,
                       "Resource(479.r862): Resource %s: the group's answers are %lld s old, more than %u s: "
                       "asking again (%s).",
                       resource, static_cast<long long>(Seconds(now) - Seconds(readAt)), ask, where.c_str());
          staleLogged = true;
          continue;
        }
        permit->here = here;
        permit->readAt = Seconds(readAt);
        permit->debtors = lost;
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
      // Reads that grew old while this daemon stood still do not show the
      // claim standing now: the check ran out of time, not the claimant.
      if (Seconds(now) - Seconds(readAt) > static_cast<int64_t>(ask)) return outOfTime();
      ZUBLIB_Log(LOG_ERR,
                 "Resource(467.r862): Not onlining resource %s at cluster %s: cluster %s still claims it after %u s "
                 "(%s).",
                 resource, here, at.c_str(), most, where.c_str());
      return ERR_RESOURCE_BUSY;
    }
    if (!waitLogged)
      ZUBLIB_Log(LOG_INFO,
                 "Resource(465.r862): Resource %s is claimed by cluster %s at the same time: waiting for it to give "
                 "way (%s).",
                 resource, at.c_str(), where.c_str());
    waitLogged = true;
    clock->SleepOneSecond();
  }
}

uint32_t ZubMig::GroupEnabled(const char* resource, int* enabled) {
  const uint32_t eErr = ZUBENG_IsZubEnabled(resource, enabled);
  // Whether the group's rule applies is not known: nothing starts.
  if (eErr != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR,
               "Resource(476.r862): Not onlining resource %s: whether it is enabled for the group cannot be read "
               "(%d).",
               resource ? resource : "", static_cast<int>(eErr));
  return eErr;
}

uint32_t ZUBENG_OnlineAllowed(const char* resource) {
  try {
    // The caller waits for this answer no longer than its request's
    // time-out, counted from before anything here was read.
    const int64_t asked = ZubMig::CheckSeconds();
    const unsigned caller = g_cxSettings.GetSecondsSetting("ipcResponseTimeout", 45);
    int enabled = 0;
    const uint32_t eErr = ZubMig::GroupEnabled(resource, &enabled);
    if (eErr != ERR_SUCCESS) return eErr;
    if (enabled) {
      CDsmlString own = g_strClusterName;
      const char* here = own.GetString() ? own.GetString() : "";
      ZubMig::XStartPermit permit;
      const uint32_t rc = ZubMig::CheckStart(resource, here, &permit);
      if (rc != ERR_SUCCESS) return rc;
      ZubMig::KeepPermit(resource, std::move(permit));
    }
    // Owed before any copy can start, so that none runs without its debt;
    // taken back if it does not start (ZUBENG_StartEnded).
    return ZubMig::StartWithinCaller(resource, asked, caller);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(469.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}
