// Cluster: registration with the cluster services, this node's membership, and their events.
// The daemon's cluster services: the SDK on the registered handle and the scan thread.
#include "clusterservices.h"

#include <errno.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <string>

#include "zub/zubroot.h"
#include "zub/zubspawn.h"
#include "zubeng/scanhandler.h"
#include "zubeng/vekhandle.h"

extern char** environ;

namespace {

// Brings the cluster services' view of the configuration up to date.
constexpr char kConfigCommand[] = "/opt/tarvex/vek/bin/vek-configd.py";

// Runs the configuration command as an argument vector (no shell) and
// waits for it: its wait status, or -1 when it could not run.
int RunConfigCommand() {
  std::string path = zub::RootPath(kConfigCommand);
  char init[] = "-init";
  char* argv[] = {&path[0], init, nullptr};
  pid_t pid;
  zub::CCleanSpawnAttr attr;
  if (posix_spawn(&pid, path.c_str(), nullptr, attr.Get(), argv, environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

class CVekServices : public ZubClu::IServices {
 public:
  _VEK_RETURN Control(int operation, VEK_RESOURCE* record) override {
    return VEK_ResourceControl(g_hVekLib, operation, record, 0);
  }
  int RefreshConfiguration() override { return RunConfigCommand(); }
  _VEK_RETURN NumberResources(uint32_t* count) override { return VEK_NumberResources(g_hVekLib, count); }
  _VEK_RETURN ListResources(uint32_t count, VEK_RESOURCE** records) override {
    return VEK_ListResources(g_hVekLib, count, records);
  }
  _VEK_RETURN NodeName(uint32_t number, char* name) override { return VEK_NodeNumToName(g_hVekLib, number, name); }
  void ScanDevices() override { g_cxScanHandler.Scan(false); }
};

CVekServices s_xVek;
std::atomic<ZubClu::IServices*> s_pServices{&s_xVek};

}  // namespace

ZubClu::IServices::~IServices() = default;

ZubClu::IServices& ZubClu::Services() { return *s_pServices.load(); }

void ZubClu::SetServices(IServices* services) { s_pServices.store(services ? services : &s_xVek); }
