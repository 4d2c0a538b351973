// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offline's decision over the places read live.
#include "healdecision.h"

#include <strings.h>

#include "zub/zubnames.h"

ZubMig::EHealStep ZubMig::DecideHeal(const std::string& source, const std::string& holder,
                                     const std::vector<XHealPlace>& places, std::string* why) {
  const XHealPlace* at = nullptr;
  for (const XHealPlace& p : places)
    if (zub::SameName(p.cluster.c_str(), source.c_str())) at = &p;
  if (!at || !at->asked) {
    *why = "cluster " + source + " cannot be asked";
    return HEAL_STEP_WAIT;
  }
  if (at->busy) {
    *why = "it is changing at cluster " + source;
    return HEAL_STEP_WAIT;
  }
  if (!at->running) {
    *why = "it no longer runs at cluster " + source;
    return HEAL_STEP_OBSOLETE;
  }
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
