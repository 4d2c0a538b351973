// Automatic failover: this cluster's health table, the agreement rounds with
// the peer clusters' master nodes, master election, the failover rules and
// the health monitor programs. Active only on the master node of a cluster
// whose record enables it; every entry point returns 0 and changes nothing
// elsewhere.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zub/zubrecords.h"

namespace ZubAff {

// Start-up: 0, 1007 when the state cannot be made; 0 again when initialised.
uint32_t Init();
// Shutdown: stops the monitors when active, frees the state, stops the round check.
uint32_t Deinit();
// The cluster copy is enabled for the group and has automatic failover on.
bool AffEnabled();
// Switches failover on or off on this node after a membership change.
uint32_t MembershipChanged();
// A new cluster record: takes a copy and restarts failover with it.
uint32_t ClusterChanged(const _XZUBCLUSTER* cluster);
// One peer's connection state: seconds it has been down (0 while up).
uint32_t UpdateClusterConnection(const std::string& peer, long secondsDown);
// One monitor's report about one cluster.
uint32_t UpdateClusterHealth(const char* clusterName, const char* monitorName, unsigned health);
// A peer's health table document: 0, 1006 when it is not a readable table.
uint32_t RecvHealthTable(const char* xml);
// The periodic round check (election and rules when a round completed).
void CheckBuckets();
// Makes the round check run at once; takes no lock.
void TripBucketCheck();

extern std::atomic<uint8_t> g_Initialized;
extern std::atomic<uint8_t> g_bAffEnabled;
extern std::atomic<uint8_t> g_MonitorsRunning;
// Round time-out in seconds.
extern int32_t g_BGPTimeout;

// Whether the group holds `cluster` lost: this cluster cannot reach it now,
// and the failover rules over the health tables held here find it
// unhealthy (for a connection rule: down for the rule's time). Never this
// cluster; false where failover holds no cluster record.
bool HeldUnreachable(const std::string& cluster);

// Name of the last elected master cluster ("" before the first election).
std::string MasterPeerName();
// This cluster's own health table (for the status dump's address line).
const void* LocalHealthTable();
// The local table as its document, "" when failover is not initialised.
std::string LocalHealthTableXML();

}  // namespace ZubAff

extern "C" {
// IPC message 5 (also ZUBSDK_UpdateClusterHealth).
uint32_t ZUBENG_UpdateClusterHealth(const char* clusterName, const char* monitorName, unsigned health);
// IPC message 4 (also ZUBSDK_RecvHealthTable).
uint32_t ZUBENG_RecvHealthTable(const char* xml);
}
