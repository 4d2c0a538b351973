// Minimal failover side of the status engine: failover keeps no state yet,
// so it takes every report and has nothing to show. Automatic failover
// replaces this file.
#include "pending_affstatus.h"

#include "zub/zuberror.h"

std::atomic<uint8_t> ZubAff::g_Initialized{0};
std::atomic<uint8_t> ZubAff::g_bAffEnabled{0};

uint32_t ZubAff::ClusterChanged(const _XZUBCLUSTER*) { return ERR_SUCCESS; }
uint32_t ZubAff::UpdateClusterConnection(const std::string&, long) { return ERR_SUCCESS; }
std::string ZubAff::MasterPeerName() { return std::string(); }
const void* ZubAff::LocalHealthTable() { return nullptr; }
