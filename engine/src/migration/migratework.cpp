// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// One resource's migration step by step, with its waits for the resource's state on each side.
#include "migratework.h"

#include <string.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <vector>

#include "cluster/takeover.h"
#include "failoverretry.h"
#include "liveplace.h"
#include "onlinecheck.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"

namespace {

constexpr unsigned kPollSeconds = 10;
using ZubEng::kTakeoverSeconds;
// A time-out of 0 would otherwise hold a worker thread for good.
constexpr unsigned kDefaultTimeout = ZUBENG_RESOURCE_TIMEOUT_DEFAULT;
// How often a migration whose offline another change overtook decides again.
constexpr int kMostDecides = 3;

CStatusClock s_cxSystemClock;
std::atomic<CStatusClock*> s_pClock{&s_cxSystemClock};

int64_t Microseconds(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; }

}  // namespace

CMigrateWork::CMigrateWork(const _XZUBMIGRATEDATA* request, const char* unreachableSource) : CWork(50) {
  m_xData = *request;
  snprintf(m_szUnreachable, sizeof m_szUnreachable, "%s", unreachableSource ? unreachableSource : "");
  // Places are read by cluster name.
  CDsmlString own = g_strClusterName;
  for (char* side : {m_xData.szSource, m_xData.szDestination})
    if (strcmp(side, ".") == 0 && own.GetString()) snprintf(side, ZUB_NAME_SIZE, "%s", own.GetString());
  ZubMig::MigrationQueued(m_xData.szResource, true);
}

CMigrateWork::~CMigrateWork() { ZubMig::MigrationQueued(m_xData.szResource, false); }

CMigrateWork* CMigrateWork::Resumed(const ZubMig::XUnderWay& migration) {
  _XZUBMIGRATEDATA request;
  memset(&request, 0, sizeof request);
  request.qwSize = sizeof request;
  snprintf(request.szResource, sizeof request.szResource, "%s", migration.resource.c_str());
  snprintf(request.szSource, sizeof request.szSource, "%s", migration.source.c_str());
  snprintf(request.szDestination, sizeof request.szDestination, "%s", migration.destination.c_str());
  auto* work = new CMigrateWork(&request);
  work->m_xUnderWay = migration;
  work->m_bUnderWay = true;
  work->m_bResume = true;
  return work;
}

void CMigrateWork::SetClock(CStatusClock* clock) { s_pClock.store(clock ? clock : &s_cxSystemClock); }

CStatusClock* CMigrateWork::Clock() { return s_pClock.load(); }

void CMigrateWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "MigrateWork(498.r862): Migrate Work - Resource: %s\n", m_xData.szResource);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(503.r862): Source: %s, Destination: %s\n", m_xData.szSource,
             m_xData.szDestination);
  ZUBLIB_Log(LOG_INFO, "MigrateWork(505.r862): Priority: %d\n", static_cast<int>(priority));
}

bool CMigrateWork::Local(const char* cluster) const { return ZUBENG_IsThisCluster(cluster); }

uint32_t CMigrateWork::DoWork() {
  uint32_t eErr;
  try {
    eErr = m_bResume ? Resume() : Migrate();
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "MigrateWork(252.r862):");
  } catch (...) {
    eErr = ERR_UNKNOWN;
  }
  // A daemon stopping in the middle leaves the rest to the next one; so
  // does a migration that ends with the resource's place in doubt.
  if (m_bUnderWay) {
    bool keep = m_bKeep || IsWorkCancelled();
    if (!keep) {
      try {
        keep = !PlaceKnown();
      } catch (...) {
        keep = true;
      }
    }
    ZubMig::EndUnderWay(m_xUnderWay, keep);
  }
  ZUB_CHECK("MigrateWork(254.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t CMigrateWork::Resume() {
  const char* resource = m_xData.szResource;
  ZubMig::CLivePlace live;
  uint32_t eErr = Settled(&live);
  if (eErr != ERR_SUCCESS) {
    m_bKeep = true;
    return eErr;
  }
  const std::string where = live.Describe(resource);
  const std::vector<std::string> running = live.Where(resource, ZubMig::PLACE_RUNNING);
  if (!running.empty()) {
    ZUBLIB_Log(LOG_NOTICE, "MigrateWork(218.r862): Resource %s runs at cluster %s: the migration from cluster %s to "
               "cluster %s ends there (%s).", resource, running.front().c_str(), m_xData.szSource,
               m_xData.szDestination, where.c_str());
    // It landed: the source cleans up, as after a migration never cut short.
    if (zub::SameName(running.front().c_str(), m_xData.szDestination)) ResumedCleanup(live);
    return ERR_SUCCESS;
  }
  // As the migration itself would: clusters that cannot be asked do not
  // hold it back, but the destination must answer (an online sent before
  // the daemon ended may still be under way there).
  if (live.At(m_xData.szDestination, resource) == ZubMig::PLACE_UNREADABLE) {
    ZUBLIB_Log(LOG_WARNING, "MigrateWork(220.r862): Resource %s runs at no cluster that answered, but destination "
               "cluster %s could not be asked: deciding again at the next refresh (%s).", resource,
               m_xData.szDestination, where.c_str());
    m_bKeep = true;
    return ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_CRIT, "MigrateWork(222.r862): Resource %s runs nowhere after its migration from cluster %s to cluster "
             "%s was cut short: bringing it online at cluster %s (%s).", resource, m_xData.szSource,
             m_xData.szDestination, m_xData.szDestination, where.c_str());
  eErr = Online(m_xData.szDestination, "");
  if (live.At(m_xData.szSource, resource) == ZubMig::PLACE_UNREADABLE) {
    // Its offline may never have run there; owed once the destination may run it.
    if (!m_bRefused) ZubMig::Ops().Owe(m_xData.szSource, resource, m_xData.szDestination);
    // Not started at the destination either: it may run nowhere, and the
    // next look tries again from what runs then.
    if (eErr != ERR_SUCCESS) m_bKeep = true;
  } else if (eErr != ERR_SUCCESS && !IsWorkCancelled()) {
    FallBack();
  } else if (eErr == ERR_SUCCESS) {
    ResumedCleanup(live);
  }
  return eErr;
}

void CMigrateWork::ResumedCleanup(const ZubMig::CLivePlace& live) {
  const char* source = m_xData.szSource;
  if (!source[0] || zub::SameName(source, m_xData.szDestination)) return;
  if (live.At(source, m_xData.szResource) == ZubMig::PLACE_UNREADABLE) return;
  ZUBLIB_Log(LOG_INFO, "MigrateWork(224.r862): Resource %s runs at destination cluster %s: asking source cluster %s "
             "for its clean-up.", m_xData.szResource, m_xData.szDestination, source);
  Cleanup();
}

bool CMigrateWork::PlaceKnown() {
  const char* resource = m_xData.szResource;
  ZubMig::CLivePlace live;
  live.Read(resource);
  const bool running = !live.Where(resource, ZubMig::PLACE_RUNNING).empty();
  const bool changing = !live.Where(resource, ZubMig::PLACE_CHANGING).empty();
  if (!changing && (running || live.Unreadable().empty())) return true;
  ZUBLIB_Log(LOG_WARNING, "MigrateWork(226.r862): The migration of resource %s from cluster %s to cluster %s ends "
             "with its place in doubt (%s): it stays listed, and the next look finishes it.", resource,
             m_xData.szSource, m_xData.szDestination, live.Describe(resource).c_str());
  return false;
}

uint32_t CMigrateWork::Migrate() {
  const char* resource = m_xData.szResource;
  if (!ZubMig::Ops().Reachable(m_xData.szDestination)) {
    ZUB_CHECK("MigrateWork(253.r862):", false);
    ZUBLIB_Log(LOG_ERR, "MigrateWork(96.r862): Not migrating resource %s.  Could not connect to destination : %s.",
               resource, m_xData.szDestination);
    return ERR_CIM_CLIENT;
  }
  // What the request was resolved against may have changed since: decided
  // again from what runs now.
  ZubMig::CLivePlace live;
  uint32_t eErr = ERR_SUCCESS;
  for (int round = 0;; ++round) {
    eErr = Settled(&live);
    if (eErr != ERR_SUCCESS) return eErr;
    bool done = false;
    eErr = Decide(live, &done);
    if (eErr != ERR_SUCCESS || done) return eErr;
    if (!m_xData.szSource[0]) break;  // no offline step
    if (!m_bUnderWay) {
      // From here on the resource may run nowhere until the online: the
      // cluster keeps the migration, should this daemon end before it does.
      m_xUnderWay = {resource, m_xData.szSource, m_xData.szDestination};
      ZubMig::BeginUnderWay(&m_xUnderWay);
      m_bUnderWay = m_xUnderWay.node >= 0;  // held in memory even where the directory failed
    }
    eErr = Offline();
    if (eErr == ERR_TIMEOUT && !IsWorkCancelled() &&
        (!ZubMig::Ops().Reachable(m_xData.szSource) || ZubMig::Ops().HeldLost(m_xData.szSource))) {
      // The source took the offline and then went out of reach (or the
      // group holds it lost): its services carry it out unseen. Left there,
      // the resource would run nowhere; so it goes on as from a source that
      // cannot be reached, which owes its offline should it still run it. A
      // source that takes connections but does not answer is left to the
      // next look (below).
      ZUBLIB_Log(LOG_CRIT, "MigrateWork(178.r862): Source cluster %s of resource %s went out of reach during its "
                 "offline: bringing it online at cluster %s, the source owes its offline.", m_xData.szSource, resource,
                 m_xData.szDestination);
      snprintf(m_szUnreachable, sizeof m_szUnreachable, "%s", m_xData.szSource);
      m_xData.szSource[0] = '\0';
      eErr = ERR_SUCCESS;
    }
    if (eErr == ERR_SUCCESS || IsWorkCancelled()) break;
    if (eErr == ERR_RESOURCE_BUSY && round < kMostDecides) {
      // Another change of it came first (an offline, another migration):
      // this one waits for it to settle and decides again from what runs.
      ZUBLIB_Log(LOG_NOTICE, "MigrateWork(228.r862): The offline of resource %s at cluster %s was refused: another "
                 "change of it came first (status %d): waiting for it to settle and deciding again.", resource,
                 m_xData.szSource, static_cast<int>(eErr));
      continue;
    }
    if (eErr == ERR_CIM_CLIENT || eErr == ERR_TIMEOUT) {
      // The answer was lost, or the wait ran out: what the source did is
      // read, not taken from the call.
      ZubMig::CLivePlace after;
      const uint32_t settled = Settled(&after);
      const ZubMig::EPlace at = settled == ERR_SUCCESS ? after.At(m_xData.szSource, resource) : ZubMig::PLACE_UNREADABLE;
      if (at == ZubMig::PLACE_OFFLINE) {
        ZUBLIB_Log(LOG_WARNING, "MigrateWork(230.r862): The offline of resource %s at cluster %s ended with status "
                   "%d, but it is offline there: going on with its online at cluster %s (%s).", resource,
                   m_xData.szSource, static_cast<int>(eErr), m_xData.szDestination, after.Describe(resource).c_str());
        eErr = ERR_SUCCESS;
        break;
      }
      if (at != ZubMig::PLACE_RUNNING) {
        ZUBLIB_Log(LOG_ERR, "MigrateWork(232.r862): The offline of resource %s at cluster %s ended with status %d "
                   "and its place there is not known (%s): the migration stays listed, and the next look finishes "
                   "it.", resource, m_xData.szSource, static_cast<int>(eErr), after.Describe(resource).c_str());
        m_bKeep = true;
      }
    }
    return eErr;
  }
  if (eErr != ERR_SUCCESS) return eErr;
  if (IsWorkCancelled()) return ERR_UNKNOWN;
  eErr = Settled(&live);
  if (eErr != ERR_SUCCESS) {
    // Offline at the source, and not seen settled elsewhere: the next look decides.
    if (m_xData.szSource[0]) m_bKeep = true;
    return eErr;
  }
  bool there = false;
  if (RunningElsewhere(live, &there)) return ERR_INVALID_RESOURCE_STATE;
  if (!there && m_xData.szSource[0] && !ZubMig::Ops().Reachable(m_xData.szDestination)) {
    // No online was sent, so the destination cannot be starting it: back
    // to the source at once rather than waiting on a cluster out of reach.
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(176.r862): Destination cluster %s of resource %s cannot be asked any more: "
               "bringing it back online at source cluster %s.", m_xData.szDestination, resource, m_xData.szSource);
    OnlineBackAtSource();
    return ERR_CIM_CLIENT;
  }
  if (!there) {
    eErr = Online(m_xData.szDestination, m_xData.szNode);
    if (eErr != ERR_SUCCESS) {
      // The destination may have started it all the same, out of sight: the
      // debt is kept, and its heal decides from what runs. One that refused
      // started nothing, and nothing is owed to it.
      if (!m_xData.szSource[0] && !m_bRefused) OweNotAsked();
      if (m_xData.szSource[0] && !IsWorkCancelled()) FallBack();
      return eErr;
    }
  }
  // Only a resource that runs at the destination may be cleaned up after.
  if (m_xData.szSource[0])
    Cleanup();
  else
    OweNotAsked();
  return ERR_SUCCESS;
}

void CMigrateWork::OweNotAsked() {
  if (m_szUnreachable[0]) ZubMig::Ops().Owe(m_szUnreachable, m_xData.szResource, m_xData.szDestination);
  for (const std::string& c : m_vNotAsked)
    if (!zub::SameName(c.c_str(), m_szUnreachable) && !zub::SameName(c.c_str(), m_xData.szDestination))
      ZubMig::Ops().Owe(c.c_str(), m_xData.szResource, m_xData.szDestination);
}

uint32_t CMigrateWork::Decide(const ZubMig::CLivePlace& live, bool* done) {
  const char* resource = m_xData.szResource;
  const std::string where = live.Describe(resource);
  std::vector<std::string> running = live.Where(resource, ZubMig::PLACE_RUNNING);
  for (const std::string& c : running)
    if (zub::SameName(c.c_str(), m_xData.szDestination)) {
      ZUBLIB_Log(LOG_NOTICE, "MigrateWork(162.r862): Resource %s already runs at destination cluster %s: nothing to migrate (%s).",
                 resource, m_xData.szDestination, where.c_str());
      *done = true;
      return ERR_SUCCESS;
    }
  if (m_xData.szSource[0]) {
    // A source that cannot be asked is tried as it is: its offline then
    // fails, and nothing starts.
    if (live.At(m_xData.szSource, resource) == ZubMig::PLACE_OFFLINE) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(164.r862): Not migrating resource %s: it does not run at source cluster %s (%s).",
                 resource, m_xData.szSource, where.c_str());
      return ERR_INVALID_RESOURCE_STATE;
    }
  } else if (running.empty()) {
    // Running nowhere is known as the group's rule knows it: the clusters
    // that answered are more than half of the group, and each that did not
    // is owed its offline by the destination (onlinecheck.h).
    const size_t group = ZubMig::Ops().Clusters(resource).size();
    if (!live.Unreadable().empty() && !ZubMig::Majority(group - live.Unreadable().size(), group)) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(165.r862): Not migrating resource %s: cluster %s could not be asked and may run it (%s).",
                 resource, live.Unreadable().front().first.c_str(), where.c_str());
      return ERR_INVALID_RESOURCE_STATE;
    }
    m_vNotAsked.clear();
    for (const auto& u : live.Unreadable()) m_vNotAsked.push_back(u.first);
  } else {
    // It started somewhere since the request was resolved: moved from there.
    snprintf(m_xData.szSource, sizeof m_xData.szSource, "%s", running.front().c_str());
    ZUBLIB_Log(LOG_NOTICE, "MigrateWork(166.r862): Resource %s runs at cluster %s: taking it offline there first.",
               resource, m_xData.szSource);
  }
  // A cluster that did not answer but is not lost (it takes connections)
  // may run it: the destination's own check would refuse the online, so the
  // migration stops here, before its offline leaves the resource nowhere.
  for (const auto& u : live.Unreadable()) {
    if (zub::SameName(u.first.c_str(), m_xData.szSource)) continue;
    if (ZubMig::Lost(u.first.c_str(), u.second)) continue;
    ZUBLIB_Log(LOG_ERR,
               "MigrateWork(167.r862): Not migrating resource %s: cluster %s did not answer and is not lost (%s).",
               resource, u.first.c_str(), where.c_str());
    return ERR_RESOURCE_BUSY;
  }
  running.erase(std::remove_if(running.begin(), running.end(),
                               [&](const std::string& c) { return zub::SameName(c.c_str(), m_xData.szSource); }),
                running.end());
  if (!running.empty()) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(168.r862): Not migrating resource %s: it runs at more than one cluster (%s).",
               resource, where.c_str());
    return ERR_INVALID_RESOURCE_STATE;
  }
  return ERR_SUCCESS;
}

uint32_t CMigrateWork::Settled(ZubMig::CLivePlace* live) {
  const char* resource = m_xData.szResource;
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOfflineTimeout", kDefaultTimeout);
  CStatusClock* clock = s_pClock.load();
  timeval start, now;
  clock->Now(&start);
  for (;;) {
    live->Read(resource);
    const std::vector<std::string> changing = live->Where(resource, ZubMig::PLACE_CHANGING);
    if (changing.empty()) return ERR_SUCCESS;
    const std::string where = live->Describe(resource);
    clock->Now(&now);
    if (now.tv_sec - start.tv_sec >= static_cast<time_t>(timeout)) {
      ZUBLIB_Log(LOG_ERR, "MigrateWork(377.r862): Not migrating resource %s: it is still changing (%s).", resource,
                 where.c_str());
      return ERR_TIMEOUT;
    }
    ZUBLIB_Log(LOG_INFO, "MigrateWork(375.r862): Resource %s is changing (%s): waiting for it to settle ...", resource,
               where.c_str());
    if (!Pause(kPollSeconds)) return ERR_UNKNOWN;
  }
}

uint32_t CMigrateWork::Offline(const char* cluster) {
  if (!cluster) cluster = m_xData.szSource;
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOfflineTimeout", kDefaultTimeout);
  uint32_t eErr = ZubMig::Ops().Offline(cluster, m_xData.szResource);
  if (eErr != ERR_SUCCESS) return eErr;
  return BusyWait(timeout, 1, cluster);
}

uint32_t CMigrateWork::Online(const char* cluster, const char* node) {
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOnlineTimeout", kDefaultTimeout);
  uint32_t eErr = ZubMig::Ops().Online(cluster, m_xData.szResource, node ? node : "");
  // Its answer, not a lost one: its check refused, or another change of it came first.
  m_bRefused = eErr == ERR_INVALID_RESOURCE_STATE || eErr == ERR_RESOURCE_BUSY;
  if (eErr != ERR_SUCCESS) return eErr;
  return BusyWait(timeout, 0, cluster);
}

bool CMigrateWork::RunningElsewhere(const ZubMig::CLivePlace& live, bool* there) {
  const char* resource = m_xData.szResource;
  const std::string where = live.Describe(resource);
  std::string others;
  for (const std::string& c : live.Where(resource, ZubMig::PLACE_RUNNING)) {
    if (zub::SameName(c.c_str(), m_xData.szDestination)) {
      *there = true;
      continue;
    }
    others += (others.empty() ? "" : ", ") + c;
  }
  if (!others.empty()) {
    ZUBLIB_Log(LOG_CRIT,
               "MigrateWork(170.r862): Resource %s is primary on cluster %s: not bringing it online at cluster %s "
               "(%s).",
               resource, others.c_str(), m_xData.szDestination, where.c_str());
    return true;
  }
  if (*there)
    ZUBLIB_Log(LOG_NOTICE, "MigrateWork(172.r862): Resource %s already runs at destination cluster %s (%s).", resource,
               m_xData.szDestination, where.c_str());
  else
    ZUBLIB_Log(LOG_INFO, "MigrateWork(174.r862): Bringing resource %s online at cluster %s (%s).", resource,
               m_xData.szDestination, where.c_str());
  return false;
}

void CMigrateWork::FallBack() {
  const char* resource = m_xData.szResource;
  const char* doubt = DestinationQuiet();
  if (doubt) {
    // Possibly nowhere: the next look (ZUBENG_ResumeMigrations) finishes it.
    if (strcmp(doubt, "primary") != 0) m_bKeep = true;
    if (strcmp(doubt, "unreadable") == 0)
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(200.r862): Online of resource %s at cluster %s failed and its state there cannot be read: "
                 "leaving it offline at source cluster %s.",
                 resource, m_xData.szDestination, m_xData.szSource);
    else if (strcmp(doubt, "out of time") == 0)
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(201.r862): Online of resource %s at cluster %s failed and the online's time-out leaves no "
                 "room to see it settled there: leaving it offline at source cluster %s.",
                 resource, m_xData.szDestination, m_xData.szSource);
    else
      ZUBLIB_Log(LOG_CRIT,
                 "MigrateWork(202.r862): Online of resource %s at cluster %s failed, but it is %s there: not bringing "
                 "it back online at source cluster %s.",
                 resource, m_xData.szDestination, doubt, m_xData.szSource);
    return;
  }
  ZUBLIB_Log(LOG_CRIT,
             "MigrateWork(204.r862): Online of resource %s at cluster %s failed: bringing it back online at source "
             "cluster %s.",
             resource, m_xData.szDestination, m_xData.szSource);
  OnlineBackAtSource();
}

void CMigrateWork::OnlineBackAtSource() {
  const char* resource = m_xData.szResource;
  // On whichever node the source picks.
  uint32_t eErr = Online(m_xData.szSource, "");
  ZUBLIB_Log(LOG_CRIT, "MigrateWork(206.r862): Online of resource %s back at source cluster %s: status %d", resource,
             m_xData.szSource, static_cast<int>(eErr));
  // Not back there either (refused while a cluster silent to both is not
  // held lost, its answer lost, or its load failed): it may run nowhere,
  // and the next look tries again from what runs then.
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_CRIT,
               "MigrateWork(208.r862): Resource %s may run nowhere: its online failed at both clusters (status %d); "
               "the migration stays listed, and the next look tries again.",
               resource, static_cast<int>(eErr));
    m_bKeep = true;
  }
}

// The destination's cluster services may still finish the online (a master
// node lost in the middle takes the engine's busy flag with it, while the
// services go on loading or restart the resource on another node). So the
// resource counts as gone from there only when it reads neither running nor
// changing twice, at least a takeover's pause apart. The pause is never cut
// short: when the online's time-out leaves no room for the second look, the
// resource stays offline at the source.
const char* CMigrateWork::DestinationQuiet() {
  const unsigned timeout = g_cxSettings.GetSecondsSetting("resourceOnlineTimeout", kDefaultTimeout);
  CStatusClock* clock = s_pClock.load();
  timeval start, now, quietSince{};
  clock->Now(&start);
  bool quiet = false;
  for (;;) {
    const ZubMig::EPlace place = PlaceAt(m_xData.szDestination);
    if (place == ZubMig::PLACE_RUNNING) return "primary";
    clock->Now(&now);
    if (place != ZubMig::PLACE_OFFLINE) {
      quiet = false;
    } else if (!quiet) {
      quiet = true;
      quietSince = now;
    } else if (now.tv_sec - quietSince.tv_sec >= static_cast<time_t>(kTakeoverSeconds)) {
      return nullptr;
    }
    const char* why = place == ZubMig::PLACE_UNREADABLE ? "unreadable" : place == ZubMig::PLACE_CHANGING ? "busy"
                                                                                                          : "out of time";
    const int64_t elapsed = now.tv_sec - start.tv_sec;
    const int64_t pause = quiet ? static_cast<int64_t>(kTakeoverSeconds) - (now.tv_sec - quietSince.tv_sec)
                                : static_cast<int64_t>(kPollSeconds);
    if (elapsed + pause > static_cast<int64_t>(timeout)) return why;
    if (!Pause(static_cast<unsigned>(pause))) return why;
  }
}

ZubMig::EPlace CMigrateWork::PlaceAt(const char* cluster) {
  ZubMig::CLivePlace live;
  live.Read(m_xData.szResource, 0, {cluster});
  const ZubMig::EPlace place = live.At(cluster, m_xData.szResource);
  if (place == ZubMig::PLACE_UNREADABLE)
    ZUBLIB_Log(LOG_ERR, "MigrateWork(425.r862): Problem getting status for resource %s : %s(%d)", m_xData.szResource,
               live.Unreadable().empty() ? "" : live.Unreadable().front().second.c_str(), 0);
  return place;
}

void CMigrateWork::Cleanup(const char* cluster) {
  ZubMig::Ops().Cleanup(cluster ? cluster : m_xData.szSource, m_xData.szResource);
}

uint32_t CMigrateWork::BusyWait(unsigned timeout, int mustBeSecondary, const char* cluster) {
  const char* resource = m_xData.szResource;
  if (timeout == 0) timeout = kDefaultTimeout;
  CStatusClock* clock = s_pClock.load();
  timeval start;
  clock->Now(&start);
  uint32_t eErr = ERR_SUCCESS;
  for (;;) {
    ZUBLIB_Log(LOG_INFO, "MigrateWork(373.r862): Waiting for ZUB to complete work on resource %s ...", resource);
    const ZubMig::EPlace place = PlaceAt(cluster);
    if (place == ZubMig::PLACE_RUNNING || place == ZubMig::PLACE_OFFLINE) {
      // The services' word counts, even where recording it failed.
      ZubMig::Ops().Record(cluster, resource, place);
      CheckState(place, mustBeSecondary, !Local(cluster), &eErr);
      break;
    }
    timeval now;
    clock->Now(&now);
    if (now.tv_sec - start.tv_sec >= static_cast<time_t>(timeout)) {
      eErr = ERR_TIMEOUT;
      break;
    }
    if (!Pause(kPollSeconds)) {
      ZUBLIB_Log(LOG_INFO, "MigrateWork(478.r862): Stopped waiting for resource %s: the engine is shutting down",
                 resource);
      eErr = ERR_UNKNOWN;
      break;
    }
  }
  ZUBLIB_Log(LOG_INFO, "MigrateWork(483.r862): ... status for work on resource %s : %d\n", resource,
             static_cast<int>(eErr));
  return eErr;
}

// An offline must leave the resource offline at the source; an online must
// leave it running at the destination, or it runs nowhere.
bool CMigrateWork::CheckState(ZubMig::EPlace place, int mustBeSecondary, bool peer, uint32_t* result) {
  const char* resource = m_xData.szResource;
  *result = ERR_SUCCESS;
  if (mustBeSecondary && place != ZubMig::PLACE_OFFLINE) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(%d.r862): Offline of resource %s failed.  Resource is not secondary on source cluster %s.",
               peer ? 413 : 448, resource, m_xData.szSource);
    *result = ERR_UNKNOWN;
  } else if (!mustBeSecondary && place != ZubMig::PLACE_RUNNING) {
    ZUBLIB_Log(LOG_CRIT, "MigrateWork(%d.r862): Online of resource %s failed.  Resource is not primary on destination cluster %s.",
               peer ? 415 : 450, resource, m_xData.szDestination);
    *result = ERR_UNKNOWN;
  }
  return true;
}

bool CMigrateWork::Pause(unsigned seconds) {
  CStatusClock* clock = s_pClock.load();
  timeval begin, now;
  clock->Now(&begin);
  for (;;) {
    if (IsWorkCancelled()) return false;
    clock->Now(&now);
    if (Microseconds(now) - Microseconds(begin) >= static_cast<int64_t>(seconds) * 1000000) return true;
    clock->SleepOneSecond();
  }
}
