// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The failover's migrations remembered until they land, and tried again.
#include "failoverretry.h"

#include <exception>
#include <map>
#include <mutex>

#include "liveplace.h"
#include "resolve.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"

namespace {

// Keeps, under one mutex, the migration requests a failover queued and a count per resource of
// migrations queued or running here, so the failover can retry its moves until each lands.
// RememberFailover stores or replaces a request by resource and source. ZUBLIB_RetryFailovers
// copies one source's requests out under the lock, then reads each resource's place live without
// it: requests whose resource runs somewhere are dropped, those still pending here or changing
// somewhere are skipped, and the rest migrate again. ZUBLIB_ForgetFailovers drops a source's
// requests, and MigrationQueued and MigrationPending keep and read the counts.
std::mutex s_hMutex;
std::vector<_XZUBMIGRATEDATA> s_vFailovers;
// Keyed through Key(), so names that differ only in case share one entry; an entry exists only
// while its count is above zero.
std::map<std::string, int> s_mPending;  // by lower-case name

std::string Key(const char* name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

bool SameFailover(const _XZUBMIGRATEDATA& a, const _XZUBMIGRATEDATA& b) {
  return zub::SameName(a.szResource, b.szResource) && zub::SameName(a.szSource, b.szSource);
}

}  // namespace

void ZubMig::RememberFailover(const _XZUBMIGRATEDATA& request) {
  std::lock_guard<std::mutex> lock(s_hMutex);
  // A request for a resource and source already kept replaces the stored one, so each pair is kept
  // once, with its latest data.
  for (_XZUBMIGRATEDATA& f : s_vFailovers)
    if (SameFailover(f, request)) {
      f = request;
      return;
    }
  s_vFailovers.push_back(request);
}

std::vector<std::string> ZubMig::RememberedFailovers() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  std::vector<std::string> out;
  for (const _XZUBMIGRATEDATA& f : s_vFailovers) out.push_back(std::string(f.szResource) + " " + f.szSource);
  return out;
}

std::vector<_XZUBMIGRATEDATA> ZubMig::RememberedFailoverRequests() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  return s_vFailovers;
}

void ZubMig::ForgetAllFailovers() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_vFailovers.clear();
}

bool ZubMig::MigrationPending(const char* resource) {
  std::lock_guard<std::mutex> lock(s_hMutex);
  auto it = s_mPending.find(Key(resource));
  return it != s_mPending.end() && it->second > 0;
}

void ZubMig::MigrationQueued(const char* resource, bool queued) {
  try {
    std::lock_guard<std::mutex> lock(s_hMutex);
    int& n = s_mPending[Key(resource)];
    n += queued ? 1 : -1;
    // An unmatched dequeue creates an entry at 0, drives it to -1 and erases it too, so no zero or
    // negative count is ever kept.
    if (n <= 0) s_mPending.erase(Key(resource));
  } catch (std::exception&) {
    // Only the retry's wait for a migration still queued is lost.
  }
}

void ZUBLIB_RetryFailovers(const char* source) {
  if (!source) return;
  try {
    std::vector<_XZUBMIGRATEDATA> mine;
    {
      std::lock_guard<std::mutex> lock(s_hMutex);
      for (const _XZUBMIGRATEDATA& f : s_vFailovers)
        if (zub::SameName(f.szSource, source)) mine.push_back(f);
    }
    for (const _XZUBMIGRATEDATA& f : mine) {
      const char* resource = f.szResource;
      // Its migration still runs here: it decides first.
      if (ZubMig::MigrationPending(resource)) continue;
      ZubMig::CLivePlace live;
      live.Read(resource);
      // Running somewhere means the failover landed, so its request is forgotten; a copy changing
      // somewhere is left for a later round.
      if (!live.Where(resource, ZubMig::PLACE_RUNNING).empty()) {
        std::lock_guard<std::mutex> lock(s_hMutex);
        for (auto it = s_vFailovers.begin(); it != s_vFailovers.end(); ++it)
          if (SameFailover(*it, f)) {
            s_vFailovers.erase(it);
            break;
          }
        continue;
      }
      if (!live.Where(resource, ZubMig::PLACE_CHANGING).empty()) continue;
      ZUBLIB_Log(LOG_WARNING, "MigrateWork(236.r862): Resource %s, failed over off cluster %s, runs nowhere (%s): "
                 "trying its failover again.", resource, f.szSource, live.Describe(resource).c_str());
      ZubMig::MigrateSingle(&f, &live);
    }
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "MigrateWork(238.r862):");
  } catch (...) {
  }
}

void ZUBLIB_ForgetFailovers(const char* source) {
  if (!source) return;
  std::lock_guard<std::mutex> lock(s_hMutex);
  for (auto it = s_vFailovers.begin(); it != s_vFailovers.end();)
    it = zub::SameName(it->szSource, source) ? s_vFailovers.erase(it) : std::next(it);
}
