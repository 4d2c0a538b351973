// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// One resource's migration: offline at the source, online at the
// destination, then the source's clean-up. Every read of where the resource
// runs and every step on a cluster goes through ZubMig::Ops()
// (clusterops.h), so a test can run it against a fake group.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clusterops.h"
#include "underway.h"
#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CStatusClock;
namespace ZubMig {
class CLivePlace;
}

class CMigrateWork : public CWork {
 public:
  // Holds a copy of the resolved request. `unreachableSource`: the source
  // that resolving cleared because it could not be reached; once the
  // resource runs at the destination that cluster owes its offline.
  explicit CMigrateWork(const _XZUBMIGRATEDATA* request, const char* unreachableSource = "");
  ~CMigrateWork() override;
  // The rest of a migration that the daemon running it did not finish
  // (underway.h): nothing more where the resource runs now; where it runs
  // at no cluster that answers, online at the destination once it answers
  // (should that fail, the fallback to the source; a source that does not
  // answer owes its offline).
  static CMigrateWork* Resumed(const ZubMig::XUnderWay& migration);

  const char* Name() const override { return "CMigrateWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  // Waits until nothing is under way for the resource at `cluster`,
  // polling every 10 seconds, reading its place live. Once settled, an
  // offline (mustBeSecondary 1) must have left it offline there and an
  // online (mustBeSecondary 0) running, else 1000. 1029 at the first poll
  // at or after `timeout` seconds (0: the default of 300); 1000 when the
  // work is cancelled meanwhile.
  uint32_t BusyWait(unsigned timeout, int mustBeSecondary, const char* cluster);

  const _XZUBMIGRATEDATA& Request() const { return m_xData; }

  // The clock of the waits (null: the system's). Tests only, while no
  // migration runs.
  static void SetClock(CStatusClock* clock);
  // The clock in use (also of the online check's waits).
  static CStatusClock* Clock();

 protected:
  // The offline at the source (or at `cluster`) and the wait for it.
  uint32_t Offline(const char* cluster = nullptr);
  // Asks the source (or `cluster`) to clean up; the outcome is not looked at.
  void Cleanup(const char* cluster = nullptr);
  // The resource's place at `cluster`, read live; PLACE_UNREADABLE when it
  // cannot be asked.
  ZubMig::EPlace PlaceAt(const char* cluster);
  bool Local(const char* cluster) const;
  // Reads where the resource runs in the group into `live`, waiting (as
  // BusyWait does, up to the offline's time-out) while any cluster that can
  // be asked shows it changing. 0, 1029 when it never settled, 1000 when
  // the work is cancelled.
  uint32_t Settled(ZubMig::CLivePlace* live);
  // Sleeps `seconds` of the clock; false when the work was cancelled.
  bool Pause(unsigned seconds);

 private:
  uint32_t Migrate();
  uint32_t Resume();
  // Decides the source from what runs: 0 to go on, `done` set when there is
  // nothing to do; else the refusal's code.
  uint32_t Decide(const ZubMig::CLivePlace& live, bool* done);
  // The online at `cluster` and the wait for it.
  uint32_t Online(const char* cluster, const char* node);
  // Just before the online: true when a cluster other than the destination
  // runs the resource (never a second copy); the destination's own copy
  // sets `there`.
  bool RunningElsewhere(const ZubMig::CLivePlace& live, bool* there);
  // After a failed online at the destination: back online at the source,
  // unless the destination may still run it.
  void FallBack();
  // The online back at the source itself; one that fails keeps the entry.
  void OnlineBackAtSource();
  // Null once the destination has shown the resource neither running nor
  // changing twice, a takeover's pause apart; else why it may still run
  // there ("running", "changing", "unreadable") or "out of time" when the
  // online's time-out leaves no room for the second look.
  const char* DestinationQuiet();
  bool CheckState(ZubMig::EPlace place, int mustBeSecondary, bool peer, uint32_t* result);
  // A resumed migration whose resource runs at the destination: the
  // source's clean-up, when the source answered in `live`.
  void ResumedCleanup(const ZubMig::CLivePlace& live);
  // Read live at the end: true when the group shows where the resource runs
  // (running at a cluster that answered, or nowhere with every cluster
  // answering) and nothing is changing; else logged, and the entry stays.
  bool PlaceKnown();
  // A migration without an offline step: every cluster that could not be
  // asked owes the offline once the destination may run the resource.
  void OweNotAsked();

  _XZUBMIGRATEDATA m_xData;
  char m_szUnreachable[ZUB_NAME_SIZE];
  std::vector<std::string> m_vNotAsked;  // clusters not asked when it decided
  // Its entry in the cluster's list of migrations under way, once it has one.
  ZubMig::XUnderWay m_xUnderWay;
  bool m_bUnderWay = false;
  bool m_bResume = false;
  bool m_bKeep = false;  // the entry stays: the next look decides
  // The last online was refused by the cluster asked (its check or a change
  // under way there): it started nothing, so nothing is owed to it.
  bool m_bRefused = false;
};
