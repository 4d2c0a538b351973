// The daemon's IPC request intake and the engine's query handlers.
//
// The IPC server runs ZUBENG_IpcConsumer on one thread per channel (0: the
// CIM provider, 1: the control files); each request becomes a work item
// whose worker asks the server to serve it, and the server calls the
// message's handler, found by its ZUBSDK_ name in this library.
//
// Every handler and cluster function returns a status code and carries both
// names, ZUBENG_ and ZUBSDK_, at the same entry point. Records are the
// caller's; what a function puts into them is released with the base
// library's release functions.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

extern "C" {

// The body of a consumer thread: takes the channel's requests and queues
// them until the IPC server cancels the thread.
void ZUBENG_IpcConsumer(long channel);

// Message 0: this cluster's peers with their addresses, stored user names
// and connection states, in the order of the cluster object's peer list,
// appended to the record's list. 1006 for a null record or a tag other
// than 16; a failed directory read (1010); 1007.
uint32_t ZUBENG_GetConnections(_XZUBPEERCONNECTIONS* connections);
uint32_t ZUBSDK_GetConnections(_XZUBPEERCONNECTIONS* connections);

// Message 1: a copy of the cached cluster data (tag 480): 1006; 1023 when
// nothing is cached.
uint32_t ZUBENG_GetClusterData(_XZUBCLUSTERDATA* data);
uint32_t ZUBSDK_GetClusterData(_XZUBCLUSTERDATA* data);

// Message 7: the user's effective rights on all attributes of this
// cluster's object (0 when the directory does not answer). 1006 for a null
// argument, 1024 when this node is not a member, 1010 after three failed
// tries half a second apart.
uint32_t ZUBENG_GetUserPrivileges(const char* userDN, uint32_t* privileges);
uint32_t ZUBSDK_GetUserPrivileges(const char* userDN, uint32_t* privileges);

// A copy of the cached cluster record (tag 460): 1006; 1000 when nothing is
// cached.
uint32_t ZUBENG_GetClusterInfo(_XZUBCLUSTER* cluster);
uint32_t ZUBSDK_GetClusterInfo(_XZUBCLUSTER* cluster);

// The peer connections of this cluster ("." or its own name) or, by asking
// it, of another cluster (1020 when it cannot be asked). 1006 for a null
// record, a tag other than 16 or a null or empty name.
uint32_t ZUBLIB_GetClusterConnections(const char* cluster, _XZUBPEERCONNECTIONS* connections);

// Drops every pooled peer connection; 0.
uint32_t ZUBLIB_ClearConnections(void);
}
