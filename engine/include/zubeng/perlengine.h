// The script engine: runs a resource's load or unload scripts, one object
// per batch on the caller's stack.
//
//   CPerlEngine engine;
//   uint32_t rc = engine.Init(resource->pLoadScripts, parameters);
//   if (rc == 0) rc = engine.Execute();
//   engine.Deinit();
//
// Each script runs in a fresh embedded interpreter on the caller's thread,
// from a temporary copy with its %tokens% substituted, beside an XML file of
// the run's parameters; both files are gone when the run ends.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <list>

#include "zub/zubrecords.h"

// One element of a batch: the record (not owned) and its order.
struct CScript {
  const _XZUBSCRIPTDATA* script;
  uint16_t order;
};

class CPerlEngine {
 public:
  // Adds the scripts of the list (following next) to the batch, ordered by
  // their order numbers, equal numbers in list order. 1006 for no list. The
  // records and the parameters stay the caller's.
  uint32_t Init(const _XZUBSCRIPTDATA* scripts, _XZUBNVPAIR* parameters);
  // Runs the batch in order and stops at the first failure: 0, or the
  // failure (1006 for an empty batch, 1019 for a script that failed).
  uint32_t Execute();
  // Empties the batch; 0.
  uint32_t Deinit();

  // Serialises the runs whose flags ask for it, across every engine object.
  static pthread_mutex_t m_hMutex;

 private:
  uint32_t _Execute(const _XZUBSCRIPTDATA* script);

  std::list<CScript> m_lScripts;
  _XZUBNVPAIR* m_pParameters = nullptr;
  _XZUBNVPAIR* m_pLastParameter = nullptr;
};
