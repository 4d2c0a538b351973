// Peers: the connections to the peer clusters, their credentials and their status queries.
// The new master's update of the cluster's own entry in its peer list.
#include "peers/updatelocalpeerwork.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "directory/attrs.h"
#include "documents/common.h"
#include "status/dirform.h"
#include "status/statusinternal.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/peerstatus.h"
#include "zubeng/refresh.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace {

using namespace ZubEng::Names;

// An address written as a host name rather than as digits and dots.
bool IsHostName(const char* address) {
  for (const char* p = address; *p; ++p)
    if ((*p < '0' || *p > '9') && *p != '.') return true;
  return false;
}

}  // namespace

CUpdateLocalPeerWork::~CUpdateLocalPeerWork() = default;

void CUpdateLocalPeerWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "UpdateLocalPeerWork(209.r862): Update Local Peer Work\n");
  ZUBLIB_Log(LOG_INFO, "UpdateLocalPeerWork(210.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CUpdateLocalPeerWork::DoWork() {
  uint32_t eErr = ERR_SUCCESS;
  try {
    const CDsmlString dn = g_strClusterDN.Get();
    CDsmlEntry entry;
    if ((eErr = ZUBLIB_ReadEntry(dn.GetString(), false, &entry)) != ERR_SUCCESS) return eErr;
    // Only a cluster enabled for the group keeps a peer list.
    const uint32_t revision = ZubStatus::Number(ZubStatus::Attribute(entry, ATTR_ZUBREVISION));
    if (revision == 0) return ERR_SUCCESS;

    CDsmlString own;
    if ((eErr = ZUBLIB_GetThisClustersPeerXml(&own)) != ERR_SUCCESS) return eErr;
    ZubStatus::CModList mods;
    for (const CDsmlString& value : ZubStatus::Attribute(entry, ATTR_PEERS).GetStringValueArray()) {
      if (!ZUBLIB_IsThisClustersPeerXml(value.GetString())) continue;
      _XZUBPEER peer;
      std::memset(&peer, 0, sizeof peer);
      bool parsed = ZUBLIB_ParsePeerXml(value.GetString(), value.GetLength(), &peer) == ERR_SUCCESS;
      // An address given as a host name stays a host name.
      if (parsed && IsHostName(peer.szAddress)) return ERR_SUCCESS;
      const CDsmlString address = g_strClusterIPAddress.Get();
      if (std::strcmp(peer.szAddress, address.GetString()) == 0) return ERR_SUCCESS;
      mods.DeleteValue(ATTR_PEERS, ZubEng::WrapCdata(ZubEng::DsmlText(value)));
      break;
    }
    mods.Add(ATTR_PEERS, ZubEng::WrapCdata(ZubEng::DsmlText(own)));
    mods.Replace(ATTR_ZUBREVISION, ZubStatus::Decimal(revision + 1));
    eErr = mods.Apply(dn.GetString(), false);
    if (eErr == ERR_SUCCESS) {
      ZUBENG_RefreshCacheOnAllNodes(1, revision + 1, nullptr, 0);
      g_cxStatus.RefreshLocalCache(1, revision + 1, nullptr, 0);
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "UpdateLocalPeerWork(180.r862):");
  }
  ZUB_CHECK("UpdateLocalPeerWork(190.r862):", ERR_SUCCESS == eErr);
  return eErr;
}
