// The benchmark's baseline: a provider that serves the resources of the
// benchmark's cluster as "Bench_StaticResource", built once and handed out
// as copies, with the properties the CIM provider sets, in its order.
#include <mutex>
#include <vector>

#include "benchresources.h"
#include "cmpi/cmpimi.h"

namespace {

// Serves the same kResources instances on every enumeration; they are built on the first call and
// kept for the provider object's life.
class CStaticProvider : public CmpiInstanceMI {
 public:
  CStaticProvider(const CmpiBroker& b, const CmpiContext& c) : CmpiBaseMI(b, c), CmpiInstanceMI(b, c) {}

  // Ignores the requested properties and returns every instance in build order.
  CmpiStatus enumInstances(const CmpiContext&, CmpiResult& r, const CmpiObjectPath& cop, const char**) override {
    // Concurrent first calls build only once and wait until the vector is complete; the namespace
    // of that first call's path goes into every instance.
    std::call_once(m_once, [&] { Build(cop.getNameSpace().charPtr()); });
    for (const CmpiInstance& i : m_instances) r.returnData(i);
    r.returnDone();
    return CmpiStatus();
  }

 private:
  void Build(const char* ns) {
    for (int i = 0; i < prvbench::kResources; ++i) {
      const prvbench::XRESOURCE res = prvbench::Resource(i);
      // For i = 3 the DN part reads cn=RES0003,cn=c1,ou=kestin,o=tarvex.
      const std::string iid = "Tarvex:ZUB:Tarvex_FarwatchClusterResource:" + prvbench::ResourceDN(res);
      CmpiObjectPath p(ns, "Bench_StaticResource");
      p.setKey("InstanceID", CmpiData(iid));
      CmpiInstance inst(p);
      inst.setProperty("InstanceID", CmpiData(iid));
      // All four properties carry the same name string, e.g. RES0003.
      for (const char* n : {"Name", "ElementName", "Caption", "zubResourceName"}) inst.setProperty(n, CmpiData(res.name));
      inst.setProperty("zubFlags", CmpiData(static_cast<CMPIUint32>(res.flags)));
      inst.setProperty("zubPriority", CmpiData(static_cast<CMPIUint32>(res.priority)));
      // For i = 3 the revision is 5 + 3 = 8 and the priority 10 * 3 = 30.
      inst.setProperty("zubRevision", CmpiData(static_cast<CMPIUint32>(res.revision)));
      inst.setProperty("zubSettings", CmpiData(res.settings));
      m_instances.push_back(std::move(inst));
    }
  }

  std::once_flag m_once;
  std::vector<CmpiInstance> m_instances;
};

}  // namespace

CIMOM_PROVIDER_BASE(BenchStaticProvider)
CIMOM_INSTANCE_FACTORY(CStaticProvider, BenchStaticProvider)
