// Peers: the connections to the peer clusters, their credentials and their status queries.
// The status query of one peer cluster: its view of the group (its peers
// with their connection states) and the state and location of every
// resource it serves, through the peer's pooled client.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubcim/client.h"
#include "zubeng/work.h"

// The status queries of the peers and of this cluster run on the priority
// pool: failover reads the connection states they record, and heals and
// migrations may hold every thread of the normal pool for many minutes.
constexpr uint32_t kStatusQueryPriority = 40;

class CPeerStatusWork : public CWork {
 public:
  // The peer's name, cut to 128 characters. Queued by the status engine, the
  // item holds the peer's query bit and clears it when done; run directly
  // (queued false) it leaves the bit to the query that holds it.
  CPeerStatusWork(const char* peer, bool queued);
  ~CPeerStatusWork() override;
  CPeerStatusWork(const CPeerStatusWork&) = delete;
  CPeerStatusWork& operator=(const CPeerStatusWork&) = delete;

  const char* Name() const override { return "CPeerStatusWork"; }
  void Dump(void* context) const override;
  // Queries the peer, hands the report to the status engine, records the
  // connection state and ends the query: 0, or 1020 when the peer could not
  // be asked (no usable connection, a failed call), 1007.
  uint32_t DoWork() override;

  // The report once DoWork made one (null before, or when none could be
  // made). The status engine has taken its peer statuses; the resource
  // statuses stay. The caller may move lists out of it; the item releases
  // what is left.
  _XZUBSTATUS* Status() const { return m_pxStatus; }

 private:
  // The peer's client as ClientFactory::create gives it. A peer that would
  // not take the call now (HTTP 503 with a Retry-After) is asked again after
  // the wait it named,
  // while the query stays within one refresh period and one attempt's
  // time-outs from its start: a busy peer is no lost cluster, and the next
  // refresh still finds this query done. Still refused: CONN_CANNOT_CONNECT.
  uint32_t Connect(ZubCim::ClientRef& client, _EZUBCONNSTATE& state);

  char m_szName[ZUB_NAME_SIZE];
  _XZUBSTATUS* m_pxStatus = nullptr;
  bool m_bQueued;
};
