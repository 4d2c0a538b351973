// Peers: the connections to the peer clusters, their credentials and their status queries.
// The pool of peer clients: one tested client per peer cluster.
#include <strings.h>

#include <errno.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "cimxml/calldeadline.h"
#include "settings/enginesettings.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"

using CimXml::String;
using ZubCim::Client;
using ZubCim::ClientRef;

CimXml::Mutex ClientFactory::_mutex;
std::list<std::pair<ClientRef, String>> ClientFactory::_connectionPool;
std::list<std::pair<String, std::shared_ptr<ClientFactory::XPeerSlot>>> ClientFactory::_peerSlots;

namespace {

// The default of the three time-out settings, and the most that is taken.
const long kDefaultTimeoutSeconds = 15;
const long kMaxTimeoutSeconds = 3600;

// A time-out setting in seconds. 0 would let a peer that never answers hold
// its callers for ever, so 0, like a value that is no number, takes the
// default.
int SecondsSetting(const char* key) {
  const std::string text = ZubEng::GetSetting(key);
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || value <= 0 || value > kMaxTimeoutSeconds) return kDefaultTimeoutSeconds;
  return static_cast<int>(value);
}

// The earlier of the peer call bound from now and the thread's deadline.
CimXml::CallDeadline::TimePoint CallEnd() {
  CimXml::CallDeadline::TimePoint end = std::chrono::steady_clock::now() + ZubEng::PeerAttemptBound(), outer;
  if (CimXml::CallDeadline::Current(&outer) && outer < end) end = outer;
  return end;
}

// The peer's entry of the cached cluster record (names in any letter case).
const _XZUBPEER* FindPeer(const _XZUBCLUSTER* cluster, const char* name) {
  for (const _XZUBPEER* p = cluster->pPeers; p; p = p->pNext)
    if (zub::SameName(p->szName, name)) return p;
  return nullptr;
}

// A new client of the peer, tested; its state into `state`, what a 503 asked
// for into `retryAfter`.
void Connect(const char* cluster, const _XZUBPEER* peer, ClientRef& client, _EZUBCONNSTATE& state,
             int& retryAfter) {
  String url = ZubEng::PeerUrl(peer->szAddress);
  if (strncasecmp(url.c_str(), "http:", 5) == 0 && ZubEng::GetSetting("cimAllowPlainHttp") != "1") {
    ZUBLIB_Log(LOG_ERR,
               "CimClientFactory(110.r862): Not sending credentials for cluster '%s' over plain HTTP (%s); "
               "cimAllowPlainHttp is not set.",
               cluster, url.c_str());
    state = CONN_INVALID_CREDENTIALS;
    return;
  }
  CimXml::IntrusiveReference<ZUBClientAuthCBIFC> credentials(new ZUBClientAuthCBIFC(peer->szName));
  if (!credentials->validCredentials()) {
    state = CONN_INVALID_CREDENTIALS;
    return;
  }
  ClientRef made(Client::Create(url, "root/cimv2", credentials, ZubEng::GetSetting("cimCaFile")));
  if (!made) {
    state = CONN_UNKNOWN;
    return;
  }
  client = made;
  made->setConnectTimeout(SecondsSetting("cimConnectTimeout"));
  made->setSendTimeout(SecondsSetting("cimSendTimeout"));
  made->setReceiveTimeout(SecondsSetting("cimReceiveTimeout"));
  if (made->validate()) {
    state = CONN_OK;
    return;
  }
  // The caller keeps the untested client; it is not pooled.
  ZubCim::ClientLocker lock(made);
  state = Client::TranslateExceptionToConnState(made->exceptionId(), made->errorCode());
  retryAfter = Client::RetryAfterOf(made->exceptionId(), made->errorCode());
}

}  // namespace

namespace ZubEng {

String PeerUrl(const char* address) {
  String text = address ? address : "";
  if (strncasecmp(text.c_str(), "http", 4) == 0) return text;
  return "https://" + text;
}

std::chrono::seconds PeerAttemptBound() {
  // The send and receive limits count only silence, so a peer that keeps
  // trickling bytes would hold an attempt longer otherwise.
  return std::chrono::seconds(SecondsSetting("cimConnectTimeout") + SecondsSetting("cimSendTimeout") +
                              SecondsSetting("cimReceiveTimeout"));
}

CPeerCallDeadline::CPeerCallDeadline() : m_xBound(CallEnd()) {}

}  // namespace ZubEng

// One peer's attempts: while a caller makes or tests the peer's client,
// the peer's other callers wait for that attempt and take its outcome
// instead of queueing attempts of their own behind it, so that no caller
// waits longer than one attempt (one set of time-outs).
struct ClientFactory::XPeerSlot {
  std::mutex mutex;
  std::condition_variable done;
  bool busy = false;
  uint64_t round = 0;  // attempts finished
  int waiters = 0;
  // The last attempt's outcome, kept while callers wait for it.
  ClientRef client;
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  int retryAfter = -1;
  uint32_t eErr = ERR_SUCCESS;
};

std::shared_ptr<ClientFactory::XPeerSlot> ClientFactory::_peerSlot(const String& cluster) {
  CimXml::MutexLock lock(_mutex);
  std::shared_ptr<XPeerSlot> found;
  for (auto it = _peerSlots.begin(); it != _peerSlots.end();) {
    if (zub::SameName(it->first, cluster)) {
      found = it->second;
      ++it;
    } else if (it->second.use_count() == 1) {
      it = _peerSlots.erase(it);  // nobody uses it: names asked for once do not pile up
    } else {
      ++it;
    }
  }
  if (!found) {
    found = std::make_shared<XPeerSlot>();
    _peerSlots.emplace_back(cluster, found);
  }
  return found;
}

uint32_t ClientFactory::create(const char* cluster, ClientRef& client, _EZUBCONNSTATE& state, int* retryAfter) {
  client.reset();
  state = CONN_UNKNOWN;
  int refusedFor = -1;
  if (retryAfter) *retryAfter = -1;
  if (!cluster) cluster = "";
  std::shared_ptr<XPeerSlot> slot;
  try {
    slot = _peerSlot(cluster);
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(132.r862): Caught a std::exception: %s", e.what());
    return ERR_NO_MEMORY;
  }
  const auto deadline = CallEnd();
  {
    std::unique_lock<std::mutex> lock(slot->mutex);
    if (slot->busy) {
      const uint64_t round = slot->round;
      ++slot->waiters;
      // The attempt under way ends by its own bound; should it not, this
      // caller still goes no further than one attempt's, undecided.
      const bool decided = slot->done.wait_until(lock, deadline, [&] { return slot->round != round; });
      uint32_t eErr = ERR_SUCCESS;
      if (decided) {
        client = slot->client;
        state = slot->state;
        eErr = slot->eErr;
        if (retryAfter) *retryAfter = slot->retryAfter;
      }
      if (--slot->waiters == 0) slot->client.reset();
      return eErr;
    }
    slot->busy = true;
  }
  uint32_t eErr = ERR_SUCCESS;
  {
    CimXml::CallDeadline bound(deadline);
    eErr = Attempt(cluster, client, state, refusedFor);
  }
  if (retryAfter) *retryAfter = refusedFor;
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    if (slot->waiters > 0) slot->client = client;
    slot->state = state;
    slot->retryAfter = refusedFor;
    slot->eErr = eErr;
    ++slot->round;
    slot->busy = false;
  }
  slot->done.notify_all();
  return eErr;
}

uint32_t ClientFactory::Attempt(const char* cluster, ClientRef& client, _EZUBCONNSTATE& state, int& retryAfter) {
  uint32_t eErr = ERR_SUCCESS;
  _XZUBCLUSTER* record = nullptr;
  try {
    ClientRef pooled;
    {
      CimXml::MutexLock lock(_mutex);
      pooled = _findClient(cluster);
    }
    if (pooled) {
      if (pooled->validate()) {
        client = pooled;
        state = CONN_OK;
        return ERR_SUCCESS;
      }
      // A pooled client that fails its test is replaced. A peer that cannot
      // be reached is not tried a second time in this call: the next call
      // makes the new client.
      {
        CimXml::MutexLock lock(_mutex);
        _removeConnection(cluster);
      }
      _EZUBCONNSTATE failed = Client::TranslateExceptionToConnState(pooled->exceptionId(), pooled->errorCode());
      if (failed == CONN_CANNOT_CONNECT) {
        state = failed;
        retryAfter = Client::RetryAfterOf(pooled->exceptionId(), pooled->errorCode());
        ZUB_CHECK("CimClientFactory(159.r862):", CONN_OK == state);
        return ERR_SUCCESS;
      }
    }

    record = ZUBLIB_AllocCluster();
    if (!record) {
      eErr = ERR_NO_MEMORY;
    } else if ((eErr = g_cxStatus.GetClusterInfo(record)) != ERR_SUCCESS) {
      ZUBLIB_Log(LOG_ERR, "CimClientFactory(149.r862): problem getting cluster information: %d\n", eErr);
    } else if (!record->pPeers) {
      eErr = ERR_NO_PEER_DATA;
    } else if (const _XZUBPEER* peer = FindPeer(record, cluster)) {
      Connect(cluster, peer, client, state, retryAfter);
      if (state == CONN_OK) {
        CimXml::MutexLock lock(_mutex);
        _removeConnection(cluster);  // one pooled client per peer
        _addConnection(client, peer->szName);
      }
    } else {
      ZUBLIB_Log(LOG_ERR, "CimClientFactory(76.r862): Cluster '%s' not found.", cluster);
      eErr = ERR_INVALID_CLUSTER_NAME;
    }
  } catch (const CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(127.r862): Caught an exception: %s", ZubCim::DescribeException(e).c_str());
    state = Client::TranslateExceptionToConnState(e.getSubClassId(), e.getErrorCode());
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(132.r862): Caught a std::exception: %s", e.what());
    state = Client::TranslateExceptionToConnState(-1, -1);
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(137.r862): Caught an exception");
    state = Client::TranslateExceptionToConnState(-1, -1);
  }
  if (record) ZUBLIB_FreeCluster(record, 1);
  ZUB_CHECK("CimClientFactory(158.r862):", ERR_SUCCESS == eErr);
  ZUB_CHECK("CimClientFactory(159.r862):", CONN_OK == state);
  return eErr;
}

void ClientFactory::removeConnection(String cluster) {
  CimXml::MutexLock lock(_mutex);
  _removeConnection(cluster);
}

void ClientFactory::clearConnections() {
  std::list<std::pair<ClientRef, String>> dropped;
  {
    CimXml::MutexLock lock(_mutex);
    dropped.swap(_connectionPool);
  }
  // The last references go here, outside the pool's mutex.
}

ClientRef ClientFactory::_findClient(const String& cluster) {
  for (const auto& entry : _connectionPool)
    if (zub::SameName(entry.second, cluster)) return entry.first;
  return ClientRef();
}

void ClientFactory::_addConnection(const ClientRef& client, const String& cluster) {
  _connectionPool.emplace_back(client, cluster);
}

void ClientFactory::_removeConnection(const String& cluster) {
  for (auto it = _connectionPool.begin(); it != _connectionPool.end(); ++it) {
    if (zub::SameName(it->second, cluster)) {
      _connectionPool.erase(it);
      return;
    }
  }
}
