/* Allocation, deep copy and release of the shared records. Every record is
 * made and released only here, so that one built in one deliverable can be
 * released in another.
 *
 * Allocation functions return a zero-filled record with its size tag (NULL
 * when memory runs out; with g_bTrace a "Memory(<line>.r862)" line is logged).
 * Release functions return 0, or ERR_INVALID_PARAMETER (1006) for a NULL
 * record or a wrong size tag, in which case nothing is released; untagged list
 * elements accept NULL.
 *
 * The functions marked "also ZUBSDK_" carry that second export name at the
 * same entry point; the IPC libraries look them up by it with dlsym. */
#ifndef ZUB_ZUBRECORDOPS_H
#define ZUB_ZUBRECORDOPS_H

#include <stddef.h>
#include <stdint.h>

#include "zub/zuberror.h"
#include "zub/zubrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Plain blocks for record texts: malloc and free underneath. */
void* ZUBLIB_Alloc(size_t size);                         /* also ZUBSDK_ */
uint32_t ZUBLIB_Free(void* p);                           /* also ZUBSDK_; NULL is ignored */

_XZUBCLUSTER* ZUBLIB_AllocCluster(void);
_XZUBRESOURCE* ZUBLIB_AllocResource(void);
_XZUBSTATUS* ZUBLIB_AllocStatus(void);
_XZUBREMOTERESULT* ZUBLIB_AllocRemoteResult(void);
_XZUBPEER* ZUBLIB_AllocPeer(void);                       /* also ZUBSDK_ */
_XZUBRESOURCEPEER* ZUBLIB_AllocResourcePeer(void);       /* also ZUBSDK_ */
_XZUBMONITOR* ZUBLIB_AllocMonitor(void);
_XZUBRULE* ZUBLIB_AllocRule(void);
_XZUBRULECONSTRUCT* ZUBLIB_AllocRuleConstruct(void);
_XZUBSCRIPTDATA* ZUBLIB_AllocScriptData(void);
_XZUBNVPAIR* ZUBLIB_AllocNVPair(void);
_XZUBXFORM* ZUBLIB_AllocXform(void);                     /* also ZUBSDK_ */
_XZUBPEERSTATUS* ZUBLIB_AllocPeerStatus(void);           /* also ZUBSDK_ */
_XZUBRESOURCESTATUS* ZUBLIB_AllocResourceStatus(void);
_XZUBPEERCONNECTIONS* ZUBLIB_AllocPeerConnections(void); /* also ZUBSDK_ */
_XZUBCONNECTION* ZUBLIB_AllocConnection(void);           /* also ZUBSDK_ */
_XZUBCLUSTERDATA* ZUBLIB_AllocClusterData(void);         /* also ZUBSDK_; inner tag 460 */
_XZUBRESOURCEDATA* ZUBLIB_AllocResourceData(void);       /* also ZUBSDK_; inner tag 448 */
_XZUBMIGRATEDATA* ZUBLIB_AllocMigrateData(void);

/* A pair holding heap copies of name and value (NULL stays NULL); NULL when
 * any allocation fails, with nothing left behind. */
_XZUBNVPAIR* ZUBLIB_AllocNVPairE(const char* name, const char* value);

/* Tagged records. withRecord / withHead: also release the record itself,
 * otherwise only its lists and texts, whose pointers become NULL. */
uint32_t ZUBLIB_FreeCluster(_XZUBCLUSTER* p, int withRecord);
uint32_t ZUBLIB_FreeClusterData(_XZUBCLUSTERDATA* p);            /* also ZUBSDK_ */
uint32_t ZUBLIB_FreeResource(_XZUBRESOURCE* p, int withRecord);
uint32_t ZUBLIB_FreeResourceData(_XZUBRESOURCEDATA* p, int rest); /* also ZUBSDK_ */
uint32_t ZUBLIB_FreeStatus(_XZUBSTATUS* p);
uint32_t ZUBLIB_FreePeerConnections(_XZUBPEERCONNECTIONS* p, int withHead); /* also ZUBSDK_ */
uint32_t ZUBLIB_FreeMigrateData(_XZUBMIGRATEDATA* p);
uint32_t ZUBLIB_FreeRemoteResult(_XZUBREMOTERESULT* p);

/* List elements. rest: also release every element behind p. */
uint32_t ZUBLIB_FreePeer(_XZUBPEER* p, int rest);
uint32_t ZUBLIB_FreePeerStatus(_XZUBPEERSTATUS* p, int rest);
uint32_t ZUBLIB_FreeResourceStatus(_XZUBRESOURCESTATUS* p, int rest);
uint32_t ZUBLIB_FreeResourcePeer(_XZUBRESOURCEPEER* p, int rest);
uint32_t ZUBLIB_FreeConnection(_XZUBCONNECTION* p, int rest);
uint32_t ZUBLIB_FreeXform(_XZUBXFORM* p, int rest);
uint32_t ZUBLIB_FreeNVPair(_XZUBNVPAIR* p, int rest);
uint32_t ZUBLIB_FreeScriptData(_XZUBSCRIPTDATA* p, int rest);
/* These always release the whole list. */
uint32_t ZUBLIB_FreeMonitor(_XZUBMONITOR* p);
uint32_t ZUBLIB_FreeRule(_XZUBRULE* p);
uint32_t ZUBLIB_FreeRuleConstruct(_XZUBRULECONSTRUCT* p);

/* Memory report at shutdown: there is nothing to report. */
#ifdef __cplusplus
void ZUBLIB_DumpMemory(int detail = 0);
#else
void ZUBLIB_DumpMemory(int detail);
#endif

/* Deep copy of cluster data: the inner cluster as ZUBLIB_CopyClusterStruct,
 * then the peer statuses in the same order. dst keeps its size tag and its
 * needed revision. Returns 0, 1006 for a NULL record, 1007 for want of memory
 * (what was copied so far stays in dst and is released normally). */
uint32_t ZUBLIB_CopyClusterDataStruct(_XZUBCLUSTERDATA* dst, const _XZUBCLUSTERDATA* src); /* also ZUBSDK_ */

/* Deep copy of resource data: the first element into dst (whose next pointer
 * becomes NULL and whose two revisions stay); with `all`, every further
 * element of src's list into a new element inserted directly behind dst, so
 * R1 R2 R3 gives R1 R3 R2. Further elements start with revisions 0. */
uint32_t ZUBLIB_CopyResourceDataStruct(_XZUBRESOURCEDATA* dst, const _XZUBRESOURCEDATA* src,
                                       int all); /* also ZUBSDK_ */

#ifdef __cplusplus
}

/* Typed copies. Those returning void throw _EZUBERROR ERR_NO_MEMORY when an
 * allocation fails (ERR_INVALID_PARAMETER for a NULL destination); each new
 * element is linked into the destination before its texts are copied, so a
 * failure leaves nothing unowned. "In front" copies put each copy ahead of
 * what *dst holds, so they come out in reverse order; the others keep the
 * order and append behind what *dst holds. */
void ZUBLIB_CopyString(char** dst, const char* src);
/* dst is bound as a reference: pass an aligned pointer variable (or the
 * status list of _XZUBCLUSTERDATA), not a field of a list element. */
void ZUBLIB_CopyPeerStatusStruct(_XZUBPEERSTATUS*& dst, const _XZUBPEERSTATUS* src);
void ZUBLIB_CopyResourcePeerStruct(_XZUBRESOURCEPEER** dst, const _XZUBRESOURCEPEER* src);
void ZUBLIB_CopyPeerStruct(_XZUBPEER** dst, const _XZUBPEER* src);       /* in front */
void ZUBLIB_CopyXformStruct(_XZUBXFORM** dst, const _XZUBXFORM* src);    /* in front */
void ZUBLIB_CopyNVPair(_XZUBNVPAIR** dst, const _XZUBNVPAIR* src);       /* in front */
/* In front; the authorisation key is not copied (it stays zero). */
void ZUBLIB_CopyScriptData(_XZUBSCRIPTDATA** dst, const _XZUBSCRIPTDATA* src);

/* Same order; return 0, 1006 for a NULL destination, or 1007. */
uint32_t ZUBLIB_CopyRuleConstructStruct(_XZUBRULECONSTRUCT** dst, const _XZUBRULECONSTRUCT* src);
uint32_t ZUBLIB_CopyRuleStruct(_XZUBRULE** dst, const _XZUBRULE* src);
uint32_t ZUBLIB_CopyMonitorStruct(_XZUBMONITOR** dst, const _XZUBMONITOR* src);

/* Record copies: release dst's lists and texts, take all of src's bytes,
 * then deep-copy its lists (cluster: rules and monitors in order, peers and
 * transformations reversed; resource: preferred peers in order, the others
 * reversed) and texts. A resource copy whose revision is 0 while enabled
 * keeps dst's former revision. Return 0, 1006 for a NULL record, or 1007. */
uint32_t ZUBLIB_CopyClusterStruct(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src);
uint32_t ZUBLIB_CopyResourceStruct(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src);

/* Copy in directory order: the record copies above, then the lists they put
 * in front turned back, so every list of dst is in src's order (what is
 * read from the directory, written back or handed on keeps its order). The
 * codes of the copies they wrap; the lists are turned also after a failure. */
uint32_t ZUBLIB_CopyClusterInOrder(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src);
uint32_t ZUBLIB_CopyClusterDataInOrder(_XZUBCLUSTERDATA* dst, const _XZUBCLUSTERDATA* src);
uint32_t ZUBLIB_CopyResourceInOrder(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src);
/* The same turn for a resource the copies filled, for example each element
 * of ZUBLIB_CopyResourceDataStruct (whose own element order stays). */
void ZUBLIB_StraightenResource(_XZUBRESOURCE* resource);
#endif

#endif
