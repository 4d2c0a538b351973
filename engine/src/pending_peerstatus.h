// Peer status upkeep as the status engine uses it, until it is built: the
// own peer entry of the cluster object and the two status work items.
#pragma once

#include <cstdint>

#include "dsml/dsmlstring.h"
#include "zub/zubrecords.h"
#include "zubeng/work.h"

// The own peer entry document: <peer><cluster>NAME</cluster>
// <address>ADDRESS</address></peer> of this cluster. 0, or 1006 for a name
// or address that XML cannot carry.
uint32_t ZUBLIB_GetThisClustersPeerXml(CDsmlString* xml);
// 1 when the text is this cluster's own peer entry (the cluster element's
// text equals this cluster's name in any letter case), else 0.
int ZUBLIB_IsThisClustersPeerXml(const char* text);

// The status query of this cluster's own entry ("." or its name).
class CLocalStatusWork : public CWork {
 public:
  explicit CLocalStatusWork(const char* cluster);
  ~CLocalStatusWork() override;
  const char* Name() const override { return "CLocalStatusWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

 private:
  char m_szCluster[ZUB_NAME_SIZE];
};

// The status query of a peer cluster. Queued by the status engine it owns
// the peer's query bit and releases it when done; run directly (queued
// false) it leaves the bit to whoever holds it.
class CPeerStatusWork : public CWork {
 public:
  CPeerStatusWork(const char* cluster, bool queued);
  ~CPeerStatusWork() override;
  const char* Name() const override { return "CPeerStatusWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  // The status record the query filled; null when it filled none.
  _XZUBSTATUS* Status() { return m_pxStatus; }

 private:
  char m_szCluster[ZUB_NAME_SIZE];
  _XZUBSTATUS* m_pxStatus = nullptr;
  bool m_bQueued;
};
