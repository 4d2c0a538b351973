// Resource control: bringing a cluster resource online or offline on this
// cluster through the cluster services, with its load and unload scripts
// run around the change, and the engine's resource queries.
//
// An online or offline takes the resource's busy flag and queues a work item
// on the priority pool; the item clears the flag when it ends. The outcome
// shows in the cached resource: an online records the resource as primary
// here only once the cluster services report it running, an offline records
// it as secondary only once they report it offline.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"
#include "zubeng/vekhandle.h"

// The kind of script parameters: for the load scripts or the unload scripts.
typedef enum EPARAMTYPE : uint32_t {
  PARAM_ONLINE = 0,
  PARAM_OFFLINE = 1,
} EPARAMTYPE;

// The parameters handed to a resource's scripts, three pairs in this order:
// "operation" ("online" or "offline"), "resource" (the name) and
// "previousState" ("secondary" or "primary": with force the state an online
// or offline starts from, else the cached state). 0 with *out the list (free
// it with ZUBLIB_FreeNVPair(list, 1)); 1006 for a null argument or an unknown
// type, the status engine's failure (1003 for a resource that is not
// cached), 1007 with *out null.
uint32_t ZUBLIB_GetParams(_XZUBNVPAIR** out, const char* resource, EPARAMTYPE type, bool force);
uint32_t ZUBLIB_GetOnlineParams(_XZUBNVPAIR** out, const char* resource, bool force);
uint32_t ZUBLIB_GetOfflineParams(_XZUBNVPAIR** out, const char* resource, bool force);

// Takes the resource's busy flag and queues its online (on the named node,
// any node for a null or empty name) or its offline. An online of a
// resource of the group shows its claim to the peers (ZUB_RESDATA_CLAIM)
// while ZUBENG_OnlineAllowed decides, and goes on only when it allows it.
// 0 when queued; 1030 when the resource is busy (or another cluster's claim
// goes first), 1004 when the group's rule refuses it, 1003 when it is not
// cached, 1000 when the queue refuses the item, 1007.
uint32_t ZUBLIB_OnlineResource(const char* resource, const char* node);
uint32_t ZUBLIB_OfflineResource(const char* resource);

extern "C" {

// IPC message 3: online when `online` is not 0, else offline. 1006 for a
// null, empty or longer than 128 characters resource name or a node name
// longer than 128 characters; otherwise as ZUBLIB_OnlineResource (which
// applies ZUBENG_OnlineAllowed) and ZUBLIB_OfflineResource. An online
// with ZUBIPC_ONLINE_FORWARDED set beside 1 came from another node of this
// cluster as to its master: a node that would hand it to the master itself
// refuses it with 1024 and a log line instead.
uint32_t ZUBENG_ResourceControl(const char* resource, int online, const char* node);
uint32_t ZUBSDK_ResourceControl(const char* resource, int online, const char* node);

// IPC message 2: a copy of the cached resource named in the record (tag
// 608), or of every cached resource for an empty name: 1006, 1003 for a
// name that is not cached, 1023 when nothing is cached.
uint32_t ZUBENG_GetResourceData(_XZUBRESOURCEDATA* data);
uint32_t ZUBSDK_GetResourceData(_XZUBRESOURCEDATA* data);

// The name of the pool resource whose virtual server is `serverName` (the
// server's own name, compared without regard to case), into `resource` of
// `size` bytes. 1006 for an empty server name, a kind other than 0, a null
// buffer or a size of 128 or less; 1003 when no pool has that server; the
// translated code of a failed SDK call; 1007.
uint32_t ZUBLIB_FindResource(const char* serverName, int kind, char* resource, unsigned long size);
}
