// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// What an owed offline does, decided from where the resource runs, read
// live from every cluster of the group just before acting.
#pragma once

#include <string>
#include <vector>

namespace ZubMig {

// One cluster as read for the decision.
struct XHealPlace {
  std::string cluster;
  bool asked = false;      // it answered
  bool running = false;    // primary there
  bool busy = false;       // busy or changing there: counts as running
  bool holdsDebt = false;  // it holds an owed offline of the resource itself
};

enum EHealStep {
  HEAL_STEP_OFFLINE,   // take the source's copy offline
  HEAL_STEP_OBSOLETE,  // nothing is owed any more
  HEAL_STEP_WAIT,      // decide again later
  HEAL_STEP_YIELD,     // take the holder's own copy offline
  HEAL_STEP_YIELD_KEEP,  // take the holder's own copy offline; the debt stays
};

// The step for the debt `source` owes, held by cluster `holder`, over the
// places read (the source among them); `why` says why, for the log.
// - The source's copy goes only while another cluster runs the resource
//   and is idle, and no cluster is busy with it.
// - The debt is obsolete only when the source's copy is the only one (every
//   cluster answered), or the source no longer runs it.
// - Debts that cross (the source holds a debt of the same resource itself):
//   only the holder whose name sorts first pays; the other waits, and finds
//   its debt obsolete once its own copy is gone. Both read before acting, so
//   one copy always stays.
// - The source no longer runs it but the holder does, beside an idle copy at
//   a cluster that answered (it moved on while the holder was cut off): the
//   holder yields its own copy. Where that cluster holds a debt of the
//   resource too, only the later in name order yields, as with crossed
//   debts, so two holders never both stop theirs.
// - The source cannot be asked: the debt waits, but where the holder runs it
//   beside an idle copy at a cluster that answered and holds a debt of it
//   and sorts after the holder (so waits for it), the holder stops its own
//   copy and keeps the debt.
EHealStep DecideHeal(const std::string& source, const std::string& holder, const std::vector<XHealPlace>& places,
                     std::string* why);

}  // namespace ZubMig
