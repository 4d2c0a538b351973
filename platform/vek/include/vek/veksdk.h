/* Cluster services SDK (libveksdk).
 *
 * A process registers with the cluster services of its node and receives a
 * handle; every other operation takes that handle and returns a _VEK_RETURN
 * code (VEK_OK on success). The node is the one whose installation root
 * (ZUB_ROOT) the process had when it registered. Membership and resource
 * events are delivered to the registered callbacks on a thread that belongs
 * to the library, never on the thread that called into it; a callback may
 * call the SDK itself. */
#ifndef VEK_VEKSDK_H
#define VEK_VEKSDK_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- return codes ---------------------------------------------------- */

#ifdef __cplusplus
typedef enum _VEK_RETURN : int {
#else
typedef enum _VEK_RETURN {
#endif
  VEK_OK = 0,
  VEK_E_FAILED = 1,              /* the operation failed */
  VEK_E_BUSY = 2,                /* a change of the resource is already under way */
  VEK_E_INVALID_HANDLE = 3,      /* not a handle from VEK_Register */
  VEK_E_NO_SERVICE = 5,          /* the cluster services did not answer */
  VEK_E_INVALID_PARAMETER = 7,   /* a bad argument */
  VEK_E_NO_MEMORY = 8,           /* out of memory */
  VEK_E_BUFFER_TOO_SMALL = 9,    /* an output buffer or count is too small */
  VEK_E_NO_SUCH_OBJECT = 12,     /* no such resource or node */
  VEK_E_NOT_JOINED = 16,         /* this node is not a member of its cluster */
  VEK_E_NOT_SUPPORTED = 27       /* the operation does not apply to the object */
} _VEK_RETURN;

/* ---- limits ------------------------------------------------------------ */

#define VEK_MAX_NODES 32
#define VEK_NAME_SIZE 129        /* names of resources and nodes: 128 chars + NUL */
#define VEK_CLUSTER_NAME_SIZE 136
#define VEK_DN_SIZE 264          /* dotted distinguished name: 256 chars + NUL, rounded */

/* ---- resource states and operations ------------------------------------ */

#define VEK_STATE_OFFLINE 1
#define VEK_STATE_COMATOSE 2     /* failed; needs an offline before it can move */
#define VEK_STATE_LOADING 3      /* coming online */
#define VEK_STATE_UNLOADING 4    /* going offline */
#define VEK_STATE_RUNNING 5
#define VEK_STATE_ALERT 6        /* waits for an answer (VEK_OP_ANSWER) */
#define VEK_STATE_WAITING 7      /* waits for the cluster to settle */
#define VEK_STATE_MOVING 8       /* moving to another node */
#define VEK_STATE_UNKNOWN 9      /* callers preset this before a query */

#define VEK_OP_QUERY 1           /* fills state, revision and node */
#define VEK_OP_ONLINE 3          /* on targetNode, or on any member node for -1 */
#define VEK_OP_OFFLINE 4
#define VEK_OP_ANSWER 5          /* answers the alert of a resource in state 6;
                                    it then goes offline */

#define VEK_TYPE_RESOURCE 0
#define VEK_TYPE_POOL 1
#define VEK_TYPE_TEMPLATE 2

/* ---- records ----------------------------------------------------------- */

#pragma pack(push, 4)

/* One cluster resource: exchanged with VEK_ResourceControl,
 * VEK_ListResources and the resource event callback. */
typedef struct VEK_RESOURCE {
  char name[VEK_NAME_SIZE];      /*   0: zero-terminated */
  char reserved0[23];
  uint32_t revision;             /* 152 */
  uint32_t type;                 /* 156: VEK_TYPE_* (filled by the SDK) */
  char reserved1[568];
  int32_t state;                 /* 728: VEK_STATE_* */
  uint32_t answer;               /* 732: the answer of VEK_OP_ANSWER (0) */
  int32_t node;                  /* 736: node it runs on, -1 for none (filled by the SDK) */
  int32_t targetNode;            /* 740: node for VEK_OP_ONLINE, -1 for any */
  char reserved2[32];
} VEK_RESOURCE;

/* One storage pool, as VEK_WherePools fills it. Texts of the pool and its
 * virtual server are wide-character strings. */
typedef struct VEK_POOL {
  wchar_t poolName[VEK_NAME_SIZE];      /*    0 */
  char reserved0[516];
  wchar_t serverDN[VEK_NAME_SIZE];      /* 1032: dotted, ".CN=server.O=..." */
  char resourceName[VEK_NAME_SIZE];     /* 1548: the pool resource */
  char reserved1[3];
  int32_t node;                         /* 1680: node where it is active, -1 none */
  int32_t state;                        /* 1684: its resource's VEK_STATE_* */
  char reserved2[144];
} VEK_POOL;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(wchar_t) == 4, "pool texts are 32-bit wide characters");
static_assert(sizeof(VEK_RESOURCE) == 776, "VEK_RESOURCE is 776 bytes");
static_assert(offsetof(VEK_RESOURCE, name) == 0, "name");
static_assert(offsetof(VEK_RESOURCE, revision) == 152, "revision");
static_assert(offsetof(VEK_RESOURCE, type) == 156, "type");
static_assert(offsetof(VEK_RESOURCE, state) == 728, "state");
static_assert(offsetof(VEK_RESOURCE, answer) == 732, "answer");
static_assert(offsetof(VEK_RESOURCE, node) == 736, "node");
static_assert(offsetof(VEK_RESOURCE, targetNode) == 740, "targetNode");
static_assert(sizeof(VEK_POOL) == 1832, "VEK_POOL is 1832 bytes");
static_assert(offsetof(VEK_POOL, serverDN) == 1032, "serverDN");
static_assert(offsetof(VEK_POOL, resourceName) == 1548, "resourceName");
static_assert(offsetof(VEK_POOL, node) == 1680, "node");
#endif

/* ---- handle and callbacks ---------------------------------------------- */

typedef void* VEK_HANDLE;

/* Resource event: a resource changed state (or an operation on it was
 * answered). The record is valid for the duration of the call. */
typedef int (*VEK_EVENT_CALLBACK)(VEK_HANDLE handle, VEK_RESOURCE* resource);

/* Membership (epoch) change. `joined` is non-zero while this node is a
 * member; `memberMask` holds bit n for every member node n and `masterMask`
 * the bit of the master node (0 when there is none). After a leave, epoch and
 * masks are 0. The first call comes right after registration. */
typedef int (*VEK_EPOCH_CALLBACK)(VEK_HANDLE handle, uint32_t epoch, int joined,
                                  uint32_t memberMask, uint32_t masterMask);

/* ---- operations -------------------------------------------------------- */

/* Registers `clientName` on this node. Either callback may be NULL; `flags`
 * and `reserved` must be 0. VEK_E_NOT_JOINED while the node is not a member
 * (or its cluster services are not running). */
_VEK_RETURN VEK_Register(VEK_EVENT_CALLBACK eventCallback, const char* clientName,
                         VEK_EPOCH_CALLBACK epochCallback, uint32_t flags, void* reserved,
                         VEK_HANDLE* handle);
/* Ends the registration; no callback runs after it returns (when called from
 * a callback, none after that callback). The handle is invalid afterwards. */
_VEK_RETURN VEK_Deregister(VEK_HANDLE handle);

/* Current epoch (may be NULL) and member mask; both 0 while this node is
 * not a member. */
_VEK_RETURN VEK_Query_Epoch(VEK_HANDLE handle, uint32_t* epoch, uint32_t* memberMask);
/* slots[n] = n for every configured node n, -1 for an empty slot;
 * `configuredMask` (may be NULL) gets bit n for every configured node. */
_VEK_RETURN VEK_ListNodes(VEK_HANDLE handle, int32_t slots[VEK_MAX_NODES],
                          uint32_t* configuredMask);
_VEK_RETURN VEK_NodeNumber(VEK_HANDLE handle, uint32_t* number);
/* `name` must hold VEK_NAME_SIZE bytes. */
_VEK_RETURN VEK_NodeNumToName(VEK_HANDLE handle, uint32_t number, char* name);

/* `dn` must hold VEK_DN_SIZE bytes. */
_VEK_RETURN VEK_ClusterDN(VEK_HANDLE handle, char* dn);
/* `*length` gives the most characters `name` can take (without the NUL) and
 * receives the name's length. */
_VEK_RETURN VEK_ClusterName(VEK_HANDLE handle, char* name, uint32_t* length);
/* IPv4 address with its first octet in the lowest byte. */
_VEK_RETURN VEK_ClusterIPAddress(VEK_HANDLE handle, uint32_t* address);

_VEK_RETURN VEK_NumberResources(VEK_HANDLE handle, uint32_t* count);
/* Fills records[0..count-1] (records the caller allocated); more resources
 * than `count` give VEK_E_BUFFER_TOO_SMALL, fewer leave the rest zeroed. */
_VEK_RETURN VEK_ListResources(VEK_HANDLE handle, uint32_t count, VEK_RESOURCE** records);
/* VEK_OP_*; `flags` must be 0. */
_VEK_RETURN VEK_ResourceControl(VEK_HANDLE handle, int operation, VEK_RESOURCE* resource,
                                uint32_t flags);

_VEK_RETURN VEK_NumPools(VEK_HANDLE handle, uint32_t* count);
/* Fills `count` consecutive pool records, as VEK_ListResources does. */
_VEK_RETURN VEK_WherePools(VEK_HANDLE handle, uint32_t count, VEK_POOL* pools);

/* Rescans this node's devices; returns when the scan is done. */
_VEK_RETURN VEK_ScanForNewDevices(VEK_HANDLE handle);
/* Rebuilds the volume broker's device database. */
_VEK_RETURN VEK_Rebuild_Database(VEK_HANDLE handle);

/* Runs `commandLine` on every member node whose bit is set in `nodeMask`
 * (bits of other nodes are ignored), with that node's environment. The line
 * is split into arguments at blanks (quotes group, a backslash escapes) and
 * executed directly, never by a shell; a bare program name is looked up in
 * the node's /opt/tarvex/vek/bin first, then in PATH. Returns once the
 * command has started on every selected node. */
_VEK_RETURN VEK_Rexec(VEK_HANDLE handle, uint32_t nodeMask, const char* commandLine);

#ifdef __cplusplus
}
#endif

#endif
