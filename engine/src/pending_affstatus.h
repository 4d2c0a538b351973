// What the status engine tells automatic failover, and the failover state its
// dump shows, until automatic failover is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zub/zubrecords.h"

namespace ZubAff {

// A new cluster record was read or set. 0.
uint32_t ClusterChanged(const _XZUBCLUSTER* cluster);
// One peer's connection state: seconds it has been down (0 while up). 0.
uint32_t UpdateClusterConnection(const std::string& peer, long secondsDown);

extern std::atomic<uint8_t> g_Initialized;
extern std::atomic<uint8_t> g_bAffEnabled;
// Name of the last elected master cluster; empty.
std::string MasterPeerName();
// This cluster's own health table; none yet.
const void* LocalHealthTable();

}  // namespace ZubAff
