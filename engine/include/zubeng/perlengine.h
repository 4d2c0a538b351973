// The script engine as resource control calls it: one object per batch of
// a resource's load or unload scripts, on the caller's stack.
//
//   CPerlEngine engine;
//   uint32_t rc = engine.Init(resource->pLoadScripts, parameters);
//   if (rc == 0) rc = engine.Execute();
//   engine.Deinit();
//
// The embedded interpreter is not part of the library yet: until it is,
// this minimal form orders the scripts, logs each one where it would run and
// runs none.
#pragma once

#include <cstdint>
#include <vector>

#include "zub/zubrecords.h"

class CPerlEngine {
 public:
  // Adds the scripts of the list (following next) to the batch, ordered by
  // their order numbers, equal numbers in list order. 1006 for no list. The
  // records and the parameters stay the caller's.
  uint32_t Init(const _XZUBSCRIPTDATA* scripts, _XZUBNVPAIR* parameters);
  // Runs the batch in order and stops at the first failure: 0, or the
  // failure (1006 for an empty batch or a script without text).
  uint32_t Execute();
  // Empties the batch; 0.
  uint32_t Deinit();

 private:
  std::vector<const _XZUBSCRIPTDATA*> m_vScripts;
  _XZUBNVPAIR* m_pParameters = nullptr;
};
