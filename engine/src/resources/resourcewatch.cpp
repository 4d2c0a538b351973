// Resources: a resource's online and offline through the cluster services, and resource queries.
// The watch list: watches added and removed, and the cluster services' events matched to them.
#include "resourcewatch.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include <exception>
#include <new>
#include <utility>

#include "cluster/resourcewatchhooks.h"
#include "cluster/takeover.h"
#include "resourceops.h"
#include "statechangework.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/workqueue.h"

CResourceWatch g_cxResourceWatch;

namespace {
// Cluster registration hands the services' events to the watch through these.
void NodeLeft() { g_cxResourceWatch.NodeLeaveHandler(); }
void ResourceChanged(const VEK_RESOURCE* record) { g_cxResourceWatch.ResourceEventHandler(record); }
[[maybe_unused]] const bool s_bHooks = (ZubEng::SetResourceWatchHooks(&NodeLeft, &ResourceChanged), true);

// Holds the watch mutex for one scope; false when it could not be taken.
class CWatchLock {
 public:
  explicit CWatchLock(pthread_mutex_t* mutex) : m_pMutex(pthread_mutex_lock(mutex) == 0 ? mutex : nullptr) {}
  ~CWatchLock() {
    if (m_pMutex) pthread_mutex_unlock(m_pMutex);
  }
  CWatchLock(const CWatchLock&) = delete;
  CWatchLock& operator=(const CWatchLock&) = delete;
  explicit operator bool() const { return m_pMutex != nullptr; }

 private:
  pthread_mutex_t* m_pMutex;
};

// The record's name as a string of at most 128 characters.
bool SameResource(const char* watched, const char* name) {
  size_t n = strnlen(name, ZUB_NAME_SIZE - 1);
  return strlen(watched) == n && strncasecmp(watched, name, n) == 0;
}

std::string Key(const char* resource) {
  std::string key(resource, strnlen(resource, ZUB_NAME_SIZE - 1));
  for (char& c : key) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}
}  // namespace

CResourceWatch::CResourceWatch() { pthread_mutex_init(&m_hMutex, nullptr); }

CResourceWatch::~CResourceWatch() { pthread_mutex_destroy(&m_hMutex); }

bool CResourceWatch::Init() {
  CWatchLock lock(&m_hMutex);
  m_bClosed = false;
  return true;
}

bool CResourceWatch::Deinit() {
  CWatchLock lock(&m_hMutex);
  if (lock) {
    // A work item still on its way to a watch must not wait past shutdown.
    m_bClosed = true;
    ReleaseAll();
  }
  return true;
}

void CResourceWatch::Swap(CResourceWatch& other) {
  if (&other == this) return;
  CWatchLock lock(&m_hMutex);
  CWatchLock otherLock(&other.m_hMutex);
  m_lWatches.swap(other.m_lWatches);
  m_mAsked.swap(other.m_mAsked);
  std::swap(m_uAsked, other.m_uAsked);
  std::swap(m_bClosed, other.m_bClosed);
}

void CResourceWatch::ReleaseAll() {
  for (XWATCH& w : m_lWatches)
    if (w.pEvent) w.pEvent->Signal();
  m_lWatches.clear();
}

uint32_t CResourceWatch::AddWatch(const char* resource, const char* node, uint32_t revision,
                                  int wantedState, int tries, CEvent* event) {
  uint32_t eErr = ERR_SUCCESS;
  if (!resource) {
    eErr = ERR_INVALID_PARAMETER;
  } else {
    CWatchLock lock(&m_hMutex);
    if (!lock) {
      eErr = ERR_LOCK;
    } else if (m_bClosed) {
      eErr = ERR_UNKNOWN;
    } else {
      try {
        for (auto it = m_lWatches.begin(); it != m_lWatches.end(); ++it) {
          if (!SameResource(it->szResource, resource)) continue;
          ZUBLIB_Log(LOG_INFO,
                     "ResourceWatch(130.r862): Resource %s already on watch list.\n\tState on list: %d, "
                     "Tries: %d, Event: %p\n\tState being added: %d\n",
                     it->szResource, it->nWantedState, it->nTries, static_cast<void*>(it->pEvent),
                     wantedState);
          if (it->pEvent) it->pEvent->Signal();
          m_lWatches.erase(it);
          break;
        }
        XWATCH w;
        ZubRes::CopyName(w.szResource, resource);
        ZubRes::CopyName(w.szNode, node);
        w.dwRevision = revision;
        w.nWantedState = wantedState;
        w.nTries = tries;
        w.pEvent = event;
        auto asked = m_mAsked.find(Key(resource));
        w.uAsked = asked == m_mAsked.end() ? 0 : asked->second;
        m_lWatches.push_back(w);
      } catch (std::exception& e) {
        eErr = ZUBENG_TranslateStdException(e, "ResourceWatch(165.r862):");
      }
    }
  }
  ZUB_CHECK("ResourceWatch(175.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

uint32_t CResourceWatch::RemoveWatch(const char* resource, const CEvent* event) {
  uint32_t eErr = ERR_UNKNOWN;
  if (!resource) return ERR_INVALID_PARAMETER;
  {
    CWatchLock lock(&m_hMutex);
    if (!lock) return ERR_LOCK;
    for (auto it = m_lWatches.begin(); it != m_lWatches.end(); ++it) {
      if (!SameResource(it->szResource, resource) || (event && it->pEvent != event)) continue;
      if (it->pEvent) it->pEvent->Signal();
      m_lWatches.erase(it);
      eErr = ERR_SUCCESS;
      break;
    }
  }
  // A waiter clearing up its own entry finds it gone whenever the watch
  // released it: that is no failure to trace.
  if (!event) ZUB_CHECK("ResourceWatch(218.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

void CResourceWatch::ResourceEventHandler(const VEK_RESOURCE* record) {
  if (!record) return;
  // A copy its online left loading keeps what its start owes the group only
  // if it comes up. Offline after a lost node it may yet: the services
  // start it again on a node that stays.
  if (ZubRes::LoadEnded(record->state)) {
    char name[ZUB_NAME_SIZE] = {};
    memcpy(name, record->name, strnlen(record->name, std::min(sizeof record->name, sizeof name - 1)));
    if (!ZubEng::MayRestartHere(name, record->state)) ZUBENG_StartSettled(name, record->state == VEK_STATE_RUNNING);
  }
  CWatchLock lock(&m_hMutex);
  if (!lock) return;
  for (auto it = m_lWatches.begin(); it != m_lWatches.end(); ++it) {
    if (!SameResource(it->szResource, record->name)) continue;
    if (record->state != it->nWantedState) {
      // The queue's mutex is taken inside the watch's: the queue never
      // calls back into the watch.
      try {
        CWork* work = new CStateChangeWork(it->szResource, it->szNode, it->dwRevision, it->nWantedState, it->uAsked);
        if (!g_cxWorkQueue.AddWork(work)) work->Destroy(true);
      } catch (std::exception& e) {
        ZUBENG_TranslateStdException(e, "ResourceWatch(267.r862):");
      }
      if (--it->nTries > 0) return;
    }
    if (it->pEvent) it->pEvent->Signal();
    m_lWatches.erase(it);
    return;
  }
}

unsigned CResourceWatch::Asked(const char* resource) {
  if (!resource) return 0;
  CWatchLock lock(&m_hMutex);
  if (!lock) return 0;
  try {
    return m_mAsked[Key(resource)] = ++m_uAsked;
  } catch (std::exception&) {
    return 0;
  }
}

unsigned CResourceWatch::LastAsked(const char* resource) {
  if (!resource) return 0;
  CWatchLock lock(&m_hMutex);
  if (!lock) return 0;
  try {
    auto it = m_mAsked.find(Key(resource));
    return it == m_mAsked.end() ? 0 : it->second;
  } catch (std::exception&) {
    return 0;
  }
}

bool CResourceWatch::Watching(const char* resource, unsigned asked) {
  if (!resource) return false;
  CWatchLock lock(&m_hMutex);
  if (!lock) return false;
  for (const XWATCH& w : m_lWatches)
    if (strcasecmp(w.szResource, resource) == 0) return w.uAsked == asked;
  return false;
}

void CResourceWatch::NodeLeaveHandler() {
  CWatchLock lock(&m_hMutex);
  if (lock) ReleaseAll();
}
