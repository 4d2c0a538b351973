// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The one rule for starting a copy of a resource of the group, whichever
// door the online came through (an administrator's, a migration's, a
// fallback's, a resume's, a failover's; asked here or by a peer): the
// cluster has made its claim visible (the busy flag with the claim bit)
// before it reads the others; no cluster that answered runs the resource or
// changes it; and the clusters that answered, this one included, are more
// than half of the group (a group of two: one of them, as a lost peer could
// otherwise never be failed over). Every cluster that could not be asked is
// then owed an offline, so that a copy it kept goes at the heal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CStatusClock;

namespace ZubMig {

class CLivePlace;

enum EStartRule {
  START_GO,        // start it
  START_TAKEN,     // a cluster that answered runs it, or changes it for another reason
  START_MINORITY,  // the clusters that answered are not more than half of the group
  START_YIELD,     // a cluster before this one in name order claims it too: this one gives way
  START_WAIT,      // a cluster after this one claims it too: it gives way, wait for it
};

// Whether `answered` clusters (this one included) are enough in a group of
// `group`: more than half, or one of two.
bool Majority(size_t answered, size_t group);

// The rule, from a read of the group's other clusters (`live`) for a copy
// at `here` in a group of `groupSize` clusters (`here` included). `at`: the
// cluster that decided it (taken, yield, wait).
EStartRule JudgeStart(const char* resource, const char* here, size_t groupSize, const CLivePlace& live,
                      std::string* at);

// What a check that allowed a copy leaves for its start.
struct XStartPermit {
  std::string here;                  // where the copy starts
  int64_t readAt = 0;                // when the reads it decided on began (CMigrateWork::Clock seconds)
  std::vector<std::string> debtors;  // clusters not asked: owed the offline once the copy started
  std::vector<std::string> owed;     // the debts its start recorded (taken back if it did not start)
  std::vector<std::string> carried;  // of those, the debts of an earlier copy still loading here
  bool refused = false;              // a later reading refused the start: kept only for its debts
  bool settling = false;             // its online ended while the copy loaded: kept until the load ends
};

// The clock the check and its permits are timed on: CMigrateWork::Clock()
// unless a test set one of their own (null: that one again).
::CStatusClock* CheckClock();
void SetCheckClock(::CStatusClock* clock);
// CheckClock's time now, in whole seconds.
int64_t CheckSeconds();

// Whether `cluster`, which did not answer (`why`), may go unasked and be
// owed the offline: it answered it cannot read its services, the group
// holds it lost (Ops().HeldLost), or nothing takes a connection at its
// address (Ops().Reachable).
bool Lost(const char* cluster, const std::string& why);

// The whole check's bound: twice the ask bound, so that it ends well inside
// the time-out of the caller's request.
unsigned CheckBoundSeconds();

// Reads the group (ZubMig::Ops()) and applies the rule for a copy at
// `here`, whose claim is already visible; waits (within CheckBoundSeconds)
// while a later claim gives way or a cluster that the group does not hold
// lost has not answered, and reads again when its reads grew older than the
// ask bound before it decided. 0 with `permit` filled (the clusters not
// asked are owed once the copy has started: StartAccepted), 1004 (taken,
// minority, the group's clusters unknown) or 1030 (a claim that goes first,
// a silent cluster, out of time), each refusal logged.
uint32_t CheckStart(const char* resource, const char* here, XStartPermit* permit);

// Whether `resource` is enabled for the group (ZUBENG_IsZubEnabled); a
// failure to read it is logged as a refusal and returned.
uint32_t GroupEnabled(const char* resource, int* enabled);

// Keeps the permit of an online allowed here until its start ends
// (startpermit.cpp: ZUBENG_StartFresh, ZUBENG_StartAccepted,
// ZUBENG_StartEnded); it replaces any earlier one of the resource.
void KeepPermit(const char* resource, XStartPermit permit);

// An online whose start would come after its caller stopped waiting (the
// check clock past `asked` + `caller` s) starts nothing. With the check
// done (the resource's permit kept, if the group's rule applies), records
// the offlines that permit owes while within that bound: 0, the permit
// kept for the start. Else 1030 with a log line, the permit gone and the
// debts it recorded taken back: its check allowed it past the bound, or
// writing its debts took past it.
uint32_t StartWithinCaller(const char* resource, int64_t asked, unsigned caller);

// Tests that play several clusters in one process: this node's permits,
// moved out whole (none left) and put back as they were.
using XPermitMemory = std::vector<std::pair<std::string, XStartPermit>>;
XPermitMemory TakePermitMemory();
void PutPermitMemory(XPermitMemory memory);

}  // namespace ZubMig
