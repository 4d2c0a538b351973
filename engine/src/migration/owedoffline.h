// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The engine's list of owed offlines (see zubeng/migration.h), for the
// offline's own work item and for tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "owedstore.h"

namespace ZubMig {

// How the attempt at one owed offline ended.
enum EHealEnd {
  HEAL_DONE,      // offline and clean-up asked for: the debt is paid
  HEAL_OBSOLETE,  // the source's copy is the only one, or gone: nothing is owed
  HEAL_RETRY,     // not now: tried again at the source's next report
};

// The attempt for (resource, source) that started at `generation` ended. A
// debt updated since then stays owed, whatever the attempt found.
void HealEnded(const char* resource, const char* source, unsigned generation, EHealEnd end);

// Tests: the owed offlines as "resource source destination", followed by
// " (asked)" while its work item is queued or runs; clearing the list (with
// the directory's and the local record); and dropping what this node holds
// in memory, as a new master or a restarted daemon starts.
std::vector<std::string> OwedOfflines();
void ForgetOwedOfflines();
void DropOwedOfflinesInMemory();
// Tests that play several clusters in one process: this node's memory of
// the debts, moved out whole (none left) and put back as it was.
struct XOwedMemory;
std::shared_ptr<XOwedMemory> TakeOwedMemory();
void PutOwedMemory(const std::shared_ptr<XOwedMemory>& memory);

}  // namespace ZubMig
