// One node of an enabled cluster with the engine's services that resource
// control needs running: the work queue, the resource watch and the scan
// thread (no delay after a scan), against the cluster services stand-in
// and a private directory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resourcewatch.h"
#include "statusfixture.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/resources.h"
#include "zubeng/scanhandler.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"
#include "zubeng/workqueue.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace restest {

// A script document of a resource's load or unload list.
inline std::string Script(const std::string& name, int order, int key) {
  char id[40];
  snprintf(id, sizeof id, "%08x:%08x:%08x:%08x", key, key + 1, key + 2, key + 3);
  return "<pexa><name>" + name + "</name><key>" + id + "</key><order>" + std::to_string(order) +
         "</order><flags>0</flags><script>1;</script></pexa>";
}

class ResourceFixture : public statustest::StatusFixture {
 protected:
  static void SetUpTestSuite() { g_cxWorkQueue.Init(); }
  static void TearDownTestSuite() { g_cxWorkQueue.Deinit(); }

  void SetUp() override {
    StatusFixture::SetUp();
    g_nLogLevel = 1;  // the resource events' debug lines show their order
    g_cxSettings.SetStringSetting("scanForNewDevicesDelay", "0");
    g_cxSettings.SetStringSetting("resourceOnlineTimeout", "30");
    g_cxSettings.SetStringSetting("resourceOfflineTimeout", "30");
    ASSERT_TRUE(g_cxResourceWatch.Init());
    ASSERT_EQ(g_cxScanHandler.Init(), 0u);
    Set(clusterDN, "vEKZUBRevision", {"1"});
  }
  void TearDown() override {
    for (const std::string& name : used) EXPECT_TRUE(WaitIdle(name.c_str())) << name << " still busy";
    g_cxScanHandler.Deinit();
    StatusFixture::TearDown();
    g_cxResourceWatch.Deinit();
    g_nLogLevel = 0;
  }

  // An enabled resource, cached primary or secondary here, in the given
  // state at the cluster services (set before this node registers, so no
  // event of it reaches the cache).
  void AddEnabled(const std::string& name, bool primary, const std::string& simState,
                  const std::string& fail = "none") {
    AddResource(name, std::string("vEKZUBRevision: 1\nvEKZUBState: ") + (primary ? "0" : "1") + "\n");
    sim.Must({"JOIN", "n0"});
    sim.Must({"SET", name, "state=" + simState, "fail=" + fail});
    used.push_back(name);
  }

  bool Busy(const char* name) {
    bool busy = false;
    EXPECT_EQ(g_cxStatus.CheckBusyFlag(name, busy), 0u) << name;
    return busy;
  }
  bool WaitIdle(const char* name, int ms = 60000) {
    return zubtest::WaitFor([&] {
      bool busy = false;
      return g_cxStatus.CheckBusyFlag(name, busy) != 0 || !busy;
    }, ms);
  }
  // The state the cluster services report.
  int SimState(const char* name) {
    VEK_RESOURCE r;
    memset(&r, 0, sizeof r);
    strncpy(r.name, name, sizeof r.name - 1);
    r.targetNode = -1;
    return VEK_ResourceControl(g_hVekLib, VEK_OP_QUERY, &r, 0) == VEK_OK ? r.state : -1;
  }
  // The cached place: "primary at LOCATION" or "secondary".
  std::string Cached(const char* name) {
    _XZUBRESOURCESTATUS* s = ZUBLIB_AllocResourceStatus();
    std::string out = "not cached";
    if (g_cxStatus.GetResourceData(name, s) == 0)
      out = s->dwState ? "secondary" : std::string("primary at ") + s->szLocation;
    ZUBLIB_FreeResourceStatus(s, 1);
    return out;
  }
  // Position of the first captured line holding `text` (-1: none).
  int LineOf(const std::string& text) {
    auto lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text.find(text) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // How many captured lines hold `text`.
  int Lines(const std::string& text) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.text.find(text) != std::string::npos;
    return n;
  }
  int Waited(std::chrono::steady_clock::time_point start) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  }

  zubtest::LogCapture log;
  std::vector<std::string> used;
};

}  // namespace restest
