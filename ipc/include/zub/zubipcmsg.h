/* The local IPC between the daemon and its callers: message ids, the request
 * message that a caller posts into a channel's slot, the response header in
 * the per-request segment, and the caller records of the nine messages.
 *
 * Everything here is a wire or caller format: little-endian x86-64, 4-byte
 * packing, sizes pinned below. */
#ifndef ZUB_ZUBIPCMSG_H
#define ZUB_ZUBIPCMSG_H

#include <stddef.h>
#include <stdint.h>

/* Every request message and response header carries this version. */
#define ZUBIPC_PROTOCOL_VERSION 10u

/* The global semaphore set and request segment are keyed by ftok() of this
 * program (under the installation root) with project id 1. */
#define ZUBIPC_DAEMON_PATH "/opt/tarvex/zub/sbin/zubd"

/* Request channels: each has one slot in the global request segment and one
 * consumer thread in the daemon. */
#define ZUBIPC_CHANNEL_PROVIDER 0
#define ZUBIPC_CHANNEL_VFS 1
#define ZUBIPC_CHANNELS 2

/* The response data starts behind the 16-byte header in the per-request
 * segment. */
#define ZUBIPC_RESPONSE_DATA_OFFSET 16u

/* Upper bound of request and response data; larger sizes are refused before
 * anything is allocated. */
#define ZUBIPC_MAX_DATA_SIZE (64ull * 1024 * 1024)

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EZUBIPCMSG {
  IPC_GET_CONNECTIONS = 0,
  IPC_GET_CLUSTER_DATA = 1,
  IPC_GET_RESOURCE_DATA = 2,
  IPC_RESOURCE_CONTROL = 3,
  IPC_RECEIVE_HEALTH_TABLE = 4,
  IPC_UPDATE_CLUSTER_HEALTH = 5,
  IPC_VFS_REQUEST = 6,
  IPC_GET_USER_PRIVILEGES = 7,
  IPC_POST_MIGRATE_CLEANUP = 8,
} EZUBIPCMSG;

#define ZUBIPC_LAST_MSG 8u

#pragma pack(push, 4)

/* The content of a channel's slot (24 bytes). */
typedef struct XZUBIPCREQUESTMSG {
  uint32_t dwVersion;    /* ZUBIPC_PROTOCOL_VERSION */
  uint32_t dwMsgId;      /* EZUBIPCMSG */
  uint64_t qwSize;       /* request data size in the per-request segment */
  int32_t nKey;          /* key of the per-request semaphore set and segment */
  uint32_t dwReserved;   /* never read */
} XZUBIPCREQUESTMSG;

/* At offset 0 of the per-request segment once the daemon has answered. */
typedef struct XZUBIPCRESPONSEMSG {
  uint32_t dwVersion;    /* ZUBIPC_PROTOCOL_VERSION */
  uint32_t dwStatus;     /* 0, or why the request failed */
  uint64_t qwSize;       /* response data size; 0 on error */
} XZUBIPCRESPONSEMSG;

/* The last 32 bytes of a per-request segment of this build's clients, behind
 * the request data (or the response data): it says that the segment is a
 * request of the daemon whose global key it names, so that the daemon may
 * remove it once its client has ended. The request and response data keep
 * their offsets; the message's size counts only the data. */
#define ZUBIPC_PROOF_MAGIC "ZUBIPCRQ"
typedef struct XZUBIPCPROOF {
  char achMagic[8];      /* ZUBIPC_PROOF_MAGIC, no terminator */
  int32_t nDaemonKey;    /* the daemon's global key */
  int32_t nKey;          /* the segment's own key */
  uint64_t qwSegmentSize;/* the whole segment, this record included */
  int32_t nClient;       /* the client process */
  int32_t nSetId;        /* the request's semaphore set; -1 until it exists */
} XZUBIPCPROOF;

/* Caller record of message 3 (size 32). */
typedef struct XZUBIPCRESOURCECONTROL {
  uint64_t qwSize;
  char* pszResource;
  uint32_t dwOnline;     /* 1 online, 0 offline; with ZUBIPC_ONLINE_FORWARDED */
  uint32_t dwReserved;
  char* pszNode;         /* target node, may be NULL */
} XZUBIPCRESOURCECONTROL;
/* Set beside 1 in dwOnline: an online that another node of the daemon's
 * cluster handed to the cluster's master node (it is never handed on). */
#define ZUBIPC_ONLINE_FORWARDED 0x2u

/* Caller record of message 4 (size 16). */
typedef struct XZUBIPCRECEIVEHEALTHTABLE {
  uint64_t qwSize;
  char* pszHealthTable;
} XZUBIPCRECEIVEHEALTHTABLE;

/* Caller record of message 5 (size 32). */
typedef struct XZUBIPCUPDATECLUSTERHEALTH {
  uint64_t qwSize;
  char* pszCluster;
  char* pszMonitor;
  uint32_t dwHealth;
  uint32_t dwReserved;
} XZUBIPCUPDATECLUSTERHEALTH;

/* Caller record of message 8 (size 24). */
typedef struct XZUBIPCPOSTMIGRATECLEANUP {
  uint64_t qwSize;
  char* pszResource;
  uint32_t dwType;       /* clean-up type */
  uint32_t dwReserved;
} XZUBIPCPOSTMIGRATECLEANUP;

/* Request of message 6: a control-file write (24 bytes). The lengths count
 * the terminators when the caller sends them. */
typedef struct XVFSREQUEST {
  uint32_t dwParamLength;
  uint32_t dwDataLength;
  char* pszParam;
  char* pszData;
} XVFSREQUEST;

/* Response of message 6 (16 bytes): the reply text, allocated with malloc for
 * the receiver, who frees it. */
typedef struct XVFSRESPONSE {
  uint32_t dwLength;
  uint32_t dwReserved;
  char* pszText;
} XVFSRESPONSE;

#pragma pack(pop)

#ifdef __cplusplus
}

static_assert(sizeof(XZUBIPCREQUESTMSG) == 24, "XZUBIPCREQUESTMSG");
static_assert(offsetof(XZUBIPCREQUESTMSG, dwMsgId) == 4, "XZUBIPCREQUESTMSG.dwMsgId");
static_assert(offsetof(XZUBIPCREQUESTMSG, qwSize) == 8, "XZUBIPCREQUESTMSG.qwSize");
static_assert(offsetof(XZUBIPCREQUESTMSG, nKey) == 16, "XZUBIPCREQUESTMSG.nKey");
static_assert(sizeof(XZUBIPCRESPONSEMSG) == 16, "XZUBIPCRESPONSEMSG");
static_assert(offsetof(XZUBIPCRESPONSEMSG, dwStatus) == 4, "XZUBIPCRESPONSEMSG.dwStatus");
static_assert(offsetof(XZUBIPCRESPONSEMSG, qwSize) == 8, "XZUBIPCRESPONSEMSG.qwSize");
static_assert(sizeof(XZUBIPCPROOF) == 32, "XZUBIPCPROOF");
static_assert(offsetof(XZUBIPCPROOF, nDaemonKey) == 8, "XZUBIPCPROOF.nDaemonKey");
static_assert(offsetof(XZUBIPCPROOF, qwSegmentSize) == 16, "XZUBIPCPROOF.qwSegmentSize");
static_assert(offsetof(XZUBIPCPROOF, nClient) == 24, "XZUBIPCPROOF.nClient");
static_assert(offsetof(XZUBIPCPROOF, nSetId) == 28, "XZUBIPCPROOF.nSetId");
static_assert(sizeof(XZUBIPCRESOURCECONTROL) == 32, "XZUBIPCRESOURCECONTROL");
static_assert(offsetof(XZUBIPCRESOURCECONTROL, dwOnline) == 16, "XZUBIPCRESOURCECONTROL.dwOnline");
static_assert(offsetof(XZUBIPCRESOURCECONTROL, pszNode) == 24, "XZUBIPCRESOURCECONTROL.pszNode");
static_assert(sizeof(XZUBIPCRECEIVEHEALTHTABLE) == 16, "XZUBIPCRECEIVEHEALTHTABLE");
static_assert(sizeof(XZUBIPCUPDATECLUSTERHEALTH) == 32, "XZUBIPCUPDATECLUSTERHEALTH");
static_assert(offsetof(XZUBIPCUPDATECLUSTERHEALTH, dwHealth) == 24, "XZUBIPCUPDATECLUSTERHEALTH.dwHealth");
static_assert(sizeof(XZUBIPCPOSTMIGRATECLEANUP) == 24, "XZUBIPCPOSTMIGRATECLEANUP");
static_assert(offsetof(XZUBIPCPOSTMIGRATECLEANUP, dwType) == 16, "XZUBIPCPOSTMIGRATECLEANUP.dwType");
static_assert(sizeof(XVFSREQUEST) == 24, "XVFSREQUEST");
static_assert(offsetof(XVFSREQUEST, pszParam) == 8, "XVFSREQUEST.pszParam");
static_assert(offsetof(XVFSREQUEST, pszData) == 16, "XVFSREQUEST.pszData");
static_assert(sizeof(XVFSRESPONSE) == 16, "XVFSRESPONSE");
static_assert(offsetof(XVFSRESPONSE, pszText) == 8, "XVFSRESPONSE.pszText");
#endif

#endif
