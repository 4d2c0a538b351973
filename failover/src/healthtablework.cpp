/*
 * Delivers health table documents to peer clusters. SendHealthTable turns a table into XML and
 * either passes it to an installed TableSender or queues a CHealthTableWork item. That item's
 * DoWork sends the text through a client's receiveHealthTable call when the peer's connection is
 * up. SetTableSender replaces the sender while holding __aff_mutex.
 */
#include "healthtablework.h"

#include <exception>
#include <new>

#include "affinternal.h"
#include "cimxml/cimexception.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubcim/cluster.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"
#include "zubeng/workqueue.h"

void CHealthTableWork::Dump(void*) const {
  ZUBLIB_Log(LOG_INFO, "HealthTableWork(153.r862): Health Table Work - Cluster: %s\n", peer.c_str());
  ZUBLIB_Log(LOG_INFO, "HealthTableWork(154.r862): Table: %s\n", table.c_str());
  ZUBLIB_Log(LOG_INFO, "HealthTableWork(155.r862): Priority: %d\n", static_cast<int>(priority));
}

uint32_t CHealthTableWork::DoWork() {
  // With the connection down the item ends without error and the table is not sent.
  if (g_cxStatus.GetConnectionStatus(peer.c_str()) != CONN_OK) {
    ZUBLIB_Log(LOG_ERR, "HealthTableWork(77.r862): Connection to peer is down.  Not sending table to peer '%s'.",
               peer.c_str());
    return ERR_SUCCESS;
  }
  uint32_t err = ERR_SUCCESS;
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  try {
    ZubCim::ClientRef client;
    err = ClientFactory::create(peer.c_str(), client, state);
    // Example: when create succeeds but state stays CONN_UNKNOWN, nothing is sent, and the status
    // line below logs err=0 and the item returns ERR_SUCCESS.
    if (err == ERR_SUCCESS && state == CONN_OK) {
      uint32_t value = 0;
      try {
        int result = ZubCim::Cluster::receiveHealthTable(peer, client, table, value);
        if (result != 0) {
          // The client's failure record says what went wrong.
          std::string message = client->lastError();
          ZUBLIB_Log(LOG_CRIT, "HealthTableWork(119.r862): Problem sending table: exception id=%d, message=%s", result,
                     message.empty() ? "(none recorded)" : message.c_str());
          err = ERR_CIM_CLIENT;
        } else if (value != 0) {
          ZUBLIB_Log(LOG_CRIT, "HealthTableWork(110.r862): Bad return value from receiveHealthTable: %d",
                     static_cast<int>(value));
          err = ERR_CIM_CLIENT;
        }
      } catch (CimXml::Exception& e) {
        ZUBLIB_Log(LOG_CRIT, "HealthTableWork(119.r862): Problem sending table: exception id=%d, message=%s",
                   e.getSubClassId(), e.getMessage().c_str());
        err = ERR_CIM_CLIENT;
      }
      // Only a successful send skips the status log below.
      if (err == ERR_SUCCESS) return ERR_SUCCESS;
    }
  } catch (std::exception& e) {
    // Exceptions that carry no subclass id are logged with id 0.
    ZUBLIB_Log(LOG_CRIT, "HealthTableWork(119.r862): Problem sending table: exception id=%d, message=%s", 0, e.what());
    err = ERR_CIM_CLIENT;
  }
  ZUBLIB_Log(LOG_CRIT, "HealthTableWork(130.r862): Status of health table work: cluster=%s, err=%d, connection state=%d",
             peer.c_str(), static_cast<int>(err), static_cast<int>(state));
  return err;
}

namespace ZubAff {

namespace {
TableSender g_Sender;
}

void SetTableSender(TableSender sender) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  // Storing a sender that tests false makes SendHealthTable queue work items again.
  g_Sender = std::move(sender);
}

uint32_t SendHealthTable(const HealthTable* t, const char* peer) {
  uint32_t eErr = ERR_SUCCESS;
  try {
    // HealthTableToXML throws on text no XML document can carry; the exception lands in the
    // std::exception branch and the call returns ERR_NO_MEMORY.
    std::string xml = HealthTableToXML(t);
    if (g_Sender) {
      eErr = g_Sender(peer, xml);
    } else {
      CHealthTableWork* work = new CHealthTableWork(peer, xml);
      if (!g_cxWorkQueue.AddWork(work)) {
        // The queue refused the item, so it is destroyed here and the call returns ERR_LOCK.
        work->Destroy(true);
        eErr = ERR_LOCK;
      }
    }
  } catch (std::bad_alloc&) {
    eErr = ERR_NO_MEMORY;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "AffCommon(1675.r862): Caught an exception queueing work: %s", e.what());
    eErr = ERR_NO_MEMORY;
  }
  ZUB_CHECK("AffCommon(1684.r862):", ERR_SUCCESS == eErr);
  return eErr;
}

}  // namespace ZubAff
