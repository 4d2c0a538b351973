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

#include <list>

#include "zub/zubrecords.h"

// The kind of script parameters: for the load scripts or the unload scripts.
typedef enum EPARAMTYPE : uint32_t {
  PARAM_ONLINE = 0,
  PARAM_OFFLINE = 1,
} EPARAMTYPE;

// One resource of the cluster services' list.
typedef struct XZUBRESOURCENAME {
  char szName[ZUB_NAME_SIZE];
  uint32_t dwRevision;  // 0 unless asked for
} XZUBRESOURCENAME;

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

// Appends one element per cluster resource, in the cluster services' order,
// after running the cluster services' configuration command (its outcome is
// not looked at). withRevisions queries each resource for its revision. 0,
// or the translated code of the failed SDK call, or 1007.
uint32_t ZUBENG_GetResourceNames(std::list<XZUBRESOURCENAME>* names, bool withRevisions);

// Takes the resource's busy flag and queues its online (on the named node,
// any node for a null or empty name) or its offline. An online of a
// resource of the group shows its claim to the peers (ZUB_RESDATA_CLAIM)
// while ZUBENG_OnlineAllowed decides, and goes on only when it allows it.
// 0 when queued; 1030 when the resource is busy (or another cluster's claim
// goes first), 1004 when the group's rule refuses it, 1003 when it is not
// cached, 1000 when the queue refuses the item, 1007.
uint32_t ZUBLIB_OnlineResource(const char* resource, const char* node);
uint32_t ZUBLIB_OfflineResource(const char* resource);
// The first part of ZUBLIB_OnlineResource: the busy flag, the claim shown
// while ZUBENG_OnlineAllowed decides, then the claim down again. 0 with the
// busy flag kept for the online's work; else its code, the flag down.
uint32_t ZUBENG_ClaimOnline(const char* resource);

// The resource's state at this cluster's services right now (VEK_STATE_*):
// VEK_STATE_OFFLINE for a resource they do not know, -1 when they cannot be
// asked (the engine is not registered, or the query failed).
int ZUBENG_LiveResourceState(const char* resource);

// Whether an online of the resource asked for here may start it, once this
// cluster's claim is visible (migration/onlinecheck.h): a resource enabled
// for the group that a peer that answered runs, or is changing, is refused
// with 1004 and a log line naming that peer; so is one when the clusters
// that answered, this one included, are not more than half of the group
// (a group of two: at least one). A peer's claim that goes first (name
// order) gives 1030; a later one is waited for. The peers are asked side by
// side within the bound of a caller's request; each that could not be asked
// is owed the offline once the online may go on. 0 otherwise, also for a
// resource that is not enabled for the group or not cached.
uint32_t ZUBENG_OnlineAllowed(const char* resource);

// Just before this node asks its services to start a resource of the group
// (the online's work item, a watch's push): 0 when the check that allowed
// the online read the group within the ask bound of now, or, its reads
// being older, a new check (the claim shown) allows it; the refusal's code
// otherwise, also when no online of it that the check allowed is under way
// here (logged). 0 for a resource outside the group; the failure to read
// whether it is in the group is returned.
uint32_t ZUBENG_StartFresh(const char* resource);
// Records the offline owed by each cluster the check left unasked (once per
// permit): the check does it as it allows the online, before the services
// are asked, so that no copy runs without its debt.
void ZUBENG_StartAccepted(const char* resource);
// The online's work ended, the resource running or not; a start that did
// not run takes back the debts it recorded.
void ZUBENG_StartEnded(const char* resource, bool running);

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

// A copy of the cached resource whose name the record carries (tag 448):
// 1006, 1003 when it is not cached.
uint32_t ZUBENG_GetResourceInfo(_XZUBRESOURCE* resource);
uint32_t ZUBSDK_GetResourceInfo(_XZUBRESOURCE* resource);

// IPC message 2: a copy of the cached resource named in the record (tag
// 608), or of every cached resource for an empty name: 1006, 1003 for a
// name that is not cached, 1023 when nothing is cached.
uint32_t ZUBENG_GetResourceData(_XZUBRESOURCEDATA* data);
uint32_t ZUBSDK_GetResourceData(_XZUBRESOURCEDATA* data);

// Whether the cached resource is enabled for the group (1 or 0 into
// *enabled). 1006 for a null or longer than 128 characters name or a null
// output, 1007, or the status engine's failure (1003 when not cached).
uint32_t ZUBENG_IsZubEnabled(const char* resource, int* enabled);

// The name of the pool resource whose virtual server is `serverName` (the
// server's own name, compared without regard to case), into `resource` of
// `size` bytes. 1006 for an empty server name, a kind other than 0, a null
// buffer or a size of 128 or less; 1003 when no pool has that server; the
// translated code of a failed SDK call; 1007.
uint32_t ZUBLIB_FindResource(const char* serverName, int kind, char* resource, unsigned long size);
}
