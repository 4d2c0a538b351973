// Master election over the latest tables of every peer, and the failover
// rules that the elected master applies.
#include <stdio.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "affinternal.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/xmldocs.h"

namespace ZubAff {

namespace {

// Peer status bit set when a migration off that peer is scheduled. While it stays set, later
// rounds that still find the peer unhealthy retry instead of scheduling again; it is cleared once
// the peer is healthy.
constexpr uint32_t kMigratedMark = 0x2;  // peer status flag: resources already moved off

// Operators 0 to 4 are <, <=, >, >=, == with the status on the left; any other operator code
// passes. Example: op 2, status 300, value 240 gives true.
bool Compare(int64_t status, uint32_t op, int64_t value) {
  switch (op) {
    case 0: return status < value;
    case 1: return status <= value;
    case 2: return status > value;
    case 3: return status >= value;
    case 4: return status == value;
    default: return true;
  }
}

void LogTables(const LatestTables& latest, int head, int line1, int line2, const char* headText) {
  ZUBLIB_Log(LOG_INFO, "AffCommon(%d.r862): %s", head, headText);
  for (const auto& t : latest) {
    ZUBLIB_Log(LOG_INFO, "AffCommon(%d.r862): Originator: %s, Sequence Number: %u", line1, t.second->originator.c_str(),
               t.second->sequenceNumber);
    ZUBLIB_Log(LOG_INFO, "AffCommon(%d.r862): |_Bucket Name: %s, Bucket Sequence Number: %u", line2,
               t.second->bucket.name.c_str(), t.second->bucket.sequenceNumber);
  }
}

}  // namespace

// Status of the link from `from` to `to` as reported by `from`'s newest table. It is 0 when both
// names are the same cluster ignoring case, and -1 when `from` has no table or its table has no
// entry for `to`. Otherwise it is the stored status narrowed to a signed 32-bit value.
int ConnectionStatus(const LatestTables& latest, const std::string& from, const std::string& to) {
  if (zub::SameName(from, to)) return 0;
  auto t = latest.find(from);
  if (t == latest.end()) return -1;
  auto e = t->second->entries.find(to);
  if (e == t->second->entries.end()) return -1;
  return static_cast<int>(static_cast<int32_t>(e->second.connectionStatus));
}

// Across every round, keeps for each round key the table with the newest table timestamp; on equal
// timestamps the one met first stays. The pointers stay owned by the rounds.
LatestTables LatestHeld() {
  LatestTables latest;
  for (const auto& b : g_ByzantineBucketMap)
    for (const auto& t : b.second->tables) {
      // Keyed by the round's key: a table keeps its originator's spelling.
      auto held = latest.find(t.first);
      if (held == latest.end()) latest.emplace(t.first, t.second.get());
      else if (held->second->timestamp < t.second->timestamp) held->second = t.second.get();
    }
  return latest;
}

void MasterElection() {
  const LatestTables latest = LatestHeld();
  LogTables(latest, 1087, 1092, 1095, "Electing master with the following tables:");

  // "." is this cluster: it is judged under its own name.
  std::vector<std::string> names = PeerKeys();
  // Sorting sets the tie-break: the loop below replaces the best only on a strictly higher score,
  // so among equal scores the lowest name wins.
  std::stable_sort(names.begin(), names.end());
  size_t n = names.size();
  std::vector<std::vector<int>> m(n, std::vector<int>(n, 0));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) m[i][j] = ConnectionStatus(latest, names[i], names[j]);
  std::vector<int> score(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && m[i][j] == 0 && m[j][i] == 0) ++score[i];
  if (g_nLogLevel.load() > 0) {
    ZUBLIB_Log(LOG_DEBUG, "AffCommon(1140.r862): Connection Status Table");
    for (size_t i = 0; i < n; ++i) {
      std::string line = names[i];
      for (size_t j = 0; j < n; ++j) line += "\t" + std::to_string(m[i][j]);
      line += "\t:" + std::to_string(score[i]);
      ZUBLIB_Log(LOG_DEBUG, "AffCommon(1159.r862): %s", line.c_str());
    }
  }
  // A score of 0 never wins, so when no two peers see each other the local table's originator
  // becomes master.
  size_t best = n;
  for (size_t i = 0; i < n; ++i)
    if (score[i] > 0 && (best == n || score[i] > score[best])) best = i;
  g_MasterPeerName = best < n ? names[best] : g_LocalHealthTable->originator;
  ZUBLIB_Log(LOG_INFO, "AffCommon(1179.r862): New master peer: %s", g_MasterPeerName.c_str());
  if (!IsThisCluster(g_MasterPeerName)) return;
  // A cluster cut off from most of the group would fail over clusters that
  // still run their resources, and the majority may be doing the same to it:
  // only a side that reaches more than half of the group acts. Two clusters
  // have no majority to ask, so there each still acts alone.
  size_t reached = 1;
  // Reach counts this cluster plus its mutual links. Example: of 5 clusters, score 2 gives 3, and
  // 6 > 5, so it acts; score 1 gives 2, and 4 <= 5, so it stops. With 4 clusters, score 1 stops
  // too.
  for (size_t i = 0; i < n; ++i)
    if (IsThisCluster(names[i])) reached = static_cast<size_t>(score[i]) + 1;
  if (n > 2 && reached * 2 <= n) {
    ZUBLIB_Log(LOG_WARNING,
               "AffCommon(1182.r862): Cluster %s reaches %zu of the group's %zu clusters, not more than half: "
               "scheduling no migration",
               g_MasterPeerName.c_str(), reached, n);
    return;
  }
  ApplyRules(latest);
}

// A rule that names a cluster applies only to the entry for that cluster. Every construct must
// pass: the first failing one returns RULE_NOT_MET, and a rule with no constructs is met. Type 0
// compares the connection status against nValue times 60, so nValue 5 gives 300. Other types
// compare the report of the named monitor.
ERULESTATE RuleSatisfied(const TableEntry* entry, const std::string& reporter, const _XZUBRULE* rule) {
  if (rule->szCluster[0] && entry->clusterName != PeerKey(rule->szCluster)) return RULE_NOT_MET;
  ERULESTATE result = RULE_MET;
  for (const _XZUBRULECONSTRUCT* c = rule->pConstructs; c; c = c->pNext) {
    bool pass;
    if (c->dwType == 0) {
      if (zub::SameName(reporter, entry->clusterName)) {
        // A cluster's view of itself: only "connected" can be asked of it.
        pass = c->dwOperator == 4 && entry->connectionStatus == 0;
        if (pass) result = RULE_MET;
      } else {
        int64_t limit = static_cast<int64_t>(c->nValue) * 60;
        pass = Compare(entry->connectionStatus, c->dwOperator, limit);
      }
    } else {
      auto r = entry->reports.find(c->szMonitor);
      if (r != entry->reports.end())
        pass = Compare(static_cast<int32_t>(r->second.indication), c->dwOperator, c->nValue);
      else
        pass = false;  // constructs carry no "loose" flag: a missing report fails
    }
    if (!pass) return RULE_NOT_MET;
  }
  return result;
}

// For each rule, gathers every reporter's verdict on every reported cluster, then judges each
// cluster. A cluster that reports the rule met on itself is unhealthy at once. Otherwise v starts
// at 2 and reporters are walked in name order: a loose report lowers v to 1 unless it is already
// 0, another reporter's RULE_NOT_MET sets 2, and its RULE_MET sets 0. The cluster is unhealthy
// when v ends at 0. Example: A met, then B not met, ends at 2.
std::set<std::string> Unhealthy(const LatestTables& latest, bool log) {
  if (!g_pxCluster) return {};
  std::set<std::string> unhealthy;
  using Results = std::map<std::string, std::map<std::string, ERULESTATE>>;
  std::vector<std::pair<const _XZUBRULE*, Results>> results;
  for (const _XZUBRULE* rule = g_pxCluster->pRules; rule; rule = rule->pNext) {
    Results r;
    for (const auto& t : latest)
      for (const auto& e : t.second->entries) {
        if (log && g_nLogLevel.load() > 0)
          ZUBLIB_Log(LOG_DEBUG, "AffCommon(446.r862): peer=%s,reporter=%s", e.first.c_str(), t.first.c_str());
        r[e.first][t.first] = RuleSatisfied(&e.second, t.first, rule);
      }
    results.emplace_back(rule, std::move(r));
  }
  for (const auto& rr : results) {
    if (log) {
      // The rule's XML text is released with free; a null result logs as empty.
      char* text = ZUBLIB_RuleToXML(rr.first, 0);
      ZUBLIB_Log(LOG_INFO, "AffCommon(464.r862): Processing reports for rule : %s", text ? text : "");
      std::free(text);
    }
    for (const auto& peer : rr.second) {
      if (log) ZUBLIB_Log(LOG_INFO, "AffCommon(478.r862): Analyzing policy for cluster : %s", peer.first.c_str());
      int v = 2;
      bool selfReported = false;
      for (const auto& rep : peer.second) {
        if (log) ZUBLIB_Log(LOG_INFO, "AffCommon(486.r862): %s reports %d", rep.first.c_str(), static_cast<int>(rep.second));
        bool self = zub::SameName(rep.first, peer.first);
        if (rep.second == RULE_MET && self) {
          if (log) ZUBLIB_Log(LOG_INFO, "AffCommon(490.r862): %s reports self unhealthy.", rep.first.c_str());
          selfReported = true;
          break;
        }
        if (rep.second == RULE_LOOSE) {
          if (log) ZUBLIB_Log(LOG_INFO, "AffCommon(501.r862): Possible Loose Consensus.");
          if (v != 0) v = 1;
        } else if (rep.second == RULE_NOT_MET) {
          if (!self) v = 2;
        } else {
          v = 0;
        }
      }
      if (selfReported || v == 0) {
        if (unhealthy.insert(peer.first).second && log)
          ZUBLIB_Log(LOG_INFO, "AffCommon(519.r862): %s is reported to be unhealthy.", peer.first.c_str());
      }
    }
  }
  return unhealthy;
}

void ApplyRules(const LatestTables& latest) {
  LogTables(latest, 420, 425, 428, "Applying rules with the following tables:");
  const std::set<std::string> unhealthy = Unhealthy(latest, true);
  if (unhealthy.empty()) ZUBLIB_Log(LOG_INFO, "AffCommon(528.r862): All peers reported healthy.");

  // One template serves every request: any resource, any node, and the first four unhealthy names
  // in set order to skip. Only the source changes from one request to the next.
  _XZUBMIGRATEDATA request = {};
  request.qwSize = sizeof request;
  snprintf(request.szResource, sizeof request.szResource, "*");
  snprintf(request.szNode, sizeof request.szNode, "*");
  size_t slot = 0;
  for (const auto& name : unhealthy)
    if (slot < 4) snprintf(request.aszSkip[slot++], ZUB_NAME_SIZE, "%s", name.c_str());

  std::vector<_XZUBMIGRATEDATA> requests;
  for (_XZUBPEER* p = g_pxCluster->pPeers; p; p = p->pNext) {
    if (!p->pStatus) {
      p->pStatus = ZUBLIB_AllocPeerStatus();
      // An allocation failure ends the walk: later peers are neither marked nor cleared, but
      // requests already gathered still go out.
      if (!p->pStatus) {
        ZUBLIB_Log(LOG_CRIT, "AffCommon(557.r862): Error allocating peer status.");
        break;
      }
    }
    const std::string* found = nullptr;
    for (const auto& name : unhealthy)
      if (zub::SameName(name, PeerKey(p->szName))) found = &name;
    if (found) {
      if (p->pStatus->dwFlags & kMigratedMark) {
        ZUBLIB_Log(LOG_INFO, "AffCommon(577.r862): Resources already migrated off unhealthy cluster: %s", found->c_str());
        // Those whose migration did not land (refused, failed) are tried
        // again, each round, until they run somewhere.
        ScheduleRetry(*found);
      } else {
        p->pStatus->dwFlags |= kMigratedMark;
        ZUBLIB_Log(LOG_INFO, "AffCommon(584.r862): Scheduling migration of resources off unhealthy cluster %s",
                   found->c_str());
        snprintf(request.szSource, sizeof request.szSource, "%s", found->c_str());
        requests.push_back(request);
      }
    } else {
      // A peer that is healthy again drops its pending retries and its mark, so if it falls
      // unhealthy later a fresh migration is scheduled.
      if (p->pStatus->dwFlags & kMigratedMark) ForgetRetries(PeerKey(p->szName));
      p->pStatus->dwFlags &= ~kMigratedMark;
    }
  }
  // The migrations read the status engine's cache, whose owner calls into
  // failover with its mutex held: they run on a worker, not under our lock.
  if (!requests.empty()) {
    uint32_t eErr = ScheduleMigrations(std::move(requests));
    if (eErr != 0) ZUBLIB_Log(LOG_ERR, "AffCommon(588.r862): Problem scheduling migration of resources : %d", static_cast<int>(eErr));
  }
}

}  // namespace ZubAff
