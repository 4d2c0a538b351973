// A node of the cluster "cluster" (see statusfixture.h) whose peer c2 is
// played by an object manager with the test provider: while a test runs,
// the engine's CIM clients trust that server's certificate authority and
// give up connecting after 5 seconds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/enginesettings.h"
#include "zubcimtest.h"
#include "zubeng/peers.h"
#include "zubeng/status.h"
#include "zubtest/zubtest.h"

namespace peertest {

// A peer list's entry for a cluster at an address.
inline std::string PeerXml(const std::string& cluster, const std::string& address) {
  return "<peer><cluster>" + cluster + "</cluster><address>" + address + "</address></peer>";
}

// `Fixture`: statustest::StatusFixture or one built on it.
template <class Fixture>
class PeerFixture : public Fixture {
 protected:
  // `data`: the test provider's first data.
  explicit PeerFixture(const std::string& data) : peer_(data) {}

  void SetUp() override {
    Fixture::SetUp();
    ZubEng::SetSetting("cimCaFile", peer_.Pki().ca.c_str());
    ZubEng::SetSetting("cimConnectTimeout", "5");
  }
  void TearDown() override {
    ClientFactory::clearConnections();
    ZubEng::SetSetting("cimCaFile", nullptr);
    ZubEng::SetSetting("cimConnectTimeout", nullptr);
    Fixture::TearDown();
  }

  // The peer's address without the scheme, as peer lists hold it.
  std::string PeerAddress() const { return peer_.HttpsUrl().substr(8); }

  // Joins the group of this cluster and c2, both at the peer's object
  // manager (so that this cluster's own check reaches a server too), and the
  // peers `more`; the credentials "tester"/"secret" stored for the first two.
  void JoinGroup(const std::vector<std::string>& more = {}) {
    std::vector<std::string> peers = {PeerXml("cluster", PeerAddress()), PeerXml("c2", PeerAddress())};
    peers.insert(peers.end(), more.begin(), more.end());
    this->Set(this->clusterDN, "vEKZUBPeers", peers);
    this->Set(this->clusterDN, "vEKZUBRevision", {"4"});
    this->Join();
    g_cxStatus.RefreshStatus();
    for (const char* peer : {"c2", "cluster"}) {
      std::string hex = zubtest::Hex(std::string("tester\0secret\0", 14));
      ASSERT_EQ(ZUBLIB_SetCredentials(peer, &hex[0], 0), 0u) << peer;
    }
  }

  zubcimtest::FarwatchCimom peer_;
};

}  // namespace peertest
