// The status engine: the engine's cache of its cluster (the cluster's
// directory object with the connection state of every peer cluster) and of
// its cluster resources (group settings, location, busy flag), kept current
// by a one-second timer loop in the daemon's main thread.
//
// Every answer is a copy made under the status engine's mutex; no caller
// ever holds a cached record. Every operation that takes the mutex returns
// 1013 when it cannot, unless said otherwise.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vek/veksdk.h"
#include "zub/zubrecords.h"
#include "zubeng/connstate.h"
#include "zubeng/polymorph.h"

// Flag bits of the cached records.
#define ZUB_CLUSTER_ENABLED 0x00000001u     // _XZUBCLUSTER.dwFlags: enabled for the group
#define ZUB_CLUSTER_AFF 0x00000010u         // _XZUBCLUSTER.dwFlags: automatic failover on
#define ZUB_PEER_QUERYING 0x00000001u       // _XZUBPEERSTATUS.dwFlags: a query is queued or runs
#define ZUB_PEER_MARK 0x80000000u           // _XZUBPEERSTATUS.dwFlags: sweep mark
#define ZUB_RESOURCE_ENABLED 0x00000001u    // _XZUBRESOURCE.dwFlags: enabled for the group
#define ZUB_RESOURCE_SECONDARY 0x40000000u  // _XZUBRESOURCE.dwFlags: not primary here
#define ZUB_RESOURCE_FAILOVER 0x80000000u   // _XZUBRESOURCE.dwFlags: failover mode bit
#define ZUB_RESDATA_BUSY 0x00000001u        // _XZUBRESOURCEDATA.dwState: online/offline/migration runs
#define ZUB_RESDATA_CHANGING 0x00000002u    // _XZUBRESOURCEDATA.dwState: the cluster services change it
#define ZUB_RESDATA_OWED 0x00000004u        // published resource flags: this cluster holds an owed offline of it
#define ZUB_RESDATA_CLAIM 0x00000008u       // _XZUBRESOURCEDATA.dwState, published: busy deciding whether to start a copy
// Published resource flags: this cluster cannot read where the resource runs
// now (its services did not answer, or the daemon is no member). Always sent
// with the busy bit, so that an asker that knows only that bit waits.
#define ZUB_RESDATA_UNKNOWN 0x00000010u
#define ZUB_RESDATA_MARK 0x80000000u        // _XZUBRESOURCEDATA.dwState: sweep mark
#define ZUB_RESDATA_REREAD 0x40000000u      // _XZUBRESOURCEDATA.dwState: re-read at the next refresh

// The time source of the timer loop and of down-since times: the system's
// clock unless a test puts its own in place.
class CStatusClock {
 public:
  virtual ~CStatusClock();
  // Waits one tick of the timer loop (a second); a signal may cut it short.
  virtual void SleepOneSecond();
  // The current time of day.
  virtual void Now(struct timeval* now);
};

// The master node's status refresh period in seconds: every peer's status
// query is queued this often.
constexpr unsigned kMasterRefreshSeconds = 30;

class CZubStatus : public CPolymorph {
 public:
  CZubStatus();
  ~CZubStatus() override;
  CZubStatus(const CZubStatus&) = delete;
  CZubStatus& operator=(const CZubStatus&) = delete;

  const char* Name() const override { return "CZubStatus"; }
  void Dump(void* context) const override;

  // ---- lifecycle and timer loop ----
  // Sets m_bInitialized and tells automatic failover about the cached
  // cluster; 0.
  uint32_t Init();
  // Drops the cache and clears m_bInitialized; 0.
  uint32_t Deinit();
  // Fills the cache (the node joined its cluster).
  void NodeJoinHandler();
  // Drops the cache (the node left its cluster).
  void NodeLeaveHandler();
  // The daemon's main loop; returns once Shutdown is set.
  void Timer();
  // One refresh of the cache against the directory and the cluster services.
  uint32_t RefreshStatus();
  // Queues one status query per peer that has none running.
  uint32_t QueryRemotePeers();
  // An announced change of the cluster object (cluster non-zero) and/or of
  // one resource ("*": every resource).
  uint32_t RefreshLocalCache(int cluster, uint32_t clusterRevision, const char* resource,
                             uint32_t resourceRevision);
  // Makes the next tick of the timer loop refresh.
  uint32_t ForceStatusUpdate();
  // Records a peer's connection state and tells automatic failover.
  uint32_t UpdatePeerData(const char* peer, _EZUBCONNSTATE state);
  // Clears the peer's query bit (its status query ended).
  uint32_t StatusWorkComplete(const char* peer);

  // ---- directory form (mutex held by the caller where noted) ----
  uint32_t ReadClusterInfo(uint32_t neededRevision);         // mutex held
  uint32_t WriteClusterInfo();                               // mutex held
  uint32_t SetClusterInfo(const _XZUBCLUSTER* cluster);
  uint32_t DisableAff();
  uint32_t ReadResourceInfo(const char* resource, uint32_t neededRevision);  // mutex held
  uint32_t WriteResourceInfo(const _XZUBRESOURCE* resource);                  // mutex held
  uint32_t SetResourceInfo(const _XZUBRESOURCE* resource);
  uint32_t AddResource(const _XZUBRESOURCE* resource);                        // mutex held
  uint32_t UpdateResourceState(const char* resource, const char* location, _EZUBRESSTATE state);
  uint32_t ResourceEventHandler(const VEK_RESOURCE* resource);
  // Takes in a peer's status report; takes over its peer status list (the
  // report keeps none).
  uint32_t ProcessStatus(_XZUBSTATUS* status);

  // ---- queries: copies of the cache; the caller frees them ----
  uint32_t GetClusterInfo(_XZUBCLUSTER* cluster);              // tag 460; 1000 when none cached
  uint32_t GetClusterData(_XZUBCLUSTERDATA* data);             // tag 480; 1023 when none cached
  uint32_t GetResourceInfo(_XZUBRESOURCE* resource);           // tag 448, name filled in; 1003
  uint32_t GetResourceData(_XZUBRESOURCEDATA* data);           // tag 608; empty name: whole list
  uint32_t GetResourceData(const char* resource, _XZUBRESOURCESTATUS* status);  // "*": all
  _EZUBCONNSTATE GetConnectionStatus(const char* peer);        // CONN_UNKNOWN when unknown
  uint32_t GetResourceState(const char* resource, int& state);  // 1 secondary, 0 primary
  uint32_t GetRules(_XZUBRULE** rules);
  uint32_t GetMonitors(_XZUBMONITOR** monitors);
  // Appends this cluster's name and every peer status's name; 1013 when the
  // mutex cannot be taken (the list is left unchanged).
  uint32_t GetPeerNames(std::vector<std::string>* names);
  // The resource statuses of every enabled cached resource, in reverse
  // cache order, at the head of the caller's list.
  uint32_t GetStatus(_XZUBSTATUS* status);

  // ---- busy flag of a resource ----
  uint32_t SetBusyFlag(const char* resource);  // 1030 when already set
  uint32_t ClearBusyFlag(const char* resource);
  uint32_t CheckBusyFlag(const char* resource, bool& busy);
  // The claim of an online that is still reading the group (set only under
  // the busy flag; clearing the busy flag clears it too). Peers read it in
  // the published flags beside the busy bit.
  uint32_t SetClaim(const char* resource, bool claim);
  uint32_t CheckClaim(const char* resource, bool& claim);
  // Whether the cluster services' last event of the resource showed a change
  // under way (loading, unloading, moving, ...); peers read it as busy.
  uint32_t CheckChanging(const char* resource, bool& changing);

  // ---- authorisation keys of resource scripts ----
  uint32_t CreateScriptAuthKey(const _XZUBGUID* key, _XZUBGUID* authKey);
  uint32_t ClearScriptAuthKey(const _XZUBGUID* key);
  uint32_t GetScriptCredentials(const _XZUBGUID* key, const _XZUBGUID* authKey, std::string& user,
                                std::string& password);
  uint32_t GetScriptUrlAndNS(const _XZUBGUID* key, std::string& url, std::string& nameSpace);

  // Puts a test's clock in place (null: the system clock again). Not while
  // the timer loop runs.
  void SetClock(CStatusClock* clock);
  // The clock in place, for the waits of the status engine's work items.
  CStatusClock* Clock() const { return m_pClock; }
  // Whether a test's clock is in place.
  bool TestClock() const;

  // The four flags: atomic bytes, also read and written without the mutex.
  // Shutdown is set by the signal and terminate handlers; TripNow asks for a
  // refresh at the next tick; FirstTime holds until the first refresh after
  // a join; RefreshCache shortens the period to 10 seconds.
  std::atomic<uint8_t> Shutdown{0};
  std::atomic<uint8_t> TripNow{0};
  std::atomic<uint8_t> FirstTime{1};
  std::atomic<uint8_t> RefreshCache{0};
  std::atomic<uint8_t> m_bInitialized{0};

 private:
  friend class CStatusLock;
  _XZUBSCRIPTDATA* FindScript(const _XZUBGUID* key);  // mutex held
  _XZUBRESOURCEDATA* FindResource(const char* name);  // mutex held
  // The index of the resource list by name (any letter case), kept with
  // every change of the list or of a record's name. Mutex held.
  void IndexResource(_XZUBRESOURCEDATA* d, const std::string& previousKey = std::string());
  void UnindexResource(const _XZUBRESOURCEDATA* d);
  static std::string ResourceKey(const char* name);
  _XZUBPEERSTATUS* FindPeerStatus(const char* name);  // mutex held
  bool TimerTick(uint64_t tick, uint32_t* clusterFlags);
  uint32_t WriteCluster(bool raiseRevision);          // mutex held
  void ReleaseResources();                            // mutex held

  mutable pthread_mutex_t m_hMutex;
  // The authorisation keys of the script runs under way, by script key. They
  // live beside the cache, not in its records, so that a re-read or a
  // replacement of a resource's record while its script runs keeps them.
  std::vector<std::pair<_XZUBGUID, _XZUBGUID>> m_vRunKeys;
  _XZUBCLUSTERDATA* m_pxCluster = nullptr;
  _XZUBRESOURCEDATA* m_pxResources = nullptr;
  std::unordered_map<std::string, _XZUBRESOURCEDATA*> m_xResourceIndex;
  CStatusClock* m_pClock;
};

// The engine's status engine.
extern CZubStatus g_cxStatus;

// True for "." and for this cluster's own name (same length, any letter case).
bool ZUBENG_IsThisCluster(const char* name);

// Brings the record of the resource here (cache and directory) in line with
// this cluster's services: running, primary here; else secondary. Logged
// when it changes; 0, or the failure (the write's logged at LOG_ERR).
uint32_t ZUBENG_RecordLivePlace(const char* resource, bool running);
// On the master node: every cached resource that nothing changes brought in
// line with this cluster's services (ZUBENG_RecordLivePlace).
void ZUBENG_ReconcileRecords();

extern "C" {
// The resource statuses of a cluster: "." or this cluster from the cache,
// any other cluster by asking it directly (1020 when that fails).
uint32_t ZUBENG_GetStatus(const char* cluster, _XZUBSTATUS* status);
uint32_t ZUBLIB_SetClusterInfo(const _XZUBCLUSTER* cluster);
uint32_t ZUBLIB_DisableAff(void);
uint32_t ZUBLIB_SetResourceInfo(const _XZUBRESOURCE* resource);

// A copy of the cached resource whose name the record carries (tag 448):
// 1006, 1003 when it is not cached.
uint32_t ZUBENG_GetResourceInfo(_XZUBRESOURCE* resource);
uint32_t ZUBSDK_GetResourceInfo(_XZUBRESOURCE* resource);

// Whether the cached resource is enabled for the group (1 or 0 into
// *enabled). 1006 for a null or longer than 128 characters name or a null
// output, 1007, or the status engine's failure (1003 when not cached).
uint32_t ZUBENG_IsZubEnabled(const char* resource, int* enabled);

uint32_t ZUBLIB_GetRules(_XZUBRULE** rules);
uint32_t ZUBLIB_GetMonitors(_XZUBMONITOR** monitors);
}
