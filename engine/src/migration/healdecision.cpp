// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline's decision over the places read live.
#include "healdecision.h"

#include <strings.h>

#include "zub/zubnames.h"

namespace {

// The source's copy is gone: the debt is obsolete, unless the resource moved
// on elsewhere while the holder's own copy still runs.
ZubMig::EHealStep SourceGone(const std::string& source, const std::string& holder,
                             const std::vector<ZubMig::XHealPlace>& places, std::string* why) {
  *why = "it no longer runs at cluster " + source;
  const ZubMig::XHealPlace* own = nullptr;
  for (const ZubMig::XHealPlace& p : places)
    if (zub::SameName(p.cluster.c_str(), holder.c_str())) own = &p;
  if (!own || !own->asked || !(own->running || own->busy)) return ZubMig::HEAL_STEP_OBSOLETE;
  const ZubMig::XHealPlace* other = nullptr;
  for (const ZubMig::XHealPlace& p : places) {
    if (&p == own || zub::SameName(p.cluster.c_str(), source.c_str()) || !p.asked) continue;
    if (p.busy || (own->busy && p.running)) {
      *why = "it is changing at cluster " + (p.busy ? p.cluster : holder);
      return ZubMig::HEAL_STEP_WAIT;
    }
    if (p.running && !other) other = &p;
  }
  if (!other) return ZubMig::HEAL_STEP_OBSOLETE;
  if (other->holdsDebt && strcasecmp(holder.c_str(), other->cluster.c_str()) < 0) {
    *why += ", and cluster " + other->cluster + ", which runs it too and holds an owed offline of it, yields";
    return ZubMig::HEAL_STEP_OBSOLETE;
  }
  *why += ", and it runs at cluster " + other->cluster + " too";
  return ZubMig::HEAL_STEP_YIELD;
}

// The source cannot be asked, so the debt waits; but where the holder's own
// copy runs beside an idle one at a cluster that answered and holds a debt
// of the resource itself, that holder waits for this one (crossed debts: the
// first in name order settles). The holder then stops its own copy and keeps
// the debt for the source, so that the two that can talk end with one copy.
ZubMig::EHealStep Unasked(const std::string& source, const std::string& holder,
                          const std::vector<ZubMig::XHealPlace>& places, std::string* why) {
  const ZubMig::XHealPlace* own = nullptr;
  for (const ZubMig::XHealPlace& p : places)
    if (zub::SameName(p.cluster.c_str(), holder.c_str())) own = &p;
  if (!own || !own->asked || !own->running || own->busy) return ZubMig::HEAL_STEP_WAIT;
  const ZubMig::XHealPlace* other = nullptr;
  for (const ZubMig::XHealPlace& p : places) {
    if (&p == own || zub::SameName(p.cluster.c_str(), source.c_str()) || !p.asked) continue;
    if (p.busy) return ZubMig::HEAL_STEP_WAIT;
    if (p.running && p.holdsDebt && strcasecmp(holder.c_str(), p.cluster.c_str()) < 0 && !other) other = &p;
  }
  if (!other) return ZubMig::HEAL_STEP_WAIT;
  *why += ", and it runs at cluster " + other->cluster + " too, which holds an owed offline of it and waits for "
          "this cluster";
  return ZubMig::HEAL_STEP_YIELD_KEEP;
}

}  // namespace

ZubMig::EHealStep ZubMig::DecideHeal(const std::string& source, const std::string& holder,
                                     const std::vector<XHealPlace>& places, std::string* why) {
  const XHealPlace* at = nullptr;
  for (const XHealPlace& p : places)
    if (zub::SameName(p.cluster.c_str(), source.c_str())) at = &p;
  if (!at || !at->asked) {
    *why = "cluster " + source + " cannot be asked";
    return Unasked(source, holder, places, why);
  }
  if (at->busy) {
    *why = "it is changing at cluster " + source;
    return HEAL_STEP_WAIT;
  }
  if (!at->running) return SourceGone(source, holder, places, why);
  const XHealPlace* keeper = nullptr;
  std::string unasked;
  for (const XHealPlace& p : places) {
    if (&p == at) continue;
    if (!p.asked) {
      unasked += (unasked.empty() ? "" : ", ") + p.cluster;
      continue;
    }
    if (p.busy) {
      *why = "it is changing at cluster " + p.cluster;
      return HEAL_STEP_WAIT;
    }
    if (p.running && !keeper) keeper = &p;
  }
  if (!keeper) {
    if (!unasked.empty()) {
      *why = "it runs nowhere else that answered, and cluster(s) " + unasked + " cannot be asked";
      return HEAL_STEP_WAIT;
    }
    *why = "the copy at cluster " + source + " is the only one";
    return HEAL_STEP_OBSOLETE;
  }
  if (at->holdsDebt && strcasecmp(holder.c_str(), source.c_str()) > 0) {
    *why = "cluster " + source + " holds an owed offline of it too, and settles first";
    return HEAL_STEP_WAIT;
  }
  *why = "it runs at cluster " + keeper->cluster;
  return HEAL_STEP_OFFLINE;
}
