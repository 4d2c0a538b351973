// A group of clusters played in one process behind the migration's seam
// (migration/clusterops.h): where each resource is in each cluster, what an
// offline or online there does, clusters that cannot be asked, and a log of
// every step asked for. Put in place with ZubMig::SetOps for one test.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "migration/clusterops.h"
#include "migration/onlinecheck.h"
#include "zub/zuberror.h"

namespace fakegroup {

class CFakeGroup : public ZubMig::IClusterOps {
 public:
  // What an accepted change does: `changing` reads show it under way, then
  // the resource is `end`.
  struct XChange {
    int changing = 1;
    ZubMig::EPlace end = ZubMig::PLACE_RUNNING;
  };
  struct XCluster {
    bool reachable = true;
    // The group's tables hold it lost; unset: as long as it cannot be reached.
    std::optional<bool> heldLost;
    int failReads = 0;  // reads left that fail though it can be reached
    std::map<std::string, ZubMig::EPlace> places;
    std::map<std::string, int> changingReads;  // reads left under way
    std::map<std::string, ZubMig::EPlace> after;  // the place once they are read
    std::map<std::string, bool> claims;           // claims it: reads changing, claimed
    uint32_t refuseOnline = 0, refuseOffline = 0;
    // The change is carried out, but the call reports it failed (1020).
    bool loseOfflineReply = false, loseOnlineReply = false;
    XChange online, offline{1, ZubMig::PLACE_OFFLINE};
  };

  explicit CFakeGroup(std::vector<std::string> names) : m_vNames(std::move(names)) {
    for (const std::string& n : m_vNames) m_mClusters[n];
  }

  XCluster& operator[](const std::string& cluster) { return m_mClusters[cluster]; }
  void Set(const std::string& cluster, const std::string& resource, ZubMig::EPlace place) {
    m_mClusters[cluster].places[resource] = place;
    m_mClusters[cluster].changingReads.erase(resource);
  }
  // The place as the last read left it (a change under way counts).
  ZubMig::EPlace Get(const std::string& cluster, const std::string& resource) {
    XCluster& c = m_mClusters[cluster];
    if (c.changingReads.count(resource)) return ZubMig::PLACE_CHANGING;
    auto it = c.places.find(resource);
    return it == c.places.end() ? ZubMig::PLACE_OFFLINE : it->second;
  }
  // The resource reads changing `reads` times at `cluster`, then `end`.
  void Changing(const std::string& cluster, const std::string& resource, int reads, ZubMig::EPlace end) {
    XCluster& c = m_mClusters[cluster];
    c.changingReads[resource] = reads;
    c.after[resource] = end;
  }

  // The cluster claims the resource (it reads changing and claimed while it
  // does not run it), or gives its claim up.
  void Claim(const std::string& cluster, const std::string& resource, bool claim) {
    m_mClusters[cluster].claims[resource] = claim;
  }
  // An online asked of a cluster goes through the group's rule there, as
  // the engine's own does (ZubMig::CheckStart with that cluster's claim up).
  bool rule = false;

  // Called before every read of a cluster (the test's timeline).
  std::function<void(const std::string& cluster)> onRead;
  // Called as every debt is written (a directory that takes its time).
  std::function<void()> onOwe;
  // "offline c1 R1", "online c2 R1 node", "cleanup c1 R1", "record c1 R1 offline", "read c2 R1".
  std::vector<std::string> calls;
  bool Called(const std::string& prefix) const {
    for (const std::string& c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  std::vector<std::string> Clusters(const char*) override { return m_vNames; }
  bool ReadPlaces(const char* cluster, const char* resource, std::vector<ZubMig::XResourcePlace>* places,
                  std::string* why) override {
    calls.push_back(std::string("read ") + cluster + " " + resource);
    if (onRead) onRead(cluster);
    XCluster& c = m_mClusters[cluster];
    if (!c.reachable) {
      *why = "cut off";
      return false;
    }
    if (c.failReads > 0) {
      --c.failReads;
      *why = "no answer in time";
      return false;
    }
    std::vector<std::string> names;
    for (const auto& entry : c.places) names.push_back(entry.first);
    for (const auto& entry : c.changingReads)
      if (!c.places.count(entry.first)) names.push_back(entry.first);
    for (const auto& entry : c.claims)
      if (entry.second && !c.places.count(entry.first) && !c.changingReads.count(entry.first))
        names.push_back(entry.first);
    for (const std::string& name : names) {
      if (std::string(resource) != "*" && name != resource) continue;
      const bool known = c.places.count(name) || c.changingReads.count(name);
      ZubMig::EPlace place = known ? Step(c, name) : ZubMig::PLACE_OFFLINE;
      const bool claimed = c.claims.count(name) && c.claims[name] && place == ZubMig::PLACE_OFFLINE;
      places->push_back({name, claimed ? ZubMig::PLACE_CHANGING : place, false, claimed});
    }
    return true;
  }
  bool Reachable(const char* cluster) override { return m_mClusters[cluster].reachable; }
  bool HeldLost(const char* cluster) override {
    const XCluster& c = m_mClusters[cluster];
    return c.heldLost.value_or(!c.reachable);
  }
  uint32_t Offline(const char* cluster, const char* resource) override {
    calls.push_back(std::string("offline ") + cluster + " " + resource);
    XCluster& c = m_mClusters[cluster];
    if (!c.reachable) return ERR_CIM_CLIENT;
    if (c.refuseOffline) return c.refuseOffline;
    Changing(cluster, resource, c.offline.changing, c.offline.end);
    return c.loseOfflineReply ? ERR_CIM_CLIENT : ERR_SUCCESS;
  }
  uint32_t Online(const char* cluster, const char* resource, const char* node) override {
    calls.push_back(std::string("online ") + cluster + " " + resource + " " + node);
    XCluster& c = m_mClusters[cluster];
    if (!c.reachable) return ERR_CIM_CLIENT;
    if (c.refuseOnline) return c.refuseOnline;
    if (rule) {
      Claim(cluster, resource, true);
      ZubMig::XStartPermit permit;
      const uint32_t rc = ZubMig::CheckStart(resource, cluster, &permit);
      Claim(cluster, resource, false);
      if (rc != ERR_SUCCESS) return rc;
      // Its services take it: the clusters not asked are owed.
      for (const std::string& d : permit.debtors) Owe(d.c_str(), resource, cluster);
    }
    Changing(cluster, resource, c.online.changing, c.online.end);
    return c.loseOnlineReply ? ERR_CIM_CLIENT : ERR_SUCCESS;
  }
  void Cleanup(const char* cluster, const char* resource) override {
    calls.push_back(std::string("cleanup ") + cluster + " " + resource);
  }
  uint32_t Record(const char* cluster, const char* resource, ZubMig::EPlace place) override {
    calls.push_back(std::string("record ") + cluster + " " + resource + " " + ZubMig::PlaceText(place));
    return ERR_SUCCESS;
  }
  void Owe(const char* debtor, const char* resource, const char* holder) override {
    calls.push_back(std::string("owe ") + debtor + " " + resource + " " + holder);
    if (onOwe) onOwe();
  }
  void Forgive(const char* debtor, const char* resource, const char* holder) override {
    calls.push_back(std::string("forgive ") + debtor + " " + resource + " " + holder);
  }
  bool Concurrent() const override { return false; }

 private:
  ZubMig::EPlace Step(XCluster& c, const std::string& name) {
    auto it = c.changingReads.find(name);
    if (it == c.changingReads.end()) return c.places[name];
    if (it->second-- > 0) return ZubMig::PLACE_CHANGING;
    c.places[name] = c.after[name];
    c.changingReads.erase(it);
    return c.places[name];
  }

  std::vector<std::string> m_vNames;
  std::map<std::string, XCluster> m_mClusters;
};

// Puts a fake group in place for one scope.
class CUseGroup {
 public:
  explicit CUseGroup(CFakeGroup* group) { ZubMig::SetOps(group); }
  ~CUseGroup() { ZubMig::SetOps(nullptr); }
};

}  // namespace fakegroup
