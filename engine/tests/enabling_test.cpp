// Enabling, disabling and resetting against the cluster services stand-in
// and a private directory (its seed holds the volume resource POOL1_SERVER
// with its server, pool and volume): what the hooks of the status engine's
// writes change in the directory, and what their work items do.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/enginesleep.h"
#include "resourcefixture.h"
#include "zub/zuberror.h"
#include "zubeng/enabling.h"
#include "zubeng/migration.h"

namespace {

bool Has(const std::vector<std::string>& values, const std::string& v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

class EnablingTest : public restest::ResourceFixture {};

// Before the cluster is disabled, this cluster leaves its enabled resources'
// preferred peers: the very value stored, with or without a preference.
// After it, its resources are disabled and the other nodes told.
TEST_F(EnablingTest, ClusterDisable) {
  // The documents as the directory holds them (written in CDATA sections).
  const std::string noPreference = "<peer><cluster>cluster</cluster></peer>";
  const std::string preference2 = "<peer><cluster>cluster</cluster><preference>2</preference></peer>";
  const std::string c2 = "<peer><cluster>c2</cluster><preference>1</preference></peer>";
  AddEnabled("R1", true, "running");
  AddEnabled("R2", false, "offline");
  AddResource("OFF", "vEKZUBState: 0\n");
  Set(ResourceDN("R1"), "vEKZUBPeers", {noPreference, c2});
  Set(ResourceDN("R2"), "vEKZUBPeers", {c2, preference2});
  Set(ResourceDN("OFF"), "vEKZUBPeers", {preference2});
  Set(clusterDN, "vEKZUBPeers", {"<peer><cluster>cluster</cluster><address>10.0.0.1</address></peer>"});
  sim.AddNode("n1");
  Join();

  // The disable item's settle pause holds until the prelude's writes are
  // read: on a busy machine the item could otherwise clear them first. (The
  // pause stays in place: it is not replaced while an item may be in it.)
  auto settled = std::make_shared<std::atomic<bool>>(false);
  ZubEng::SetSleepFunction([settled](unsigned seconds) {
    while (!*settled) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return seconds;
  });
  struct CSettle {
    std::shared_ptr<std::atomic<bool>> settled;
    ~CSettle() { *settled = true; }
  } settle{settled};

  statustest::CClusterCopy copy;
  ASSERT_EQ(copy.rc, 0u);
  copy.cluster().dwFlags &= ~ZUB_CLUSTER_ENABLED;
  log.Clear();
  ASSERT_EQ(g_cxStatus.SetClusterInfo(&copy.cluster()), 0u);
  EXPECT_EQ(Stored(ResourceDN("R1"), "vEKZUBPeers"), std::vector<std::string>{c2});
  EXPECT_EQ(Stored(ResourceDN("R2"), "vEKZUBPeers"), std::vector<std::string>{c2});
  EXPECT_EQ(Stored(ResourceDN("OFF"), "vEKZUBPeers"), std::vector<std::string>{preference2});
  *settled = true;

  // The whole-cluster disable item, after its settle pause.
  ASSERT_TRUE(zubtest::WaitFor([&] { return Stored(ResourceDN("R2"), "vEKZUBRevision").empty(); }, 30000));
  for (const char* name : {"R1", "R2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(zubtest::WaitFor([&] { return Stored(ResourceDN(name), "vEKZUBRevision").empty(); }, 30000));
    EXPECT_TRUE(Stored(ResourceDN(name), "vEKZUBPeers").empty());
    statustest::CResourceCopy cached(name);
    ASSERT_EQ(cached.rc, 0u);
    EXPECT_EQ(cached.resource->dwFlags & ZUB_RESOURCE_ENABLED, 0u);
    EXPECT_EQ(cached.resource->pPeers, nullptr);
  }
  // The other node is told to re-read the cluster whatever its revision.
  EXPECT_TRUE(zubtest::WaitFor([&] {
    for (const auto& e : sim.Entries("rexec"))
      for (const auto& word : e)
        if (word.find("cluster refresh") != std::string::npos && word.find("-1") != std::string::npos) return true;
    return false;
  }, 30000));
}

TEST_F(EnablingTest, EnablingAVolumeResourceTagsItsServerPoolAndVolumes) {
  sim.Must({"ADDRES", "POOL1_SERVER", "type=pool"});
  AddEnabled("WEB", false, "offline");
  Join();
  const std::string server = dir.Get("ZUBDIR_SERVER_DN"), pool = dir.Get("ZUBDIR_POOL_DN"),
                    volume = dir.Get("ZUBDIR_VOLUME_DN");

  // Not a volume resource: nothing is queued.
  EXPECT_EQ(ZUBENG_EnableResourcePostlude("WEB"), 0u);
  EXPECT_EQ(ZUBENG_EnableResourcePostlude(nullptr), uint32_t{ERR_INVALID_PARAMETER});

  statustest::CResourceCopy copy("POOL1_SERVER");
  ASSERT_EQ(copy.rc, 0u);
  copy.resource->dwFlags |= ZUB_RESOURCE_ENABLED;
  ASSERT_EQ(g_cxStatus.SetResourceInfo(copy.resource), 0u);
  struct {
    std::string dn;
    const char* objectClass;
  } tagged[] = {{server, "vEKZUBServer"}, {pool, "vEKZUBPool"}, {volume, "vEKZUBVolume"}};
  for (const auto& t : tagged) {
    SCOPED_TRACE(t.dn);
    EXPECT_TRUE(zubtest::WaitFor([&] { return Has(Stored(t.dn, "objectClass"), t.objectClass); }, 30000));
    EXPECT_EQ(Stored(t.dn, "vEKZUBRevision"), std::vector<std::string>{"1"});
  }
  EXPECT_FALSE(Has(Stored(ResourceDN("WEB"), "objectClass"), "vEKZUBServer"));
}

TEST_F(EnablingTest, DisablingOneResourceChecksItsName) {
  Join();
  EXPECT_EQ(ZUBENG_DisableResourcePostlude(""), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBENG_DisableResourcePostlude(nullptr), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBENG_DisableResourcePostlude(std::string(129, 'R').c_str()), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBENG_DisableResourcePostlude(std::string(128, 'R').c_str()), 0u);
}

// Every enabled resource goes offline; a busy one is skipped and its 1030
// is the end's result, the resources after it are still taken.
TEST_F(EnablingTest, ResetOfflinesEveryEnabledResource) {
  AddEnabled("R1", true, "running");
  AddEnabled("BUSY", true, "running");
  AddEnabled("R3", true, "running");
  AddEnabled("R4", false, "offline");
  AddResource("OFF", "vEKZUBState: 0\n");
  sim.Must({"SET", "OFF", "state=running"});
  Join();
  ASSERT_EQ(g_cxStatus.SetBusyFlag("BUSY"), 0u);

  ASSERT_EQ(ZUBLIB_ResetResources(), 0u);
  ASSERT_TRUE(zubtest::WaitFor([&] { return log.Contains("ResetResourcesWork(117.r862): Reset Resources - End (1030)"); },
                               30000));
  EXPECT_TRUE(log.Contains("ResetResourcesWork(76.r862): Reset Resources - Start"));
  for (const char* name : {"R1", "BUSY", "R3", "R4"})
    EXPECT_TRUE(log.Contains(std::string("ResetResourcesWork(91.r862): Resetting resource ") + name +
                             " to offline and secondary"))
        << name;
  EXPECT_EQ(Lines("ResetResourcesWork(91.r862)"), 4);
  for (const char* name : {"R1", "R3", "R4"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WaitIdle(name));
    EXPECT_EQ(Cached(name), "secondary");
    EXPECT_EQ(SimState(name), VEK_STATE_OFFLINE);
  }
  EXPECT_EQ(SimState("BUSY"), VEK_STATE_RUNNING);
  EXPECT_EQ(SimState("OFF"), VEK_STATE_RUNNING);
  ASSERT_EQ(g_cxStatus.ClearBusyFlag("BUSY"), 0u);
}

}  // namespace
