// Resources: a resource's online and offline through the cluster services, and resource queries.
// What one online or offline of a resource holds while it runs, and the
// steps the two take alike.
#pragma once

#include <cstdint>
#include <functional>

#include "event.h"
#include "zub/zubrecords.h"
#include "zubeng/perlengine.h"

namespace ZubRes {

// The tries of a run's watch: events that show the resource elsewhere.
constexpr int kWatchTries = 25;

// The parameters and the information (with the scripts) the run reads, the
// engine that runs the scripts, and the event the resource watch releases.
struct XControlRun {
  _XZUBNVPAIR* params = nullptr;
  _XZUBRESOURCE* info = nullptr;
  CPerlEngine engine;
  CEvent event;
};

// Runs `body` on a fresh run for the resource; an exception ends it with its
// error (a standard one logged at `thrownAt`). Whatever ended it, the watch
// entry for the run's event goes, the resource's busy flag is cleared, a
// failure is traced at `checkAt`, and the run's records are released.
uint32_t RunControl(const char* resource, const char* thrownAt, const char* checkAt,
                    const std::function<uint32_t(XControlRun&)>& body);

// Reads the resource's information into run.info and runs its load (`load`)
// or unload scripts, if it has any, with run.params: 0, or the first failure.
uint32_t RunScripts(const char* resource, bool load, XControlRun& run);

}  // namespace ZubRes
