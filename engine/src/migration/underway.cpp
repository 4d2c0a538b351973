// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The cluster's list of migrations under way, and the daemon's part in it.
#include "underway.h"

#include <stdlib.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <new>

#include "clusterlist.h"
#include "migratework.h"
#include "vek/veksdk.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"
#include "zubeng/workqueue.h"

namespace {

using ZubMig::XUnderWay;

std::vector<std::string> Fields(const XUnderWay& m) {
  return {m.resource, m.source, m.destination, std::to_string(m.node)};
}

// The cluster's list in its directory object; this node from the services.
class CDirectoryStore : public ZubMig::IUnderWayStore {
 public:
  bool Read(std::vector<XUnderWay>* list) override {
    std::vector<std::vector<std::string>> items;
    if (!ZubMig::ReadClusterList(ZubMig::kUnderWayAttribute, 4, &items)) return false;
    list->clear();
    for (const auto& f : items) {
      char* end = nullptr;
      const long node = strtol(f[3].c_str(), &end, 10);
      if (*end || node < 0 || node >= VEK_MAX_NODES) continue;
      list->push_back({f[0], f[1], f[2], static_cast<int>(node)});
    }
    return true;
  }
  bool Add(const XUnderWay& m) override { return ZubMig::ChangeClusterList(ZubMig::kUnderWayAttribute, Fields(m), true); }
  bool Remove(const XUnderWay& m) override {
    return ZubMig::ChangeClusterList(ZubMig::kUnderWayAttribute, Fields(m), false);
  }
  bool Node(int* node, uint32_t* members) override {
    uint32_t number = 0;
    if (!g_hVekLib || VEK_NodeNumber(g_hVekLib, &number) != VEK_OK || number >= VEK_MAX_NODES) return false;
    if (VEK_Query_Epoch(g_hVekLib, nullptr, members) != VEK_OK) return false;
    *node = static_cast<int>(number);
    return true;
  }
};

CDirectoryStore s_cxDirectory;
std::atomic<ZubMig::IUnderWayStore*> s_pStore{&s_cxDirectory};

// The daemon's own entries (those its work items run or resume now); the
// mutex guards the list alone and is never held across the directory.
std::mutex s_hMutex;
std::vector<XUnderWay> s_vHeld;
// Those of its entries the directory did not take: the daemon keeps them
// itself until the directory takes them or they end, and finishes them as
// it finishes the listed ones (guarded by s_hMutex too).
std::vector<XUnderWay> s_vUnstored;
// One change of the cluster's list by this daemon at a time, so that an
// entry one work item takes out is not one another just put in. Held across
// the directory: never taken on the status timer's thread.
std::mutex s_hListMutex;
// A resume item is queued or runs: the timer queues no second one.
std::atomic<bool> s_bResumeQueued{false};

bool Same(const XUnderWay& a, const XUnderWay& b) {
  return a.node == b.node && zub::SameName(a.resource.c_str(), b.resource.c_str()) &&
         zub::SameName(a.source.c_str(), b.source.c_str()) &&
         zub::SameName(a.destination.c_str(), b.destination.c_str());
}

bool Contains(const std::vector<XUnderWay>& list, const XUnderWay& m) {
  for (const XUnderWay& h : list)
    if (Same(h, m)) return true;
  return false;
}

bool Held(const XUnderWay& m) { return Contains(s_vHeld, m); }

// Takes `m` out of `list`; false when it was not there.
bool Drop(std::vector<XUnderWay>* list, const XUnderWay& m) {
  for (auto it = list->begin(); it != list->end(); ++it)
    if (Same(*it, m)) {
      list->erase(it);
      return true;
    }
  return false;
}

// What the directory did not take goes in now, where it takes it; what it
// holds already (a write whose answer was lost) leaves the memory too.
// Under s_hListMutex.
void StoreUnstored(ZubMig::IUnderWayStore* store, const std::vector<XUnderWay>& listed) {
  std::vector<XUnderWay> unstored;
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    unstored = s_vUnstored;
  }
  for (const XUnderWay& m : unstored) {
    if (!Contains(listed, m) && !store->Add(m)) continue;
    std::lock_guard<std::mutex> lock(s_hMutex);
    Drop(&s_vUnstored, m);
  }
}

// Queues the rest of `m` (CMigrateWork::Resumed).
bool Schedule(const XUnderWay& m) {
  CMigrateWork* work = nullptr;
  try {
    work = CMigrateWork::Resumed(m);
  } catch (std::bad_alloc&) {
    return false;
  }
  if (g_cxWorkQueue.AddWork(work)) return true;
  work->Destroy(true);
  return false;
}

}  // namespace

ZubMig::IUnderWayStore::~IUnderWayStore() = default;

ZubMig::IUnderWayStore& ZubMig::DirectoryUnderWayStore() { return s_cxDirectory; }

void ZubMig::SetUnderWayStore(IUnderWayStore* store) { s_pStore.store(store ? store : &s_cxDirectory); }

bool ZubMig::BeginUnderWay(XUnderWay* m) {
  IUnderWayStore* store = s_pStore.load();
  uint32_t members = 0;
  // A process outside the cluster (no services handle) has no node to name.
  if (!store->Node(&m->node, &members)) return false;
  std::lock_guard<std::mutex> list(s_hListMutex);
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    s_vHeld.push_back(*m);
  }
  const bool stored = store->Add(*m);
  if (!stored) {
    {
      std::lock_guard<std::mutex> lock(s_hMutex);
      if (!Contains(s_vUnstored, *m)) s_vUnstored.push_back(*m);
    }
    ZUBLIB_Log(LOG_ERR,
               "MigrateWork(210.r862): Cannot record the migration of resource %s from cluster %s to cluster %s in "
               "the directory object of this cluster: should this daemon end before it does, nothing finishes it",
               m->resource.c_str(), m->source.c_str(), m->destination.c_str());
  }
  return stored;
}

void ZubMig::EndUnderWay(const XUnderWay& m, bool keep) {
  IUnderWayStore* store = s_pStore.load();
  std::lock_guard<std::mutex> list(s_hListMutex);
  bool unstored = false;
  {
    std::lock_guard<std::mutex> lock(s_hMutex);
    Drop(&s_vHeld, m);
    // Another work item of this daemon may still run the same migration.
    if (keep || Held(m)) return;
    unstored = Drop(&s_vUnstored, m);
  }
  // Left there, the entry is looked at again and dropped once the resource
  // is seen running. One the directory never took is tried all the same
  // (its answer may have been lost), and its failure is no news.
  if (!store->Remove(m) && !unstored)
    ZUBLIB_Log(LOG_ERR, "MigrateWork(212.r862): Cannot remove the ended migration of resource %s from the directory "
               "object of this cluster", m.resource.c_str());
}

bool ZubMig::LeftToThisDaemon(const XUnderWay& m, int node, uint32_t members, bool master) {
  if (m.node == node) return true;
  const bool member = m.node >= 0 && m.node < 32 && (members & (1u << m.node));
  return master && !member;
}

void ZubMig::ForgetUnderWayInMemory() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_vHeld.clear();
  s_vUnstored.clear();
}

std::vector<XUnderWay> ZubMig::UnstoredUnderWay() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  return s_vUnstored;
}

void ZubMig::SetUnstoredUnderWay(const std::vector<XUnderWay>& list) {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_vUnstored = list;
}

void ZUBENG_ResumeMigrations() {
  if (!g_bMember.load()) return;
  ZubMig::IUnderWayStore* store = s_pStore.load();
  try {
    int node = -1;
    uint32_t members = 0;
    std::vector<XUnderWay> list;
    if (!store->Node(&node, &members)) return;
    std::lock_guard<std::mutex> changes(s_hListMutex);
    // This daemon's own entries that the directory did not take are finished
    // even while it cannot be read.
    std::vector<XUnderWay> own;
    {
      std::lock_guard<std::mutex> lock(s_hMutex);
      own = s_vUnstored;
    }
    if (store->Read(&list)) StoreUnstored(store, list);
    else list.clear();
    for (const XUnderWay& m : own)
      if (!Contains(list, m)) list.push_back(m);
    const bool master = g_bMaster.load() != 0;
    std::lock_guard<std::mutex> lock(s_hMutex);
    for (const XUnderWay& m : list) {
      if (Held(m)) continue;
      if (!ZubMig::LeftToThisDaemon(m, node, members, master)) continue;
      ZUBLIB_Log(LOG_WARNING,
                 "MigrateWork(214.r862): The migration of resource %s from cluster %s to cluster %s ended with the "
                 "daemon that ran it (node %d%s): finishing it from where the resource runs now",
                 m.resource.c_str(), m.source.c_str(), m.destination.c_str(), m.node,
                 m.node == node ? ", this node" : ", no longer a member");
      s_vHeld.push_back(m);
      if (!Schedule(m)) {
        s_vHeld.pop_back();
        ZUBLIB_Log(LOG_ERR, "MigrateWork(215.r862): Cannot schedule the rest of the migration of resource %s",
                   m.resource.c_str());
      }
    }
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "MigrateWork(216.r862):");
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "MigrateWork(216.r862): Caught an exception");
  }
}

namespace {

// The look at the cluster's list, off the status timer's thread: the
// directory may be slow or stopped.
class CResumeWork : public CWork {
 public:
  CResumeWork() : CWork(50) {}
  ~CResumeWork() override { s_bResumeQueued.store(false); }
  const char* Name() const override { return "CResumeWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    ZUBENG_ResumeMigrations();
    return ERR_SUCCESS;
  }
};

}  // namespace

void ZUBENG_ScheduleResumeMigrations() {
  if (!g_bMember.load() || s_bResumeQueued.exchange(true)) return;
  CWork* work = nullptr;
  try {
    work = new CResumeWork;
  } catch (...) {
    s_bResumeQueued.store(false);
    return;
  }
  // A refused item clears the mark as it goes.
  if (!g_cxWorkQueue.AddWork(work)) work->Destroy(true);
}
