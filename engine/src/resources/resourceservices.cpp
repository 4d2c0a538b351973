// Resources: a resource's online and offline through the cluster services, and resource queries.
// The daemon's cluster services: the SDK on the registered handle and the scan thread.
#include "resourceservices.h"

#include <atomic>

#include "zubeng/scanhandler.h"
#include "zubeng/vekhandle.h"

namespace {

class CVekServices : public ZubRes::IServices {
 public:
  _VEK_RETURN Control(int operation, VEK_RESOURCE* record) override {
    return VEK_ResourceControl(g_hVekLib, operation, record, 0);
  }
  _VEK_RETURN NodeName(uint32_t number, char* name) override { return VEK_NodeNumToName(g_hVekLib, number, name); }
  void ScanDevices() override { g_cxScanHandler.Scan(false); }
};

CVekServices s_xVek;
std::atomic<ZubRes::IServices*> s_pServices{&s_xVek};

}  // namespace

ZubRes::IServices::~IServices() = default;

ZubRes::IServices& ZubRes::Services() { return *s_pServices.load(); }

void ZubRes::SetServices(IServices* services) { s_pServices.store(services ? services : &s_xVek); }
