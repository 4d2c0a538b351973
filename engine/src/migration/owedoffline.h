// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The engine's list of owed offlines (see zubeng/migration.h), for the
// offline's own work item and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ZubMig {

// How the attempt at one owed offline ended.
enum EHealEnd {
  HEAL_DONE,      // offline and clean-up asked for: the debt is paid
  HEAL_OBSOLETE,  // the destination no longer runs it: nothing is owed
  HEAL_RETRY,     // not now: tried again at the source's next report
};

// The attempt for (resource, source) ended.
void HealEnded(const char* resource, const char* source, EHealEnd end);

// Where the record of owed offlines lies (under the installation root).
constexpr const char* kOwedRecordFile = "/var/opt/tarvex/zub/owedofflines";

// Tests: the owed offlines as "resource source destination", followed by
// " (asked)" while its work item is queued or runs; and clearing
// the list (with its record).
std::vector<std::string> OwedOfflines();
void ForgetOwedOfflines();

}  // namespace ZubMig
