// Failover's shared state and the operations its units call on each other.
// Everything here is guarded by __aff_mutex unless said otherwise.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "healthtable.h"
#include "zub/zubrecords.h"
#include "zub/zubtimer.h"
#include "zubaff/failover.h"

namespace ZubAff {

// One agreement round, reused for every round of its name.
struct ByzantineBucket {
  std::string name;
  uint32_t sequenceNumber = 0;
  TimeVal roundTimestamp;
  TimeVal fillingStart;
  int state = 0;  // 0 empty, 1 filling, 2 full, 3 timed out
  std::map<std::string, std::unique_ptr<HealthTable>> tables;  // by originator
  std::list<std::unique_ptr<HealthTable>> pending;
  CZubTimer timer;
};

enum ERULESTATE { RULE_MET = 0, RULE_LOOSE = 1, RULE_NOT_MET = 2 };

using LatestTables = std::map<std::string, const HealthTable*>;

extern std::recursive_mutex __aff_mutex;
extern _XZUBCLUSTER* g_pxCluster;
extern HealthTable* g_LocalHealthTable;
extern std::map<std::string, std::unique_ptr<ByzantineBucket>> g_ByzantineBucketMap;
extern std::string g_MasterPeerName;
extern CZubTimer g_cxBucketCheckTimer;

// Open rounds at most, and tables waiting per round at most: a peer cannot
// make either grow without end.
constexpr size_t kMaxBuckets = 64;
constexpr size_t kMaxPending = 32;

// ---- names ----
// This cluster's name as the cluster services give it.
std::string OwnName();
// "." or this cluster's name in any letter case.
bool IsThisCluster(const std::string& name);
// The name a peer-list name stands for: this cluster's name for "." .
std::string PeerKey(const std::string& name);
// The cluster's peer names as keys, without repeats, in list order.
std::vector<std::string> PeerKeys();
// A cluster that failover may hear from: a peer of the list or this cluster.
bool IsKnownCluster(const std::string& name);
// The spelling under which a name from a peer keys rounds and tables: the
// peer list's own (this cluster's record name for itself); "" for "." and
// for clusters that are not in the group.
std::string CanonicalName(const std::string& name);
// A monitor of the cluster record that runs on this cluster.
bool MonitorConfigured(const char* monitorName);

// ---- time ----
TimeVal Now();
// Puts a test's clock in place (null: the system clock).
void SetClock(void (*clock)(TimeVal* now));

// ---- tables ----
// Raises the sequence number and queues a copy of the local table.
uint32_t PublishLocalTable();
// A deep copy through the document; null when it cannot be read back.
HealthTable* CloneTable(const HealthTable* table);

// ---- rounds ----
uint32_t ProcessHealthTable(HealthTable* table);
uint32_t AddToPendingDrop(HealthTable* table);
uint32_t AddLocalToBucketAndSend(ByzantineBucket* bucket);
void CheckBucket(ByzantineBucket* bucket);
void CheckPendingDrops();
void CheckPendingDrops(ByzantineBucket* bucket);
void DumpBuckets();
void FreeBuckets();
uint32_t SendHealthTable(HealthTable* table);
uint32_t SendHealthTable(const HealthTable* table, const char* peer);
std::string MergeSignatures(const std::string& stored, const std::string& incoming);
bool AllSigned(const HealthTable* table);
void PrintBucket(const ByzantineBucket* bucket);
void PrintBuckets();

// Sends one table document to one peer. The default queues a
// CHealthTableWork; tests put their own in place.
using TableSender = std::function<uint32_t(const std::string& peer, const std::string& xml)>;
void SetTableSender(TableSender sender);

// ---- election and rules ----
// For each originator the latest table held in any round.
LatestTables LatestHeld();
void MasterElection();
int ConnectionStatus(const LatestTables& latest, const std::string& from, const std::string& to);
ERULESTATE RuleSatisfied(const TableEntry* entry, const std::string& reporter, const _XZUBRULE* rule);
// The clusters the cluster record's rules find unhealthy over `latest`,
// with the rules' log lines when `log`.
std::set<std::string> Unhealthy(const LatestTables& latest, bool log);
void ApplyRules(const LatestTables& latest);

// Queues migrate requests for a worker thread (never run under __aff_mutex).
// The default migrator is ZUBLIB_FailoverResources; tests put their own in place.
using Migrator = uint32_t (*)(_XZUBMIGRATEDATA* request);
void SetMigrator(Migrator migrator);
uint32_t ScheduleMigrations(std::vector<_XZUBMIGRATEDATA> requests);
// A cluster still found unhealthy whose resources were already scheduled
// to move: the ones that run nowhere are tried again on a worker thread
// (one at a time per cluster; ZUBLIB_RetryFailovers). A cluster found
// healthy again: its failovers are forgotten (ZUBLIB_ForgetFailovers).
using Retrier = void (*)(const char* source);
void SetRetrier(Retrier retry, Retrier forget);
void ScheduleRetry(const std::string& source);
void ForgetRetries(const std::string& source);

// ---- monitors ----
bool ShouldMonitorRun(const char* clusterName, const _XZUBMONITOR* monitor);
void ScheduleStartMonitors(const _XZUBCLUSTER* cluster);
void ScheduleStopMonitors(const _XZUBCLUSTER* cluster);
void StartMonitors(const _XZUBCLUSTER* cluster);
void StopMonitors(const _XZUBCLUSTER* cluster);
// StopMonitors after any monitor work item that runs has finished.
void StopMonitorsInTurn(const _XZUBCLUSTER* cluster);
// The argument vector that starts one monitor (the program's path first).
std::vector<std::string> MonitorStartArgs(const _XZUBCLUSTER* cluster, const _XZUBMONITOR* monitor);
// A monitor name is a plain file name: no "/", not "." or "..", not empty.
bool ValidMonitorName(const char* name);

}  // namespace ZubAff
