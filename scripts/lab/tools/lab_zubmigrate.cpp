// lab_zubmigrate: migrates one resource between two clusters of the lab
// through the engine's own entry (ZUBLIB_MigrateResource), run in this
// process as a node of the cluster CLUSTER-NAME that is not its master
// node: so every step goes to the clusters' object managers, this cluster's
// included (zubOffline at the source, zubOnline at the destination,
// zubPostMigrateCleanup at the source), as a migration asked on such a node
// goes. Run with ZUB_ROOT set to a node's root of that cluster (its
// directory gateway and machine key).
//
//   lab_zubmigrate CLUSTER-DN CLUSTER-NAME RESOURCE FROM TO
//
// Prints the engine's lines of the migration. Exit status 0 when the
// migration ended without a failure, 1 when it was refused or failed, 2 for
// bad arguments.
#include <semaphore.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "directory/identity.h"
#include "settings/enginesettings.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zubeng/work.h"
#include "zubeng/workqueue.h"

namespace {

std::atomic<bool> g_failed{false};

// The migration's own lines, and whether a check failed.
void Print(int, const char* line, void*) {
  if (std::strncmp(line, "MigrateWork(", 12) == 0 || std::strncmp(line, "Resource(", 9) == 0) {
    std::printf("%s%s", line, line[0] && line[std::strlen(line) - 1] == '\n' ? "" : "\n");
    std::fflush(stdout);
  }
  if (std::strstr(line, "Expression \"ERR_SUCCESS == eErr\" failed") && std::strncmp(line, "MigrateWork(", 12) == 0)
    g_failed = true;
}

// Queued after the migration on the one normal thread: runs once it ended.
class CDoneWork : public CWork {
 public:
  explicit CDoneWork(sem_t* done) : CWork(50), m_pDone(done) {}
  const char* Name() const override { return "CDoneWork"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override {
    sem_post(m_pDone);
    return 0;
  }

 private:
  sem_t* m_pDone;
};

void Field(char (&field)[ZUB_NAME_SIZE], const char* text) { std::snprintf(field, sizeof field, "%s", text); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lab_zubmigrate CLUSTER-DN CLUSTER-NAME RESOURCE FROM TO\n");
    return 2;
  }
  ZUBLIB_SetLogHook(Print, nullptr);
  g_bTrace = 1;
  ZubEng::SetClusterIdentity(argv[1], argv[2], true);
  g_bMaster = 0;
  if (g_cxSettings.ReadConfig() != 0) {
    std::fprintf(stderr, "cannot read the cluster's settings\n");
    return 1;
  }
  // One normal thread: the marker item runs after the migration.
  ZubEng::SetSetting("initialNormalThreads", "1");
  if (!g_cxWorkQueue.Init()) return 1;
  uint32_t rc = g_cxStatus.RefreshLocalCache(1, 0xFFFFFFFFu, argv[3], 0xFFFFFFFFu);
  if (rc == ERR_SUCCESS) {
    _XZUBMIGRATEDATA request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    Field(request.szResource, argv[3]);
    Field(request.szSource, argv[4]);
    Field(request.szDestination, argv[5]);
    rc = ZUBLIB_MigrateResource(&request);
  }
  if (rc == ERR_SUCCESS) {
    sem_t done;
    sem_init(&done, 0, 0);
    CDoneWork* marker = new CDoneWork(&done);
    if (g_cxWorkQueue.AddWork(marker)) {
      // The offline and online time-outs with room for the polls.
      struct timespec until;
      clock_gettime(CLOCK_REALTIME, &until);
      until.tv_sec += 2 * 300 + 120;
      while (sem_timedwait(&done, &until) != 0 && errno == EINTR) {
      }
    } else {
      marker->Destroy(true);
    }
    g_cxWorkQueue.Deinit();
    sem_destroy(&done);
  } else {
    std::printf("migration of %s refused: status %u\n", argv[3], rc);
    g_cxWorkQueue.Deinit();
    return 1;
  }
  return g_failed ? 1 : 0;
}
