// Resources: a resource's online and offline through the cluster services, and resource queries.
// The watch list: online and offline work items wait here until the
// cluster services report their resource in the wanted state. Every
// resource event that shows a watched resource elsewhere queues one attempt
// to push it there (CStateChangeWork), up to the entry's tries.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "event.h"
#include "vek/veksdk.h"
#include "zub/zubrecords.h"

class CResourceWatch {
 public:
  CResourceWatch();
  ~CResourceWatch();
  CResourceWatch(const CResourceWatch&) = delete;
  CResourceWatch& operator=(const CResourceWatch&) = delete;

  // Accepts watches (again); true.
  bool Init();
  // Releases every waiter, empties the list and refuses new watches until
  // the next Init; true.
  bool Deinit();

  // Watches `resource` until it reaches `wantedState`, signalling `event`
  // then (or when the tries are used up). An entry already present for the
  // resource is released and replaced. 0; 1000 after Deinit; 1013; 1007.
  uint32_t AddWatch(const char* resource, const char* node, uint32_t revision, int wantedState,
                    int tries, CEvent* event);
  // Releases and removes the resource's entry: any entry of that name, or
  // with `event` only the entry that signals it (a waiter removes its own
  // entry, never one that replaced it). 0; 1000 when there is none; 1013.
  uint32_t RemoveWatch(const char* resource, const CEvent* event = nullptr);

  // A resource event of the cluster services (or a record a work item hands
  // in as one).
  void ResourceEventHandler(const VEK_RESOURCE* record);
  // This node left its cluster: every waiter is released.
  void NodeLeaveHandler();

  // A request for the resource (an online or an offline) was accepted: a
  // push queued for an earlier one no longer pushes. Returns the new mark.
  unsigned Asked(const char* resource);
  // The mark of the last request for the resource (0 before any).
  unsigned LastAsked(const char* resource);
  // Whether the request with mark `asked` still waits on the resource's
  // entry (its work item has not ended).
  bool Watching(const char* resource, unsigned asked);

  // Tests that play several clusters in one process: this node's watch
  // list and marks traded whole with `other`'s.
  void Swap(CResourceWatch& other);

 private:
  struct XWATCH {
    char szResource[ZUB_NAME_SIZE];
    char szNode[ZUB_NAME_SIZE];
    uint32_t dwRevision;
    int32_t nWantedState;
    int32_t nTries;  // left
    CEvent* pEvent;
    unsigned uAsked;  // the request it waits for (Asked)
  };

  void ReleaseAll();  // mutex held

  pthread_mutex_t m_hMutex;
  std::list<XWATCH> m_lWatches;
  std::map<std::string, unsigned> m_mAsked;  // by lower-case name
  unsigned m_uAsked = 0;
  bool m_bClosed = false;
};

// The engine's watch list.
extern CResourceWatch g_cxResourceWatch;
