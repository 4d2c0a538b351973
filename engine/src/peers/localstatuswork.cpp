// Peers: the connections to the peer clusters, their credentials and their status queries.
// The own entry's status query as a work item.
#include "peers/localstatuswork.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "peers/peerstatuswork.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/peerstatus.h"
#include "zubeng/status.h"

CLocalStatusWork::CLocalStatusWork(const char* name)
    : CWork(kStatusQueryPriority), m_pszName(strdup(name ? name : "")) {
  if (!m_pszName) throw std::bad_alloc();
}

CLocalStatusWork::~CLocalStatusWork() { std::free(m_pszName); }

void CLocalStatusWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "LocalStatusWork(100.r862): Local Status Work\n");
  ZUBLIB_Log(LOG_INFO, "LocalStatusWork(101.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CLocalStatusWork::DoWork() {
  if (g_nLogLevel.load() > 0) ZUBLIB_Log(LOG_DEBUG, "LocalStatusWork(72.r862): Querying status of local cluster");
  _EZUBCONNSTATE state = ZUBENG_CheckConnection(m_pszName);
  g_cxStatus.UpdatePeerData(m_pszName, state);
  return g_cxStatus.StatusWorkComplete(m_pszName);
}
