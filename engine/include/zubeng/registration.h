// Registration with the cluster services and the node's membership: the
// member and master flags and the cluster's identity, kept up to date by the
// SDK's membership callback.
#pragma once

#include <atomic>
#include <cstdint>

#include "vek/veksdk.h"
#include "zubeng/guardedstring.h"
#include "zubeng/vekhandle.h"

// 1 while this node is a member of its cluster.
extern std::atomic<uint8_t> g_bMember;
// 1 while this node is its cluster's master node.
extern std::atomic<uint8_t> g_bMaster;

// The cluster's identity, empty until the node joins and again after it
// leaves: the cluster object's distinguished name (with commas), the
// cluster's name, and its address as dotted decimal text. Take a copy to read
// one (CDsmlString dn = g_strClusterDN;).
extern CGuardedDsmlString g_strClusterDN;
extern CGuardedDsmlString g_strClusterName;
extern CGuardedDsmlString g_strClusterIPAddress;

// Registers with the cluster services as "ZUB" and waits until this node is
// a member: 0, 1024 when a shutdown was requested while waiting, or the
// status code of the failed registration.
uint32_t ZUBLIB_MasterInit();
// Leaves (as if the node had left the cluster) and deregisters; 0.
uint32_t ZUBLIB_MasterDeinit();

// Queues the work a node does when it becomes its cluster's master node: 0,
// 1000 when the queue refuses it, or the status code of a failure.
uint32_t ZUBENG_ScheduleNewMasterWork();

// Each fills one identity string from the SDK: 0 or a status code.
uint32_t ZUBENG_GetClusterDN(VEK_HANDLE handle);
uint32_t ZUBENG_GetClusterName(VEK_HANDLE handle);
uint32_t ZUBENG_GetClusterIPAddress(VEK_HANDLE handle);

extern "C" {
// The SDK's membership callback: joined is non-zero while the node is a
// member; masterMask holds the bit of the master node. Returns 0.
int ZUBLIB_EpochChangeCallback(VEK_HANDLE handle, uint32_t epoch, int joined, uint32_t memberMask,
                               uint32_t masterMask);
// The SDK's resource event callback. Returns 0.
int ZUBLIB_ResourceEventCallback(VEK_HANDLE handle, VEK_RESOURCE* resource);
}
