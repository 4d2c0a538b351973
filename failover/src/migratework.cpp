// Hands the migrate requests of the failover rules to a worker thread.
#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "affinternal.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/migration.h"
#include "zubeng/workqueue.h"

namespace ZubAff {

namespace {

// The handlers are atomic so that the setters and the worker threads that call them can swap and
// read them without a lock. Each one starts out as the library's default.
std::atomic<Migrator> g_pfnMigrator{&ZUBLIB_FailoverResources};
std::atomic<Retrier> g_pfnRetry{&ZUBLIB_RetryFailovers};
std::atomic<Retrier> g_pfnForget{&ZUBLIB_ForgetFailovers};
// The clusters whose retry is queued or runs.
std::mutex g_hRetryMutex;
// Keeps at most one retry item per source queued or running; the item's destructor removes the
// source again.
std::set<std::string> g_setRetrying;

class CAffMigrateWork : public CWork {
 public:
  explicit CAffMigrateWork(std::vector<_XZUBMIGRATEDATA> requests) : CWork(50), m_requests(std::move(requests)) {}
  const char* Name() const override { return "CAffMigrateWork"; }
  void Dump(void*) const override {
    ZUBLIB_Log(LOG_INFO, "AffMigrateWork: %zu migrate request(s), priority %d\n", m_requests.size(),
               static_cast<int>(priority));
  }
  // Passes every request to the migrator in order. A failed request is logged and the rest still
  // run, so the item always reports success.
  uint32_t DoWork() override {
    Migrator migrate = g_pfnMigrator.load();
    for (auto& request : m_requests) {
      uint32_t eErr = migrate(&request);
      if (eErr != ERR_SUCCESS)
        ZUBLIB_Log(LOG_ERR, "AffCommon(588.r862): Problem scheduling migration of resources : %d", static_cast<int>(eErr));
    }
    return ERR_SUCCESS;
  }

 private:
  std::vector<_XZUBMIGRATEDATA> m_requests;
};

class CAffRetryWork : public CWork {
 public:
  explicit CAffRetryWork(std::string source) : CWork(50), m_strSource(std::move(source)) {}
  // Runs whether the item ran or was destroyed unrun, so a later ScheduleRetry for the same source
  // can queue a new item.
  ~CAffRetryWork() override {
    std::lock_guard<std::mutex> lock(g_hRetryMutex);
    g_setRetrying.erase(m_strSource);
  }
  const char* Name() const override { return "CAffRetryWork"; }
  void Dump(void*) const override {
    ZUBLIB_Log(LOG_INFO, "AffRetryWork: failovers off %s, priority %d\n", m_strSource.c_str(),
               static_cast<int>(priority));
  }
  uint32_t DoWork() override {
    try {
      g_pfnRetry.load()(m_strSource.c_str());
    } catch (...) {
      // Tried again at the next round.
    }
    return ERR_SUCCESS;
  }

 private:
  std::string m_strSource;
};

}  // namespace

// Passing null restores the default handler.
void SetMigrator(Migrator migrator) { g_pfnMigrator.store(migrator ? migrator : &ZUBLIB_FailoverResources); }

void SetRetrier(Retrier retry, Retrier forget) {
  g_pfnRetry.store(retry ? retry : &ZUBLIB_RetryFailovers);
  g_pfnForget.store(forget ? forget : &ZUBLIB_ForgetFailovers);
}

void ScheduleRetry(const std::string& source) {
  try {
    {
      std::lock_guard<std::mutex> lock(g_hRetryMutex);
      // A source already queued or running is not queued a second time.
      if (!g_setRetrying.insert(source).second) return;
    }
    CAffRetryWork* work = new CAffRetryWork(source);
    if (!g_cxWorkQueue.AddWork(work)) work->Destroy(true);
  } catch (std::exception&) {
    // After a failure, the source's entry is removed so that a later call can try to queue it
    // again.
    std::lock_guard<std::mutex> lock(g_hRetryMutex);
    g_setRetrying.erase(source);
  }
}

// Runs on the caller's thread, not through the work queue.
void ForgetRetries(const std::string& source) { g_pfnForget.load()(source.c_str()); }

uint32_t ScheduleMigrations(std::vector<_XZUBMIGRATEDATA> requests) {
  CAffMigrateWork* work = nullptr;
  try {
    work = new CAffMigrateWork(std::move(requests));
  } catch (std::bad_alloc&) {
    // Returns ERR_NO_MEMORY when the item cannot be made, and ERR_LOCK below when the queue
    // refuses it.
    return ERR_NO_MEMORY;
  }
  if (!g_cxWorkQueue.AddWork(work)) {
    work->Destroy(true);
    return ERR_LOCK;
  }
  return ERR_SUCCESS;
}

}  // namespace ZubAff
