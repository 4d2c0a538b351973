// Minimal peer status upkeep: the own peer entry is real; the status queries
// have no CIM client to ask yet, so every peer stays in state 5 (unknown)
// and the query bit is released. Peer status upkeep replaces this file.
#include "pending_peerstatus.h"

#include <string.h>
#include <strings.h>

#include <string>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubeng/xmldocs.h"

namespace {

// A null name or one of ZUB_NAME_SIZE characters or more leaves the field empty rather than cut
// short.
void CopyName(char (&field)[ZUB_NAME_SIZE], const char* name) {
  field[0] = '\0';
  if (name && strlen(name) < sizeof field) strcpy(field, name);
}

}  // namespace

uint32_t ZUBLIB_GetThisClustersPeerXml(CDsmlString* xml) {
  if (!xml) return ERR_INVALID_PARAMETER;
  _XZUBPEER peer;
  memset(&peer, 0, sizeof peer);
  CDsmlString name = g_strClusterName, address = g_strClusterIPAddress;
  // The record is zeroed and the copy stops one short of the field size, so the last byte stays a
  // terminator and a longer name or address is cut.
  strncpy(peer.szName, name.GetString(), sizeof peer.szName - 1);
  strncpy(peer.szAddress, address.GetString(), sizeof peer.szAddress - 1);
  std::string document;
  uint32_t rc = ZUBENG_FormatPeerXml(&peer, &document);
  if (rc == ERR_SUCCESS) *xml = CDsmlString(document.c_str());
  return rc;
}

int ZUBLIB_IsThisClustersPeerXml(const char* text) {
  CDsmlString name = g_strClusterName;
  if (!text || name.GetLength() == 0) return 0;
  // Only the first <cluster> and the first </cluster> count. If the close tag comes first the
  // distance is negative and never equals the name's length, and an empty own name matches
  // nothing.
  const char* open = strstr(text, "<cluster>");
  const char* close = strstr(text, "</cluster>");
  if (!open || !close) return 0;
  const char* start = open + strlen("<cluster>");
  return close - start == static_cast<long>(name.GetLength()) &&
         strncasecmp(start, name.GetString(), name.GetLength()) == 0;
}

CLocalStatusWork::CLocalStatusWork(const char* cluster) : CWork(50) { CopyName(m_szCluster, cluster); }
CLocalStatusWork::~CLocalStatusWork() = default;

void CLocalStatusWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "LocalStatusWork(100.r862): Local Status Work\n");
  ZUBLIB_Log(LOG_INFO, "LocalStatusWork(101.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CLocalStatusWork::DoWork() {
  // No query is made: the state is recorded as unknown and the query bit is always released, with
  // its result returned.
  g_cxStatus.UpdatePeerData(m_szCluster, CONN_UNKNOWN);
  return g_cxStatus.StatusWorkComplete(m_szCluster);
}

CPeerStatusWork::CPeerStatusWork(const char* cluster, bool queued) : CWork(50), m_bQueued(queued) {
  CopyName(m_szCluster, cluster);
}
CPeerStatusWork::~CPeerStatusWork() {
  if (m_pxStatus) ZUBLIB_FreeStatus(m_pxStatus);
}

void CPeerStatusWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "PeerStatusWork(282.r862): Peer Status Work - Cluster: %s\n", m_szCluster);
  ZUBLIB_Log(LOG_INFO, "PeerStatusWork(283.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CPeerStatusWork::DoWork() {
  // m_pxStatus stays null, so Status() gives null. The bit is released only for a queued item, and
  // the result is always ERR_CIM_CLIENT.
  g_cxStatus.UpdatePeerData(m_szCluster, CONN_UNKNOWN);
  if (m_bQueued) g_cxStatus.StatusWorkComplete(m_szCluster);
  return ERR_CIM_CLIENT;
}
