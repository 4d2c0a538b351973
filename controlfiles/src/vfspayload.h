// Payload pieces that several verbs write: transformations, peers and
// resource scripts, and the records the verbs fetch, released on every path.
#pragma once

#include <memory>

#include "vfsreply.h"
#include "zub/zubrecordops.h"
#include "zub/zubrecords.h"

namespace ZubVfs {

struct XFreeCluster { void operator()(_XZUBCLUSTER* p) const { ZUBLIB_FreeCluster(p, 1); } };
struct XFreeClusterData { void operator()(_XZUBCLUSTERDATA* p) const { ZUBLIB_FreeClusterData(p); } };
struct XFreeResource { void operator()(_XZUBRESOURCE* p) const { ZUBLIB_FreeResource(p, 1); } };
struct XFreeResourceData { void operator()(_XZUBRESOURCEDATA* p) const { ZUBLIB_FreeResourceData(p, 1); } };
struct XFreeStatus { void operator()(_XZUBSTATUS* p) const { ZUBLIB_FreeStatus(p); } };
struct XFreeConnections { void operator()(_XZUBPEERCONNECTIONS* p) const { ZUBLIB_FreePeerConnections(p, 1); } };
struct XFreeRemote { void operator()(_XZUBREMOTERESULT* p) const { ZUBLIB_FreeRemoteResult(p); } };
typedef std::unique_ptr<_XZUBCLUSTER, XFreeCluster> ClusterPtr;
typedef std::unique_ptr<_XZUBCLUSTERDATA, XFreeClusterData> ClusterDataPtr;
typedef std::unique_ptr<_XZUBRESOURCE, XFreeResource> ResourcePtr;
typedef std::unique_ptr<_XZUBRESOURCEDATA, XFreeResourceData> ResourceDataPtr;
typedef std::unique_ptr<_XZUBSTATUS, XFreeStatus> StatusPtr;
typedef std::unique_ptr<_XZUBPEERCONNECTIONS, XFreeConnections> ConnectionsPtr;
typedef std::unique_ptr<_XZUBREMOTERESULT, XFreeRemote> RemotePtr;

// "<xforms>" with one "<xform>" per rule. The regex attribute in capitals
// ("TRUE") or not; the key written or not; a line feed after the search start
// tag or not.
struct XXFORMSTYLE {
  bool bCapitals;
  bool bKey;
  bool bSearchNewline;
};
void WriteXforms(CReply& reply, const _XZUBXFORM* xforms, const XXFORMSTYLE& style);
// One "<pexa>" per script; stored credentials are never shown.
void WriteScripts(CReply& reply, const _XZUBSCRIPTDATA* scripts);
// "<affSettings enabled=...>" with the monitor and rule documents; the lists'
// elements are written when there are entries, or always. 0, or 1007 when a
// document cannot be made (the list ends there).
uint32_t WriteAffSettings(CReply& reply, const _XZUBCLUSTER& cluster, bool listsAlways);

// The state words of a connection.
const char* ConnectionWord(uint32_t state);

// What credentials look like in replies.
extern const char kMaskedCredentials[];

}  // namespace ZubVfs
