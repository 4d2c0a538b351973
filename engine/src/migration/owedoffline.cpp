// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offlines: the cluster's, kept in its directory object, held in
// memory by each node that works with them, and paid by the master node.
#include "owedoffline.h"

#include <exception>
#include <list>
#include <mutex>
#include <new>

#include "healwork.h"
#include "onlinecheck.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/workqueue.h"

namespace {

using ZubMig::XDebt;

// A master reads the directory again after this long: another node of the
// cluster may have added a debt meanwhile.
constexpr int64_t kReread = 30;

struct XOwed {
  XDebt debt;
  unsigned generation = 0;  // raised by every update
  bool stored = false;      // the directory holds it as it is
  bool healing = false;     // its work item is queued or runs
};

std::mutex s_hMutex;  // guards the lists and flags below
std::list<XOwed> s_lstOwed;
std::vector<XDebt> s_vRemoved;  // paid or obsolete, still to leave the directory
unsigned s_uGeneration = 0;
bool s_bLoaded = false;  // read from the directory since this node became master
bool s_bRecorded = false;
int64_t s_tLoaded = 0;  // on the check's clock

// Serialises the slow directory work; never taken with s_hMutex held.
std::mutex s_hStoreMutex;

bool Same(const std::string& a, const std::string& b) { return zub::SameName(a.c_str(), b.c_str()); }
bool SameKey(const XDebt& a, const XDebt& b) { return Same(a.resource, b.resource) && Same(a.source, b.source); }
bool SameDebt(const XDebt& a, const XDebt& b) { return SameKey(a, b) && Same(a.destination, b.destination); }

// Brings memory and the directory together: this node's payments leave the
// directory's list and its new or updated debts go in, one value each, so
// that what other nodes add or pay at the same time stays; memory takes what
// other nodes added and loses what they paid. What the directory cannot take
// is kept in the local record until it can.
void Sync() {
  std::lock_guard<std::mutex> store(s_hStoreMutex);
  std::vector<XDebt> stored;
  const bool read = ZubMig::ReadStoredDebts(&stored);
  std::vector<std::pair<XDebt, unsigned>> adds;
  std::vector<XDebt> removes;
  if (read) {
    std::lock_guard<std::mutex> lock(s_hMutex);
    removes = s_vRemoved;
    for (const XOwed& o : s_lstOwed) {
      if (o.stored) continue;
      adds.emplace_back(o.debt, o.generation);
      // An update replaces the value of its older destination.
      for (const XDebt& d : stored)
        if (SameKey(d, o.debt) && !SameDebt(d, o.debt)) removes.push_back(d);
    }
  }
  bool wrote = read;
  std::vector<XDebt> now = stored;  // the directory's list after the changes below
  std::vector<XDebt> removed, added;
  for (const XDebt& r : removes) {
    if (!ZubMig::RemoveStoredDebt(r)) {
      // An update whose older value stays is not stored yet: the next
      // attempt takes that value out again.
      for (auto& a : adds)
        if (SameKey(a.first, r)) a.second = 0;
      wrote = false;
      continue;
    }
    removed.push_back(r);
    for (auto it = now.begin(); it != now.end();) it = SameDebt(*it, r) ? now.erase(it) : std::next(it);
  }
  for (const auto& a : adds) {
    if (!ZubMig::AddStoredDebt(a.first)) {
      wrote = false;
      continue;
    }
    added.push_back(a.first);
    bool there = false;
    for (const XDebt& d : now) there = there || SameDebt(d, a.first);
    if (!there) now.push_back(a.first);
  }
  if (!wrote)
    ZUBLIB_Log(LOG_ERR,
               "OwedOffline(120.r862): Cannot %s the owed offlines in the directory object of cluster %s: this node "
               "keeps them and tries again",
               read ? "write" : "read", g_strClusterName.Get().GetString());
  std::vector<XDebt> pending;
  bool record = false;
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    for (XOwed& o : s_lstOwed)
      for (const auto& a : adds)
        if (a.second && o.generation == a.second && SameDebt(o.debt, a.first))
          for (const XDebt& d : added) o.stored = o.stored || SameDebt(d, a.first);
    for (const XDebt& r : removed)
      for (auto it = s_vRemoved.begin(); it != s_vRemoved.end(); ++it)
        if (SameDebt(*it, r)) {
          s_vRemoved.erase(it);
          break;
        }
    if (read) {
      // Memory follows the directory for what this node does not hold
      // unwritten: another node's additions come in, its payments go out.
      for (auto it = s_lstOwed.begin(); it != s_lstOwed.end();) {
        bool there = !it->stored || it->healing;
        for (const XDebt& d : now) there = there || SameDebt(d, it->debt);
        it = there ? std::next(it) : s_lstOwed.erase(it);
      }
      for (const XDebt& d : now) {
        bool held = false, paid = false;
        for (const XOwed& o : s_lstOwed) held = held || SameKey(o.debt, d);
        // A payment of this node that the directory has not taken yet.
        for (const XDebt& r : s_vRemoved) paid = paid || SameDebt(r, d);
        if (!held && !paid) s_lstOwed.push_back({d, ++s_uGeneration, true, false});
      }
      if (g_bMaster.load()) {
        s_bLoaded = true;
        s_tLoaded = ZubMig::CheckSeconds();
      }
    }
    for (const XOwed& o : s_lstOwed)
      if (!o.stored) pending.push_back(o.debt);
    // A payment too: a daemon that starts again would otherwise take the
    // debt up from the directory once more.
    for (XDebt r : s_vRemoved) {
      r.paid = true;
      pending.push_back(r);
    }
    record = !pending.empty() || s_bRecorded;
    s_bRecorded = !pending.empty();
  }
  if (record) ZubMig::WritePendingRecord(pending);
}

// The master's list is read from the directory when it became master and
// every little while after.
// What the directory has not taken yet is tried again on any node.
bool Stale() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  if (!s_vRemoved.empty()) return true;
  for (const XOwed& o : s_lstOwed)
    if (!o.stored) return true;
  if (!g_bMaster.load()) {
    s_bLoaded = false;
    return false;
  }
  return !s_bLoaded || ZubMig::CheckSeconds() - s_tLoaded >= kReread;
}

void Schedule(XOwed& o) {
  ZUBLIB_Log(LOG_NOTICE,
             "OwedOffline(100.r862): Cluster %s reports resource %s primary, which runs at cluster %s: scheduling "
             "its owed offline",
             o.debt.source.c_str(), o.debt.resource.c_str(), o.debt.destination.c_str());
  CHealWork* work = nullptr;
  try {
    work = new CHealWork(o.debt.resource.c_str(), o.debt.source.c_str(), o.debt.destination.c_str(), o.generation);
  } catch (std::bad_alloc&) {
    ZUBLIB_Log(LOG_ERR, "OwedOffline(107.r862): Cannot schedule the offline of resource %s at cluster %s: %d",
               o.debt.resource.c_str(), o.debt.source.c_str(), static_cast<int>(ERR_NO_MEMORY));
    return;
  }
  if (!g_cxWorkQueue.AddWork(work)) {
    work->Destroy(true);
    ZUBLIB_Log(LOG_ERR, "OwedOffline(107.r862): Cannot schedule the offline of resource %s at cluster %s: %d",
               o.debt.resource.c_str(), o.debt.source.c_str(), static_cast<int>(ERR_LOCK));
    return;
  }
  o.healing = true;
}

}  // namespace

void ZUBENG_OweOffline(const char* resource, const char* source, const char* destination) {
  if (!resource || !*resource || !source || !*source || !destination) return;
  bool changed = false;
  try {
    std::lock_guard<std::mutex> lock(s_hMutex);
    const XDebt debt{resource, source, destination};
    bool found = false;
    for (XOwed& o : s_lstOwed)
      if (SameKey(o.debt, debt)) {
        // A heal under way sees the new generation when it ends. The same
        // debt again (a start that read the group once more) is what the
        // directory holds already: writing it anew would only age the
        // start's reads.
        if (!SameDebt(o.debt, debt)) o.stored = false;
        changed = changed || !o.stored;
        o.debt = debt;
        o.generation = ++s_uGeneration;
        found = true;
      }
    if (!found) s_lstOwed.push_back({debt, ++s_uGeneration, false, false});
    changed = changed || !found;
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "OwedOffline(80.r862):");
    return;
  }
  ZUBLIB_Log(LOG_NOTICE,
             "OwedOffline(84.r862): Resource %s is online at cluster %s while cluster %s could not be reached: "
             "its offline there is owed",
             resource, destination, source);
  if (changed) Sync();
}

void ZUBENG_ForgiveOffline(const char* resource, const char* source, const char* destination) {
  if (!resource || !source || !destination) return;
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    const XDebt debt{resource, source, destination};
    for (auto it = s_lstOwed.begin(); it != s_lstOwed.end(); ++it) {
      if (!SameDebt(it->debt, debt) || it->healing) continue;
      if (it->stored) s_vRemoved.push_back(it->debt);
      s_lstOwed.erase(it);
      removed = true;
      break;
    }
  }
  if (!removed) return;
  ZUBLIB_Log(LOG_NOTICE,
             "OwedOffline(86.r862): Resource %s did not start at cluster %s: cluster %s owes no offline of it",
             resource, destination, source);
  Sync();
}

bool ZUBENG_OwesOffline(const char* resource, const char* source) {
  if (!resource || !source) return false;
  std::lock_guard<std::mutex> lock(s_hMutex);
  for (const XOwed& o : s_lstOwed)
    if (Same(o.debt.resource, resource) && Same(o.debt.source, source)) return true;
  return false;
}

void ZUBENG_PeerReportsPrimary(const char* peer, const std::vector<std::string>& resources) {
  if (!peer || resources.empty()) return;
  if (Stale()) Sync();
  if (!g_bMaster.load()) return;
  std::lock_guard<std::mutex> lock(s_hMutex);
  // Any peer that runs the resource wakes the debt: the source, or a
  // cluster it moved on to while this one was cut off (then this cluster's
  // own copy may be the one to go).
  for (XOwed& o : s_lstOwed) {
    if (o.healing) continue;
    bool named = false;
    for (const std::string& r : resources) named = named || Same(o.debt.resource, r);
    if (!named) continue;
    if (!Same(o.debt.source, peer))
      ZUBLIB_Log(LOG_NOTICE,
                 "OwedOffline(102.r862): Cluster %s reports resource %s primary, whose offline cluster %s owes: "
                 "deciding whether this cluster's copy stays",
                 peer, o.debt.resource.c_str(), o.debt.source.c_str());
    Schedule(o);
  }
}

void ZubMig::HealEnded(const char* resource, const char* source, unsigned generation, EHealEnd end) {
  bool removed = false;
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    for (auto it = s_lstOwed.begin(); it != s_lstOwed.end(); ++it) {
      if (!Same(it->debt.resource, resource) || !Same(it->debt.source, source)) continue;
      it->healing = false;
      if (end == HEAL_RETRY || it->generation != generation) return;
      if (it->stored) s_vRemoved.push_back(it->debt);
      s_lstOwed.erase(it);
      removed = true;
      break;
    }
  }
  if (removed) Sync();
}

bool ZUBENG_HoldsOwedOffline(const char* resource) {
  if (!resource) return false;
  std::lock_guard<std::mutex> lock(s_hMutex);
  for (const XOwed& o : s_lstOwed)
    if (Same(o.debt.resource, resource)) return true;
  return false;
}

void ZUBENG_LoadOwedOfflines() {
  const std::vector<XDebt> pending = ZubMig::ReadPendingRecord();
  if (!pending.empty()) {
    std::lock_guard<std::mutex> lock(s_hMutex);
    for (const XDebt& d : pending) {
      if (d.paid) {
        bool known = false;
        for (const XDebt& r : s_vRemoved) known = known || SameDebt(r, d);
        if (!known) s_vRemoved.push_back({d.resource, d.source, d.destination});
        continue;
      }
      ZUBLIB_Log(LOG_NOTICE,
                 "OwedOffline(140.r862): The offline of resource %s owed by cluster %s (online at cluster %s) was "
                 "not yet in the cluster's directory: keeping it",
                 d.resource.c_str(), d.source.c_str(), d.destination.c_str());
      bool held = false;
      for (const XOwed& o : s_lstOwed) held = held || SameKey(o.debt, d);
      if (!held) s_lstOwed.push_back({d, ++s_uGeneration, false, false});
    }
    s_bRecorded = true;
  }
  // The directory's list too: peers read this cluster's debts from memory,
  // to settle debts that cross, from the start and not only after the first
  // report.
  Sync();
}

std::vector<std::string> ZubMig::OwedOfflines() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  std::vector<std::string> out;
  for (const XOwed& o : s_lstOwed)
    out.push_back(o.debt.resource + " " + o.debt.source + " " + o.debt.destination + (o.healing ? " (asked)" : ""));
  return out;
}

void ZubMig::ForgetOwedOfflines() {
  {
    std::lock_guard<std::mutex> store(s_hStoreMutex);
    std::vector<XDebt> stored;
    if (ZubMig::ReadStoredDebts(&stored))
      for (const XDebt& d : stored) ZubMig::RemoveStoredDebt(d);
    ZubMig::WritePendingRecord({});
  }
  DropOwedOfflinesInMemory();
}

void ZubMig::DropOwedOfflinesInMemory() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_lstOwed.clear();
  s_vRemoved.clear();
  s_bLoaded = false;
  s_bRecorded = false;
}

struct ZubMig::XOwedMemory {
  std::list<XOwed> owed;
  std::vector<XDebt> removed;
  unsigned generation = 0;
  bool loaded = false, recorded = false;
  int64_t loadedAt = 0;
};

std::shared_ptr<ZubMig::XOwedMemory> ZubMig::TakeOwedMemory() {
  auto memory = std::make_shared<XOwedMemory>();
  std::lock_guard<std::mutex> lock(s_hMutex);
  memory->owed.swap(s_lstOwed);
  memory->removed.swap(s_vRemoved);
  memory->generation = s_uGeneration;
  memory->loaded = s_bLoaded;
  memory->recorded = s_bRecorded;
  memory->loadedAt = s_tLoaded;
  s_bLoaded = s_bRecorded = false;
  return memory;
}

void ZubMig::PutOwedMemory(const std::shared_ptr<XOwedMemory>& memory) {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_lstOwed = memory->owed;
  s_vRemoved = memory->removed;
  s_uGeneration = memory->generation;
  s_bLoaded = memory->loaded;
  s_bRecorded = memory->recorded;
  s_tLoaded = memory->loadedAt;
}
