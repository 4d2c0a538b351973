// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Between an online's check and its start: the start goes ahead only on
// fresh reads of the group; the clusters the check left unasked are owed the
// offline before the start, and forgiven if the copy did not start.

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "liveplace.h"
#include "migratework.h"
#include "onlinecheck.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/status.h"

namespace {

struct XPermits {
  std::mutex mutex;
  std::vector<std::pair<std::string, ZubMig::XStartPermit>> list;  // by resource
};

XPermits& Permits() {
  static XPermits* permits = new XPermits;  // never destroyed: work items may end at exit
  return *permits;
}

// The resource's permit, moved out of the list; false when there is none.
bool TakePermit(const char* resource, ZubMig::XStartPermit* permit) {
  XPermits& p = Permits();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (auto it = p.list.begin(); it != p.list.end(); ++it)
    if (zub::SameName(it->first.c_str(), resource)) {
      *permit = std::move(it->second);
      p.list.erase(it);
      return true;
    }
  return false;
}

// Readings of the group before a start that keep growing old (their debts'
// writes take long) end in a refusal.
constexpr int kMostRounds = 3;

// Records the offlines the permit owes, one write after another, while the
// check clock is not past `deadline` (0: none); false once it is.
bool OweDebts(const char* resource, ZubMig::XStartPermit* permit, int64_t deadline) {
  std::vector<std::string> debtors;
  debtors.swap(permit->debtors);
  for (const std::string& debtor : debtors) {
    // A slow directory may hold each write: none starts past the deadline.
    if (deadline && ZubMig::CheckSeconds() > deadline) return false;
    // A debt already there stays whatever this start comes to.
    if (!ZUBENG_OwesOffline(resource, debtor.c_str())) permit->owed.push_back(debtor);
    ZubMig::Ops().Owe(debtor.c_str(), resource, permit->here.c_str());
  }
  return !deadline || ZubMig::CheckSeconds() <= deadline;
}

}  // namespace

void ZubMig::KeepPermit(const char* resource, XStartPermit permit) {
  XPermits& p = Permits();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (auto& e : p.list)
    if (zub::SameName(e.first.c_str(), resource)) {
      // A new online of a copy still loading: the debts of the earlier one
      // now stand or go with this one's start.
      if (e.second.settling && !permit.settling)
        for (std::string& debtor : e.second.owed)
          if (std::find(permit.owed.begin(), permit.owed.end(), debtor) == permit.owed.end()) {
            permit.carried.push_back(debtor);
            permit.owed.push_back(std::move(debtor));
          }
      e.second = std::move(permit);
      return;
    }
  p.list.emplace_back(resource, std::move(permit));
}

ZubMig::XPermitMemory ZubMig::TakePermitMemory() {
  XPermits& p = Permits();
  std::lock_guard<std::mutex> lock(p.mutex);
  XPermitMemory memory;
  memory.swap(p.list);
  return memory;
}

void ZubMig::PutPermitMemory(XPermitMemory memory) {
  XPermits& p = Permits();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.list = std::move(memory);
}

uint32_t ZUBENG_StartFresh(const char* resource) {
  try {
    int enabled = 0;
    const uint32_t eErr = ZubMig::GroupEnabled(resource, &enabled);
    if (eErr != ERR_SUCCESS) return eErr;
    if (!enabled) return ERR_SUCCESS;
    ZubMig::XStartPermit permit;
    const bool held = TakePermit(resource, &permit);
    const bool refused = held && permit.refused;
    if (refused) ZubMig::KeepPermit(resource, std::move(permit));
    if (!held || refused) {
      ZUBLIB_Log(LOG_ERR,
                 "Resource(481.r862): Not starting resource %s: no online of it that the group's rule allowed is "
                 "under way here.",
                 resource);
      return ERR_INVALID_RESOURCE_STATE;
    }
    const unsigned ask = ZubMig::CLivePlace::AskBoundSeconds();
    for (int round = 1;; ++round) {
      const int64_t age = ZubMig::CheckSeconds() - permit.readAt;
      if (age <= static_cast<int64_t>(ask)) {
        ZubMig::KeepPermit(resource, std::move(permit));
        return ERR_SUCCESS;
      }
      // The debts' writes of every round may take as long again.
      if (round > kMostRounds) {
        ZUBLIB_Log(LOG_ERR,
                   "Resource(487.r862): Not starting resource %s: the group's answers were %lld s old when it was "
                   "due to start, more than %u s, after %d readings.",
                   resource, static_cast<long long>(age), ask, kMostRounds);
        // Kept, so that what this start owed is forgiven as it ends.
        ZubMig::KeepPermit(resource, std::move(permit));
        return ERR_RESOURCE_BUSY;
      }
      // The scripts and the device scan took longer than the reads may be
      // trusted: the group is asked again, the claim shown as at the check.
      ZUBLIB_Log(LOG_NOTICE,
                 "Resource(483.r862): Resource %s: the group was read %lld s before its start, more than %u s: "
                 "asking it again.",
                 resource, static_cast<long long>(age), ask);
      ZubMig::XStartPermit fresh;
      g_cxStatus.SetClaim(resource, true);
      const uint32_t rc = ZubMig::CheckStart(resource, permit.here.c_str(), &fresh);
      g_cxStatus.SetClaim(resource, false);
      if (rc != ERR_SUCCESS) {
        // Kept, so that what the first reading owed is forgiven as the
        // online ends. Refused by what the group said, it starts nothing any
        // more; held back only for now (the check past its bound, a claim
        // that went first), a later push reads the group again.
        permit.refused = rc != ERR_RESOURCE_BUSY;
        ZubMig::KeepPermit(resource, std::move(permit));
        return rc;
      }
      fresh.owed = std::move(permit.owed);
      ZubMig::KeepPermit(resource, std::move(fresh));
      // Owed before the start; the reads' age is looked at again after the
      // writes.
      ZUBENG_StartAccepted(resource);
      if (!TakePermit(resource, &permit)) return ERR_INVALID_RESOURCE_STATE;
    }
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(485.r862):");
  } catch (...) {
    return ERR_UNKNOWN;
  }
}

uint32_t ZubMig::StartWithinCaller(const char* resource, int64_t asked, unsigned caller) {
  const int64_t deadline = asked + static_cast<int64_t>(caller);
  ZubMig::XStartPermit permit;
  const bool held = TakePermit(resource, &permit);
  const int64_t allowed = ZubMig::CheckSeconds() - asked;
  if (allowed > static_cast<int64_t>(caller)) {
    // The daemon stood still while it checked: its caller has stopped waiting.
    ZUBLIB_Log(LOG_ERR,
               "Resource(488.r862): Not onlining resource %s: its check allowed it %lld s after it was asked, past "
               "its caller's %u s.",
               resource, static_cast<long long>(allowed), caller);
  } else if (held && !OweDebts(resource, &permit, deadline)) {
    ZUBLIB_Log(LOG_ERR,
               "Resource(489.r862): Not onlining resource %s at cluster %s: writing the offlines it owes took "
               "until %lld s after its check began, past its caller's %u s.",
               resource, permit.here.c_str(), static_cast<long long>(ZubMig::CheckSeconds() - asked), caller);
  } else {
    if (held) ZubMig::KeepPermit(resource, std::move(permit));
    return ERR_SUCCESS;
  }
  // No copy starts: what it recorded is taken back, and no permit is left;
  // but the earlier copy still loading here keeps what it owed until its
  // load ends (ZUBENG_StartSettled).
  ZubMig::XStartPermit loading;
  for (std::string& debtor : permit.owed) {
    if (std::find(permit.carried.begin(), permit.carried.end(), debtor) != permit.carried.end())
      loading.owed.push_back(std::move(debtor));
    else
      ZubMig::Ops().Forgive(debtor.c_str(), resource, permit.here.c_str());
  }
  if (!loading.owed.empty()) {
    loading.here = permit.here;
    loading.settling = true;
    loading.refused = true;
    ZubMig::KeepPermit(resource, std::move(loading));
  }
  return ERR_RESOURCE_BUSY;
}

void ZUBENG_StartAccepted(const char* resource) {
  ZubMig::XStartPermit permit;
  if (!TakePermit(resource, &permit)) return;
  OweDebts(resource, &permit, 0);
  ZubMig::KeepPermit(resource, std::move(permit));
}

void ZUBENG_StartEnded(const char* resource, bool running) {
  ZubMig::XStartPermit permit;
  if (!TakePermit(resource, &permit) || running) return;
  for (const std::string& debtor : permit.owed) ZubMig::Ops().Forgive(debtor.c_str(), resource, permit.here.c_str());
}

void ZUBENG_StartLoading(const char* resource) {
  ZubMig::XStartPermit permit;
  if (!TakePermit(resource, &permit)) return;
  permit.settling = true;
  permit.refused = true;  // its online has ended: nothing starts on it
  ZubMig::KeepPermit(resource, std::move(permit));
}

void ZUBENG_StartSettled(const char* resource, bool running) {
  ZubMig::XStartPermit permit;
  {
    XPermits& p = Permits();
    std::lock_guard<std::mutex> lock(p.mutex);
    auto it = std::find_if(p.list.begin(), p.list.end(),
                           [&](const auto& e) { return zub::SameName(e.first.c_str(), resource); });
    if (it == p.list.end() || !it->second.settling) return;
    permit = std::move(it->second);
    p.list.erase(it);
  }
  if (running) return;
  for (const std::string& debtor : permit.owed) ZubMig::Ops().Forgive(debtor.c_str(), resource, permit.here.c_str());
}
