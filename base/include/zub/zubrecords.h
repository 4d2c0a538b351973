/* Shared records: the state of clusters, peers and resources as every
 * deliverable exchanges it. Several of them travel byte for byte inside IPC
 * messages, so their layout (4-byte packing, x86-64, little-endian) is a wire
 * format: every size and offset is pinned by a static_assert below.
 *
 * A top-level record starts with a 64-bit size tag holding its own size; list
 * elements carry none. Texts are NUL-terminated heap strings from
 * ZUBLIB_Alloc (or NULL); a record owns its texts and every list hanging from
 * it. Create, copy and release records only through zub/zubrecordops.h.
 *
 * With 4-byte packing an 8-byte field may sit at an address that is only
 * 4-aligned (the lists of _XZUBCLUSTER, for example). Read and assign such
 * fields by member access; do not bind a reference to one (gtest's EXPECT_EQ
 * does: compare a copy) nor dereference a T** pointing at one. The record
 * functions accept such addresses as their T** destinations. */
#ifndef ZUB_ZUBRECORDS_H
#define ZUB_ZUBRECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "zub/zubguid.h"

/* Fixed name fields hold at most 128 (names, addresses, locations) or 256
 * (distinguished names, user names) characters and their NUL. */
#define ZUB_NAME_SIZE 129
#define ZUB_DN_SIZE 257

#pragma pack(push, 4)

typedef struct _XZUBPEER _XZUBPEER;
typedef struct _XZUBPEERSTATUS _XZUBPEERSTATUS;
typedef struct _XZUBCONNECTION _XZUBCONNECTION;
typedef struct _XZUBRESOURCEPEER _XZUBRESOURCEPEER;
typedef struct _XZUBXFORM _XZUBXFORM;
typedef struct _XZUBRESOURCESTATUS _XZUBRESOURCESTATUS;
typedef struct _XZUBMONITOR _XZUBMONITOR;
typedef struct _XZUBRULE _XZUBRULE;
typedef struct _XZUBRULECONSTRUCT _XZUBRULECONSTRUCT;
typedef struct _XZUBSCRIPTDATA _XZUBSCRIPTDATA;
typedef struct _XZUBNVPAIR _XZUBNVPAIR;

/* One cluster of the group with its group settings; tag 460. */
typedef struct _XZUBCLUSTER {
  uint64_t qwSize;
  char szName[ZUB_NAME_SIZE];
  char szDN[ZUB_DN_SIZE];
  uint32_t dwFlags;       /* bit 0 enabled for the group, bit 4 automatic failover */
  uint32_t dwRevision;    /* vEKZUBRevision; 0 = not enabled */
  _XZUBPEER* pPeers;
  _XZUBXFORM* pXforms;
  _XZUBMONITOR* pMonitors;
  _XZUBRULE* pRules;
  char* pszSettings;      /* vEKZUBSettings */
  char* pszAffSettings;   /* vEKZUBAFFSettings */
  char* pszNodeMap;       /* vEKZUBNodeMap */
} _XZUBCLUSTER;

/* A cluster with the state of its peers as the engine caches it; tag 480. */
typedef struct _XZUBCLUSTERDATA {
  uint64_t qwSize;
  uint32_t dwNeededRevision;  /* refresh due while above the cluster's revision */
  _XZUBCLUSTER xCluster;      /* with its own tag 460 */
  _XZUBPEERSTATUS* pPeerStatus;
} _XZUBCLUSTERDATA;

/* One cluster resource with its group settings; tag 448. */
typedef struct _XZUBRESOURCE {
  uint64_t qwSize;
  char szName[ZUB_NAME_SIZE];
  char szDN[ZUB_DN_SIZE];     /* "cn=<name>,<cluster DN>" */
  uint32_t dwFlags;           /* bit 0 enabled, bit 30 secondary, bit 31 failover mode */
  uint32_t dwRevision;        /* vEKZUBRevision */
  uint32_t dwPriority;        /* vEKZUBPriority */
  _XZUBRESOURCEPEER* pPeers;  /* preferred peers in order of preference */
  _XZUBXFORM* pXforms;
  _XZUBSCRIPTDATA* pLoadScripts;
  _XZUBSCRIPTDATA* pUnloadScripts;
  char* pszSettings;
} _XZUBRESOURCE;

/* A resource as the engine caches it; tag 608, and a list element. */
typedef struct _XZUBRESOURCEDATA {
  uint64_t qwSize;
  uint32_t dwRevision;        /* of the cached copy */
  uint32_t dwNeededRevision;  /* re-read due while above dwRevision */
  _XZUBRESOURCE xResource;    /* with its own tag 448 */
  char szLocation[ZUB_NAME_SIZE];  /* cluster where it runs; empty when secondary */
  uint32_t dwState;           /* bit 0 busy, bit 31 refresh mark */
  struct _XZUBRESOURCEDATA* pNext;
} _XZUBRESOURCEDATA;

/* One peer cluster of the group; list element. */
struct _XZUBPEER {
  char szName[ZUB_NAME_SIZE];
  char szAddress[ZUB_NAME_SIZE];  /* where the peer's CIM object manager is reached */
  _XZUBPEERSTATUS* pStatus;       /* states this peer reported for the clusters it sees */
  _XZUBPEER* pNext;
};

/* The connection state of one peer cluster; list element. */
struct _XZUBPEERSTATUS {
  char szName[ZUB_NAME_SIZE];
  uint32_t dwState;           /* _EZUBCONNSTATE, 0 = okay */
  uint32_t dwFlags;           /* bit 31 refresh mark */
  int64_t llDownSince;        /* seconds (minus one) since the state left 0; 0 while okay */
  int64_t llDownSinceUsec;
  _XZUBPEERSTATUS* pNext;
};

/* Head of a list of connections; tag 16. */
typedef struct _XZUBPEERCONNECTIONS {
  uint64_t qwSize;
  _XZUBCONNECTION* pConnections;
} _XZUBPEERCONNECTIONS;

/* The CIM connection of this cluster to one peer; list element. */
struct _XZUBCONNECTION {
  char szName[ZUB_NAME_SIZE];
  char szUser[ZUB_DN_SIZE];       /* user of the stored credentials */
  char szAddress[ZUB_NAME_SIZE];
  uint32_t dwState;               /* _EZUBCONNSTATE */
  _XZUBCONNECTION* pNext;
};

/* One preferred peer of a resource; list element. */
struct _XZUBRESOURCEPEER {
  char szName[ZUB_NAME_SIZE];
  uint32_t dwPreference;          /* position in the list, from 0 */
  _XZUBRESOURCEPEER* pNext;
};

/* One search-and-replace rule for site-specific script text; list element. */
struct _XZUBXFORM {
  char* pszSearch;
  char* pszReplace;
  char* pszDescription;
  uint32_t dwRegex;               /* non-zero: the search text is a regular expression */
  _XZUBGUID xKey;
  _XZUBXFORM* pNext;
};

/* The status of one cluster for the control files; tag 156. */
typedef struct _XZUBSTATUS {
  uint64_t qwSize;
  char szName[ZUB_NAME_SIZE];
  _XZUBPEERSTATUS* pPeerStatus;
  _XZUBRESOURCESTATUS* pResourceStatus;
} _XZUBSTATUS;

/* List element of _XZUBSTATUS. */
struct _XZUBRESOURCESTATUS {
  char szName[ZUB_NAME_SIZE];
  char szLocation[ZUB_NAME_SIZE];
  uint32_t dwState;               /* 1 secondary, 0 primary at the location */
  uint32_t dwFlags;               /* state flags of _XZUBRESOURCEDATA */
  _XZUBRESOURCESTATUS* pNext;
};

/* One migration request; tag 1040. */
typedef struct _XZUBMIGRATEDATA {
  uint64_t qwSize;
  char szResource[ZUB_NAME_SIZE];
  char szSource[ZUB_NAME_SIZE];       /* "*" = where it runs now */
  char szDestination[ZUB_NAME_SIZE];  /* "." = this cluster, empty = chosen */
  char szNode[ZUB_NAME_SIZE];         /* may be empty */
  char aszSkip[4][ZUB_NAME_SIZE];     /* clusters the destination choice skips */
} _XZUBMIGRATEDATA;

/* The reply of a request sent into a control file; tag 24. */
typedef struct _XZUBREMOTERESULT {
  uint64_t qwSize;
  char* pszText;                  /* heap text, released with the record */
  uint64_t qwLength;
} _XZUBREMOTERESULT;

/* One health monitor definition; list element. */
struct _XZUBMONITOR {
  uint32_t dwIndicationMax;
  uint32_t dwLooksAlive;          /* seconds */
  uint32_t dwIsAlive;             /* seconds */
  uint32_t dwFlags;               /* bit 0 enabled; bits 1-2 platforms */
  char szName[ZUB_NAME_SIZE];     /* monitor program */
  char aszClusters[4][ZUB_NAME_SIZE];  /* an empty entry ends them */
  char* pszParams;
  _XZUBMONITOR* pNext;
};

/* One failover rule; list element. */
struct _XZUBRULE {
  char szCluster[ZUB_NAME_SIZE];
  _XZUBRULECONSTRUCT* pConstructs;
  _XZUBRULE* pNext;
};

/* One condition of a rule; list element. */
struct _XZUBRULECONSTRUCT {
  int32_t nValue;
  char szMonitor[ZUB_NAME_SIZE];
  uint32_t dwOperator;            /* 0 lt, 1 lteq, 2 gt, 3 gteq, 4 eq */
  uint32_t dwType;                /* 0 connection, 1 indication */
  _XZUBRULECONSTRUCT* pNext;
};

/* One SAN-management script of a resource; list element. */
struct _XZUBSCRIPTDATA {
  char* pszName;
  char* pszDescription;
  _XZUBGUID xKey;
  _XZUBGUID xAuthKey;             /* zero unless a run holds one */
  uint16_t wOrder;
  uint32_t dwFlags;               /* bit 0: the script calls CIM */
  uint32_t dwScheme;              /* 1 https, 0 http */
  char* pszHost;
  uint16_t wPort;
  char* pszNamespace;
  char* pszPrincipal;
  char* pszCredentials;
  _XZUBNVPAIR* pParams;
  char* pszScript;
  _XZUBSCRIPTDATA* pNext;
};

/* A name/value pair; list element. */
struct _XZUBNVPAIR {
  char* pszName;
  char* pszValue;
  _XZUBNVPAIR* pNext;
};

#pragma pack(pop)

/* Directory attribute and object-class names, indexed by number. */
#ifdef __cplusplus
extern "C" {
#endif
extern const char* const g_ppszZubAttrs[27];
extern const char* const g_ppszZubClasses[13];
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define ZUB_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

static_assert(sizeof(_XZUBCLUSTER) == 460, "_XZUBCLUSTER");
ZUB_AT(_XZUBCLUSTER, qwSize, 0);
ZUB_AT(_XZUBCLUSTER, szName, 8);
ZUB_AT(_XZUBCLUSTER, szDN, 137);
ZUB_AT(_XZUBCLUSTER, dwFlags, 396);
ZUB_AT(_XZUBCLUSTER, dwRevision, 400);
ZUB_AT(_XZUBCLUSTER, pPeers, 404);
ZUB_AT(_XZUBCLUSTER, pXforms, 412);
ZUB_AT(_XZUBCLUSTER, pMonitors, 420);
ZUB_AT(_XZUBCLUSTER, pRules, 428);
ZUB_AT(_XZUBCLUSTER, pszSettings, 436);
ZUB_AT(_XZUBCLUSTER, pszAffSettings, 444);
ZUB_AT(_XZUBCLUSTER, pszNodeMap, 452);

static_assert(sizeof(_XZUBCLUSTERDATA) == 480, "_XZUBCLUSTERDATA");
ZUB_AT(_XZUBCLUSTERDATA, qwSize, 0);
ZUB_AT(_XZUBCLUSTERDATA, dwNeededRevision, 8);
ZUB_AT(_XZUBCLUSTERDATA, xCluster, 12);
ZUB_AT(_XZUBCLUSTERDATA, xCluster.pPeers, 416);  /* the IPC sends the 416 bytes before it raw */
ZUB_AT(_XZUBCLUSTERDATA, xCluster.pXforms, 424);
ZUB_AT(_XZUBCLUSTERDATA, xCluster.pszSettings, 448);
ZUB_AT(_XZUBCLUSTERDATA, xCluster.pszAffSettings, 456);
ZUB_AT(_XZUBCLUSTERDATA, xCluster.pszNodeMap, 464);
ZUB_AT(_XZUBCLUSTERDATA, pPeerStatus, 472);

static_assert(sizeof(_XZUBRESOURCE) == 448, "_XZUBRESOURCE");
ZUB_AT(_XZUBRESOURCE, qwSize, 0);
ZUB_AT(_XZUBRESOURCE, szName, 8);
ZUB_AT(_XZUBRESOURCE, szDN, 137);
ZUB_AT(_XZUBRESOURCE, dwFlags, 396);
ZUB_AT(_XZUBRESOURCE, dwRevision, 400);
ZUB_AT(_XZUBRESOURCE, dwPriority, 404);
ZUB_AT(_XZUBRESOURCE, pPeers, 408);
ZUB_AT(_XZUBRESOURCE, pXforms, 416);
ZUB_AT(_XZUBRESOURCE, pLoadScripts, 424);
ZUB_AT(_XZUBRESOURCE, pUnloadScripts, 432);
ZUB_AT(_XZUBRESOURCE, pszSettings, 440);

static_assert(sizeof(_XZUBRESOURCEDATA) == 608, "_XZUBRESOURCEDATA");
ZUB_AT(_XZUBRESOURCEDATA, qwSize, 0);
ZUB_AT(_XZUBRESOURCEDATA, dwRevision, 8);
ZUB_AT(_XZUBRESOURCEDATA, dwNeededRevision, 12);
ZUB_AT(_XZUBRESOURCEDATA, xResource, 16);
ZUB_AT(_XZUBRESOURCEDATA, xResource.pPeers, 424);  /* the IPC sends the 424 bytes before it raw */
ZUB_AT(_XZUBRESOURCEDATA, xResource.pXforms, 432);
ZUB_AT(_XZUBRESOURCEDATA, xResource.pszSettings, 456);
ZUB_AT(_XZUBRESOURCEDATA, szLocation, 464);
ZUB_AT(_XZUBRESOURCEDATA, dwState, 596);
ZUB_AT(_XZUBRESOURCEDATA, pNext, 600);

static_assert(sizeof(_XZUBPEER) == 276, "_XZUBPEER");
ZUB_AT(_XZUBPEER, szName, 0);
ZUB_AT(_XZUBPEER, szAddress, 129);
ZUB_AT(_XZUBPEER, pStatus, 260);
ZUB_AT(_XZUBPEER, pNext, 268);

static_assert(sizeof(_XZUBPEERSTATUS) == 164, "_XZUBPEERSTATUS");
ZUB_AT(_XZUBPEERSTATUS, szName, 0);
ZUB_AT(_XZUBPEERSTATUS, dwState, 132);
ZUB_AT(_XZUBPEERSTATUS, dwFlags, 136);
ZUB_AT(_XZUBPEERSTATUS, llDownSince, 140);
ZUB_AT(_XZUBPEERSTATUS, llDownSinceUsec, 148);
ZUB_AT(_XZUBPEERSTATUS, pNext, 156);

static_assert(sizeof(_XZUBPEERCONNECTIONS) == 16, "_XZUBPEERCONNECTIONS");
ZUB_AT(_XZUBPEERCONNECTIONS, qwSize, 0);
ZUB_AT(_XZUBPEERCONNECTIONS, pConnections, 8);

static_assert(sizeof(_XZUBCONNECTION) == 528, "_XZUBCONNECTION");
ZUB_AT(_XZUBCONNECTION, szName, 0);
ZUB_AT(_XZUBCONNECTION, szUser, 129);
ZUB_AT(_XZUBCONNECTION, szAddress, 386);
ZUB_AT(_XZUBCONNECTION, dwState, 516);
ZUB_AT(_XZUBCONNECTION, pNext, 520);

static_assert(sizeof(_XZUBRESOURCEPEER) == 144, "_XZUBRESOURCEPEER");
ZUB_AT(_XZUBRESOURCEPEER, szName, 0);
ZUB_AT(_XZUBRESOURCEPEER, dwPreference, 132);
ZUB_AT(_XZUBRESOURCEPEER, pNext, 136);

static_assert(sizeof(_XZUBXFORM) == 52, "_XZUBXFORM");
ZUB_AT(_XZUBXFORM, pszSearch, 0);
ZUB_AT(_XZUBXFORM, pszReplace, 8);
ZUB_AT(_XZUBXFORM, pszDescription, 16);
ZUB_AT(_XZUBXFORM, dwRegex, 24);
ZUB_AT(_XZUBXFORM, xKey, 28);
ZUB_AT(_XZUBXFORM, pNext, 44);

static_assert(sizeof(_XZUBSTATUS) == 156, "_XZUBSTATUS");
ZUB_AT(_XZUBSTATUS, szName, 8);
ZUB_AT(_XZUBSTATUS, pPeerStatus, 140);
ZUB_AT(_XZUBSTATUS, pResourceStatus, 148);

static_assert(sizeof(_XZUBRESOURCESTATUS) == 276, "_XZUBRESOURCESTATUS");
ZUB_AT(_XZUBRESOURCESTATUS, szLocation, 129);
ZUB_AT(_XZUBRESOURCESTATUS, dwState, 260);
ZUB_AT(_XZUBRESOURCESTATUS, dwFlags, 264);
ZUB_AT(_XZUBRESOURCESTATUS, pNext, 268);

static_assert(sizeof(_XZUBMIGRATEDATA) == 1040, "_XZUBMIGRATEDATA");
ZUB_AT(_XZUBMIGRATEDATA, szResource, 8);
ZUB_AT(_XZUBMIGRATEDATA, szSource, 137);
ZUB_AT(_XZUBMIGRATEDATA, szDestination, 266);
ZUB_AT(_XZUBMIGRATEDATA, szNode, 395);
ZUB_AT(_XZUBMIGRATEDATA, aszSkip, 524);
ZUB_AT(_XZUBMIGRATEDATA, aszSkip[1], 653);
ZUB_AT(_XZUBMIGRATEDATA, aszSkip[2], 782);
ZUB_AT(_XZUBMIGRATEDATA, aszSkip[3], 911);

static_assert(sizeof(_XZUBREMOTERESULT) == 24, "_XZUBREMOTERESULT");
ZUB_AT(_XZUBREMOTERESULT, pszText, 8);
ZUB_AT(_XZUBREMOTERESULT, qwLength, 16);

static_assert(sizeof(_XZUBMONITOR) == 680, "_XZUBMONITOR");
ZUB_AT(_XZUBMONITOR, szName, 16);
ZUB_AT(_XZUBMONITOR, aszClusters, 145);
ZUB_AT(_XZUBMONITOR, pszParams, 664);
ZUB_AT(_XZUBMONITOR, pNext, 672);

static_assert(sizeof(_XZUBRULE) == 148, "_XZUBRULE");
ZUB_AT(_XZUBRULE, pConstructs, 132);
ZUB_AT(_XZUBRULE, pNext, 140);

static_assert(sizeof(_XZUBRULECONSTRUCT) == 152, "_XZUBRULECONSTRUCT");
ZUB_AT(_XZUBRULECONSTRUCT, szMonitor, 4);
ZUB_AT(_XZUBRULECONSTRUCT, dwOperator, 136);
ZUB_AT(_XZUBRULECONSTRUCT, dwType, 140);
ZUB_AT(_XZUBRULECONSTRUCT, pNext, 144);

static_assert(sizeof(_XZUBSCRIPTDATA) == 120, "_XZUBSCRIPTDATA");
ZUB_AT(_XZUBSCRIPTDATA, xKey, 16);
ZUB_AT(_XZUBSCRIPTDATA, xAuthKey, 32);
ZUB_AT(_XZUBSCRIPTDATA, wOrder, 48);
ZUB_AT(_XZUBSCRIPTDATA, dwFlags, 52);
ZUB_AT(_XZUBSCRIPTDATA, dwScheme, 56);
ZUB_AT(_XZUBSCRIPTDATA, pszHost, 60);
ZUB_AT(_XZUBSCRIPTDATA, wPort, 68);
ZUB_AT(_XZUBSCRIPTDATA, pszNamespace, 72);
ZUB_AT(_XZUBSCRIPTDATA, pParams, 96);
ZUB_AT(_XZUBSCRIPTDATA, pszScript, 104);
ZUB_AT(_XZUBSCRIPTDATA, pNext, 112);

static_assert(sizeof(_XZUBNVPAIR) == 24, "_XZUBNVPAIR");

#undef ZUB_AT
#endif

#endif
