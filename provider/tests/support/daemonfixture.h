// The provider against the fake daemon: the one provider object as the
// object manager gets it from the factories, a scenario of one cluster
// "c1" with peers, rules and three resources, and callers mapped to
// directory names.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmpi/cmpimi.h"
#include "ipctestenv.h"
#include "privilegecache.h"
#include "providercore.h"
#include "providersettings.h"
#include "providertest.h"
#include "zub/zubtrace.h"

extern "C" {
CMPIInstanceMI* TarvexFarwatchClusterProvider_Create_InstanceMI(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
CMPIMethodMI* TarvexFarwatchClusterProvider_Create_MethodMI(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
CMPIAssociationMI* TarvexFarwatchClusterProvider_Create_AssociationMI(const CMPIBroker*, const CMPIContext*,
                                                                      CMPIStatus*);
}
extern CmpiProviderBase baseTarvexFarwatchClusterProvider;

namespace prvtest {

const char kNs[] = "root/cimv2";
const char kClusterDN[] = "cn=c1,ou=kestin,o=tarvex";
const char kAdminDN[] = "cn=zubadmin,ou=users,o=tarvex";

inline std::string Iid(const std::string& cls, const std::string& identity) {
  return "Tarvex:ZUB:" + cls + ":" + identity;
}
inline std::string ResourceDN(const std::string& name) { return "cn=" + name + "," + kClusterDN; }

// A path of one of the provider's six object classes.
inline CmpiObjectPath Path(const std::string& cls, const std::string& identity, const char* ns = kNs) {
  CmpiObjectPath p(ns, cls.c_str());
  p.setKey("InstanceID", CmpiData(Iid(cls, identity)));
  return p;
}

// The InstanceIDs (or for associations the path text) of what a call returned.
inline std::vector<std::string> Ids(CmpiResult& r) {
  std::vector<std::string> ids;
  auto id = [](const CimXml::CIMObjectPath& p) {
    const CimXml::CIMProperty* k = p.getKey("InstanceID");
    return k ? k->getValue().toStringValue() : p.toString();
  };
  for (const auto& p : r.paths()) ids.push_back(id(p));
  for (const auto& i : r.instances()) ids.push_back(id(i.second));
  return ids;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One cluster c1 with three peer statuses (c4 not among its peers), two
// connections, a rule of its own and one of R1, three resources (R3 not
// enabled, R2 secondary and busy), preferred peers of R1 and R2, and the
// administrator's privileges.
inline Scenario StandardScenario() {
  Scenario s;
  s.Line({"cluster", "c1", kClusterDN, "0x11", "7", "<zubSettings/>", "-"})
      .Line({"peer", "c2", "https://127.0.2.1:5989"})
      .Line({"peer", "C3", "https://127.0.3.1:5989"})
      .Line({"status", "c2", "0", "0"})
      .Line({"status", "c3", "3", "0x80000001"})
      .Line({"status", "c4", "5", "0"})
      .Line({"conn", "c2", kAdminDN, "https://127.0.2.1:5989", "0"})
      .Line({"conn", "c3", "-", "https://127.0.3.1:5989", "2"})
      .Line({"rule", "-", "00000001:00000002:00000003:00000004", "SITE_A", "SITE_B", "cluster rule", "0x101"})
      .Line({"rule", "R1", "0000000a:0000000b:0000000c:0000000d", "^vol", "lun", "", "1"})
      .Line({"resource", "R1", "0x1", "3", "10", "c1", "0", "<r1/>"})
      .Line({"resource", "R2", "0x40000001", "4", "20", "-", "1"})
      .Line({"resource", "R3", "0", "0", "30", "-", "0"})
      .Line({"prefer", "R1", "c2"})
      .Line({"prefer", "R1", "c3"})
      .Line({"prefer", "R2", "c2"})
      .Line({"user", kAdminDN, "6"});
  return s;
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ipctest::ResetControls();
    InstallAccountMapping(ipctest::Root(), "");
    StandardScenario().Install(ipctest::Root());
    pthread_mutex_lock(&g_hPrivilegeCacheMutex);
    g_cxPrivilegeCache.clear();
    pthread_mutex_unlock(&g_hPrivilegeCacheMutex);
    g_cxProviderSettings.m_dwAuthorizationCacheTTL = 300;
    g_nLogLevel = 0;
    daemon.reset(new ipctest::FakeDaemon(false, zubtest::BuildDir() + "/provider/tests/fakelib"));
    ASSERT_TRUE(daemon->Ready());
    CMPIStatus st{CMPI_RC_OK, nullptr};
    CMPIInstanceMI* mi = TarvexFarwatchClusterProvider_Create_InstanceMI(&broker, &ctx, &st);
    ASSERT_TRUE(mi && mi->hdl);
    core = dynamic_cast<CProviderCore*>(mi->hdl);
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override {
    g_nLogLevel = 0;
    daemon.reset();
  }


  // Calls of one message id in the fake daemon's calls log.
  static std::vector<std::string> Calls(char id) {
    std::vector<std::string> out;
    for (const auto& l : ipctest::CallsLog())
      if (!l.empty() && l[0] == id) out.push_back(l);
    return out;
  }

  CmpiContext Admin() const { return Caller("root"); }

  CmpiBroker broker;
  CmpiContext ctx;
  std::unique_ptr<ipctest::FakeDaemon> daemon;
  CProviderCore* core = nullptr;
};

}  // namespace prvtest
