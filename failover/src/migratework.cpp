// Hands the migrate requests of the failover rules to a worker thread.
#include <new>

#include "affinternal.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/migration.h"
#include "zubeng/workqueue.h"

namespace ZubAff {

namespace {

std::atomic<Migrator> g_pfnMigrator{&ZUBLIB_MigrateResource};

class CAffMigrateWork : public CWork {
 public:
  explicit CAffMigrateWork(std::vector<_XZUBMIGRATEDATA> requests) : CWork(50), m_requests(std::move(requests)) {}
  const char* Name() const override { return "CAffMigrateWork"; }
  void Dump(void*) const override {
    ZUBLIB_Log(LOG_INFO, "AffMigrateWork: %zu migrate request(s), priority %d\n", m_requests.size(),
               static_cast<int>(priority));
  }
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

}  // namespace

void SetMigrator(Migrator migrator) { g_pfnMigrator.store(migrator ? migrator : &ZUBLIB_MigrateResource); }

uint32_t ScheduleMigrations(std::vector<_XZUBMIGRATEDATA> requests) {
  CAffMigrateWork* work = nullptr;
  try {
    work = new CAffMigrateWork(std::move(requests));
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
  if (!g_cxWorkQueue.AddWork(work)) {
    work->Destroy(true);
    return ERR_LOCK;
  }
  return ERR_SUCCESS;
}

}  // namespace ZubAff
