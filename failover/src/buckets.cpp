// Agreement rounds: tables placed into rounds by name, signed and forwarded
// until every peer has signed them; pending tables wait for a later round.

#include <new>

#include "affinternal.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubtrace.h"

namespace ZubAff {

namespace {

bool Debug() { return g_nLogLevel.load() > 0; }

// The round of that name, made when missing; null when it cannot be made,
// with the code in `eErr`: 1007 without memory, 1021 with as many rounds
// open as allowed.
ByzantineBucket* FindOrCreateBucket(const std::string& name, const char* line, int priority, uint32_t* eErr) {
  auto found = g_ByzantineBucketMap.find(name);
  if (found != g_ByzantineBucketMap.end()) return found->second.get();
  if (g_ByzantineBucketMap.size() >= kMaxBuckets) {
    ZUBLIB_Log(LOG_ERR, "AffCommon(1497.r862): Too many buckets open; table for bucket %s dropped", name.c_str());
    *eErr = ERR_SYSTEM_RESOURCE;
    return nullptr;
  }
  if (priority != LOG_DEBUG || Debug()) ZUBLIB_Log(priority, line, name.c_str());
  try {
    std::unique_ptr<ByzantineBucket> bucket(new ByzantineBucket);
    bucket->name = name;
    ByzantineBucket* raw = bucket.get();
    g_ByzantineBucketMap.emplace(name, std::move(bucket));
    return raw;
  } catch (std::bad_alloc&) {
    *eErr = ERR_NO_MEMORY;
    return nullptr;
  }
}

// Waits behind the tables of its own round, or at the end; a full list
// drops the table. One table per originator waits: the newest round's (a
// later copy of the same round replaces the earlier one), so a peer that
// floods tables holds one place.
void InsertPending(ByzantineBucket* b, HealthTable* t) {
  std::unique_ptr<HealthTable> owned(t);
  for (auto it = b->pending.begin(); it != b->pending.end(); ++it) {
    if (!zub::SameName((*it)->originator, t->originator)) continue;
    if (t->bucket.timestamp < (*it)->bucket.timestamp) return;  // an older one than the one waiting
    b->pending.erase(it);
    break;
  }
  if (b->pending.size() >= kMaxPending) {
    ZUBLIB_Log(LOG_ERR, "AffCommon(1608.r862): Too many tables waiting in bucket %s; table from %s dropped",
               b->name.c_str(), t->originator.c_str());
    return;
  }
  auto it = b->pending.begin();
  while (it != b->pending.end() && (*it)->bucket.timestamp != t->bucket.timestamp) ++it;
  b->pending.insert(it, std::move(owned));
}

// A peer signs under its own spelling of its name: any letter case is it.
bool SignedBy(const std::string& signature, const std::string& name) {
  for (size_t pos = 0; pos < signature.size();) {
    size_t end = signature.find('.', pos);
    if (end == std::string::npos) end = signature.size();
    if (end > pos && zub::SameName(signature.substr(pos, end - pos), name)) return true;
    pos = end + 1;
  }
  return false;
}

// The round's table whose originator is `name` (the own name also for ".").
const HealthTable* TableOf(const ByzantineBucket* b, const std::string& key) {
  auto it = b->tables.find(key);
  if (it != b->tables.end()) return it->second.get();
  for (const auto& t : b->tables)
    if (zub::SameName(t.first, key)) return t.second.get();
  return nullptr;
}

bool IsLocalOriginator(const std::string& originator) {
  return g_LocalHealthTable && originator == g_LocalHealthTable->originator;
}

}  // namespace

uint32_t ProcessHealthTable(HealthTable* t) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  std::unique_ptr<HealthTable> owned(t);
  // Only the group's clusters take part, each keyed by the peer list's own
  // spelling of its name: a name in another letter case is the same
  // cluster, never a round or a table of its own. "." names no one here.
  // The table itself keeps its originator's spelling, as it is forwarded:
  // peers that key by the exact name see one originator per cluster.
  std::string originator = CanonicalName(t->originator), round = CanonicalName(t->bucket.name);
  if (originator.empty() || round.empty()) {
    ZUBLIB_Log(LOG_WARNING, "AffCommon(1494.r862): Health table from unknown cluster %s (bucket %s) ignored.",
               t->originator.c_str(), t->bucket.name.c_str());
    return ERR_SUCCESS;
  }
  ZUBLIB_Log(LOG_INFO, "AffCommon(1490.r862): Processing health table:");
  PrintHealthTable(t);
  uint32_t eFind = ERR_NO_MEMORY;
  ByzantineBucket* b =
      FindOrCreateBucket(round, "AffCommon(1499.r862): Creating a new bucket: %s", LOG_INFO, &eFind);
  if (!b) return eFind;
  try {
    if (b->state == 0) {
      ZUBLIB_Log(LOG_INFO, "AffCommon(1518.r862): Bucket %s is empty.", b->name.c_str());
      HealthTable* stored = owned.get();
      b->tables[originator] = std::move(owned);
      b->state = 1;
      b->sequenceNumber = stored->bucket.sequenceNumber;
      b->roundTimestamp = stored->bucket.timestamp;
      b->timer.Stop();
      b->timer.Start(static_cast<unsigned>(g_BGPTimeout + 1), XTimerSpec::ONESHOT, &TripBucketCheck);
      b->fillingStart = Now();
      ZUBLIB_Log(LOG_INFO, "AffCommon(1538.r862): Dropped table in bucket(0).");
      ZUBLIB_Log(LOG_INFO, "AffCommon(1540.r862): Forwarding Table(0).");
      SendHealthTable(stored);
      if (!IsLocalOriginator(originator)) {
        ZUBLIB_Log(LOG_INFO, "AffCommon(1545.r862): Sending Local Table.");
        uint32_t eErr = AddLocalToBucketAndSend(b);
        PrintBucket(b);
        return eErr;
      }
    } else if (t->bucket.timestamp == b->roundTimestamp) {
      auto held = b->tables.find(originator);
      if (held != b->tables.end()) {
        ZUBLIB_Log(LOG_INFO, "AffCommon(1565.r862): Merging table.");
        held->second->signature = MergeSignatures(held->second->signature, t->signature);
        owned.reset();
        ZUBLIB_Log(LOG_INFO, "AffCommon(1572.r862): Forwarding Table(1).");
        SendHealthTable(held->second.get());
      } else {
        HealthTable* stored = owned.get();
        b->tables[originator] = std::move(owned);
        ZUBLIB_Log(LOG_INFO, "AffCommon(1561.r862): Dropped table in bucket(1).");
        ZUBLIB_Log(LOG_INFO, "AffCommon(1572.r862): Forwarding Table(1).");
        SendHealthTable(stored);
      }
    } else if (b->roundTimestamp < t->bucket.timestamp) {
      if (IsLocalOriginator(originator)) {
        b->pending.clear();
        b->pending.push_back(std::move(owned));
        ZUBLIB_Log(LOG_INFO, "AffCommon(1590.r862): Queued table for drop in bucket(0).");
      } else {
        InsertPending(b, owned.release());
        ZUBLIB_Log(LOG_INFO, "AffCommon(1607.r862): Queued table for drop in bucket(1).");
      }
    } else {
      ZUBLIB_Log(LOG_INFO, "AffCommon(1613.r862): Table old.  Forwarding anyway.");
      SendHealthTable(t);
    }
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  PrintBucket(b);
  return ERR_SUCCESS;
}

uint32_t AddToPendingDrop(HealthTable* t) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  std::unique_ptr<HealthTable> owned(t);
  uint32_t eFind = ERR_NO_MEMORY;
  ByzantineBucket* b =
      FindOrCreateBucket(t->bucket.name, "AffCommon(681.r862): Creating a new bucket: %s", LOG_DEBUG, &eFind);
  if (!b) return eFind;
  try {
    if (g_LocalHealthTable && zub::SameName(t->originator, g_LocalHealthTable->originator)) {
      // Only the newest local table waits.
      b->pending.clear();
      b->pending.push_back(std::move(owned));
      if (Debug()) ZUBLIB_Log(LOG_DEBUG, "AffCommon(711.r862): Queued table for drop in bucket(0).");
    } else {
      InsertPending(b, owned.release());
      if (Debug()) ZUBLIB_Log(LOG_DEBUG, "AffCommon(728.r862): Queued table for drop in bucket(1).");
    }
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  return ERR_SUCCESS;
}

uint32_t AddLocalToBucketAndSend(ByzantineBucket* b) {
  g_LocalHealthTable->originator = g_pxCluster->szName;
  HealthTable* clone = CloneTable(g_LocalHealthTable);
  if (!clone) return ERR_NO_MEMORY;
  std::unique_ptr<HealthTable> owned(clone);
  // The round's name as its originator spells it, like the tables in it.
  clone->bucket.name = b->name;
  for (const auto& held : b->tables)
    if (zub::SameName(held.second->bucket.name, b->name)) clone->bucket.name = held.second->bucket.name;
  clone->bucket.sequenceNumber = b->sequenceNumber;
  clone->bucket.timestamp = b->roundTimestamp;
  clone->signature = ".";
  clone->timestamp = Now();
  std::string originator = clone->originator;
  b->tables[originator] = std::move(owned);
  SendHealthTable(clone);
  return ERR_SUCCESS;
}

void CheckBucket(ByzantineBucket* b) {
  if (b->state == 1) {
    bool full = true;
    for (const auto& key : PeerKeys()) full = full && TableOf(b, key) != nullptr;
    if (full) {
      b->state = 2;
      if (Debug()) ZUBLIB_Log(LOG_DEBUG, "AffCommon(654.r862): Bucket for '%s(%u)' round is full.", b->name.c_str(), b->sequenceNumber);
    } else if (Now().sec - b->fillingStart.sec > g_BGPTimeout) {
      b->state = 3;
      if (Debug()) ZUBLIB_Log(LOG_DEBUG, "AffCommon(657.r862): Bucket for '%s(%u)' round is timed out.", b->name.c_str(), b->sequenceNumber);
    } else if (Debug()) {
      ZUBLIB_Log(LOG_DEBUG, "AffCommon(651.r862): Bucket for '%s(%u)' round is filling.", b->name.c_str(), b->sequenceNumber);
    }
  } else if (Debug()) {
    const char* line = b->state == 2   ? "AffCommon(654.r862): Bucket for '%s(%u)' round is full."
                       : b->state == 3 ? "AffCommon(657.r862): Bucket for '%s(%u)' round is timed out."
                                       : "AffCommon(648.r862): Bucket for '%s(%u)' round is empty.";
    ZUBLIB_Log(LOG_DEBUG, line, b->name.c_str(), b->sequenceNumber);
  }
  // The timer only trips the check; its thread ends without the lock.
  if (b->state != 1) b->timer.Stop();
}

void DumpBuckets() {
  for (auto& b : g_ByzantineBucketMap) {
    b.second->tables.clear();
    b.second->state = 0;
  }
}

void FreeBuckets() {
  DumpBuckets();
  g_ByzantineBucketMap.clear();  // each round's destructor stops its timer
}

void CheckPendingDrops() {
  std::vector<ByzantineBucket*> rounds;
  for (auto& b : g_ByzantineBucketMap) rounds.push_back(b.second.get());
  for (ByzantineBucket* b : rounds) CheckPendingDrops(b);
}

void CheckPendingDrops(ByzantineBucket* b) {
  if (b->pending.empty()) return;
  if (Debug()) ZUBLIB_Log(LOG_DEBUG, "AffCommon(772.r862): Checking bucket: %s", b->name.c_str());
  std::list<std::unique_ptr<HealthTable>> taken;
  if (g_LocalHealthTable && zub::SameName(b->name, g_LocalHealthTable->originator)) {
    taken.push_back(std::move(b->pending.front()));
    b->pending.clear();
  } else {
    uint32_t first = b->pending.front()->bucket.sequenceNumber;
    while (!b->pending.empty() && b->pending.front()->bucket.sequenceNumber == first) {
      taken.push_back(std::move(b->pending.front()));
      b->pending.pop_front();
    }
  }
  for (auto& t : taken) ProcessHealthTable(t.release());
}

std::string MergeSignatures(const std::string& stored, const std::string& incoming) {
  std::string merged = incoming.empty() ? "." : incoming;
  size_t pos = 0;
  while (pos < stored.size()) {
    size_t end = stored.find('.', pos);
    if (end == std::string::npos) end = stored.size();
    std::string name = stored.substr(pos, end - pos);
    if (!name.empty() && !SignedBy(merged, name)) merged += name + ".";
    pos = end + 1;
  }
  return merged;
}

bool AllSigned(const HealthTable* t) {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  for (const auto& key : PeerKeys())
    if (!SignedBy(t->signature, key)) return false;
  return true;
}

uint32_t SendHealthTable(HealthTable* t) {
  std::string own = OwnName();
  if (t->signature.empty()) t->signature = ".";
  if (!own.empty() && !SignedBy(t->signature, own)) t->signature += own + ".";
  if (!g_pxCluster) return ERR_SUCCESS;
  for (const _XZUBPEER* p = g_pxCluster->pPeers; p; p = p->pNext) {
    // Never to this cluster itself, whichever way the list names it.
    if (IsThisCluster(p->szName) || SignedBy(t->signature, p->szName)) continue;
    SendHealthTable(t, p->szName);
  }
  return ERR_SUCCESS;
}

void PrintBucket(const ByzantineBucket* b) {
  ZUBLIB_Log(LOG_INFO, "AffCommon(1277.r862): Bucket: %s(%u)", b->name.c_str(), b->sequenceNumber);
  ZUBLIB_Log(LOG_INFO, "AffCommon(1282.r862): In Bucket:");
  for (const auto& t : b->tables) {
    ZUBLIB_Log(LOG_INFO, "AffCommon(1288.r862): Originator: %s, Sequence Number: %u", t.second->originator.c_str(),
               t.second->sequenceNumber);
    ZUBLIB_Log(LOG_INFO, "AffCommon(1291.r862): |_Bucket Name: %s, Bucket Sequence Number: %u",
               t.second->bucket.name.c_str(), t.second->bucket.sequenceNumber);
  }
  ZUBLIB_Log(LOG_INFO, "AffCommon(1298.r862): Pending Drop:");
  for (const auto& t : b->pending) {
    ZUBLIB_Log(LOG_INFO, "AffCommon(1303.r862): Originator: %s, Sequence Number: %u", t->originator.c_str(),
               t->sequenceNumber);
    ZUBLIB_Log(LOG_INFO, "AffCommon(1306.r862): |_Bucket Name: %s, Bucket Sequence Number: %u",
               t->bucket.name.c_str(), t->bucket.sequenceNumber);
  }
}

void PrintBuckets() {
  std::lock_guard<std::recursive_mutex> lock(__aff_mutex);
  for (const auto& b : g_ByzantineBucketMap) PrintBucket(b.second.get());
}

}  // namespace ZubAff
