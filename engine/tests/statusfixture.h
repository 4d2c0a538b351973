// One node of the cluster "cluster" whose cluster services and directory are
// the stand-ins (a simulator and a private slapd through the real gateway),
// for the status engine's tests. Resources are added to both before the node
// joins; Join() registers like the daemon, and the join fills the cache.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "shortwaits.h"
#include "vek/veksimtest.h"
#include "zub/zubcodec.h"
#include "zub/zubrecordops.h"
#include "zubdir/zubdir.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"
#include "zubtest/zubtest.h"

namespace statustest {

inline std::string Base64(const std::string& text) {
  CBase64Codec codec;
  if (text.empty() || !codec.Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size())) return "";
  return std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
}

// The values of one attribute of an LDIF search result, in the order the
// directory keeps them (base64 values decoded).
inline std::vector<std::string> Values(const std::string& ldif, const std::string& attr) {
  std::vector<std::string> out;
  std::istringstream in(ldif);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() <= attr.size() || strncasecmp(line.c_str(), attr.c_str(), attr.size()) != 0 ||
        line[attr.size()] != ':')
      continue;
    std::string rest = line.substr(attr.size() + 1);
    if (!rest.empty() && rest[0] == ':') {
      CBase64Codec codec;
      std::string text = rest.substr(rest.find_first_not_of(": "));
      codec.Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
      out.emplace_back(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
    } else {
      out.push_back(rest.size() > 1 ? rest.substr(1) : "");
    }
  }
  return out;
}

class StatusFixture : public ::testing::Test {
 protected:
  StatusFixture()
      : sim("cluster", 50, "cn=cluster.ou=kestin.o=tarvex", "10.0.0.1"),
        root(sim.AddNode("n0", false)),
        env("ZUB_ROOT", root.c_str()) {}

  void SetUp() override {
    ASSERT_TRUE(dir.Running());
    ASSERT_TRUE(dir.InstallGateway(root));
    mkdir((root + "/tmp").c_str(), 0755);
    clusterDN = dir.Get("ZUBDIR_CLUSTER_DN");
    shortwaits::Shorten();
  }
  void TearDown() override { shortwaits::Restore(); }

  // Joins the node; the join reads the cluster object and every resource.
  void Join() {
    sim.Must({"JOIN", "n0"});
    ASSERT_EQ(ZUBLIB_MasterInit(), 0u);
    ASSERT_EQ(g_bMember.load(), 1);
  }

  // A resource listed by the cluster services, with a directory object of
  // class vEKClusterResource and the given "attr: value" lines.
  void AddResource(const std::string& name, const std::string& lines = "", bool listed = true) {
    ASSERT_TRUE(dir.Apply("dn: cn=" + name + "," + clusterDN + "\nchangetype: add\nobjectClass: vEKClusterResource\ncn: " +
                          name + "\nvEKRevision: 1\n" + lines + "\n"));
    if (listed) sim.Must({"ADDRES", name});
  }
  // Replaces (or with an empty list deletes) one attribute of an object.
  void Set(const std::string& dn, const std::string& attr, const std::vector<std::string>& values) {
    std::string ldif = "dn: " + dn + "\nchangetype: modify\nreplace: " + attr + "\n";
    for (const std::string& v : values) ldif += attr + ":: " + Base64(v) + "\n";
    ASSERT_TRUE(dir.Apply(ldif + "-\n\n")) << ldif;
  }
  std::string ResourceDN(const std::string& name) const { return "cn=" + name + "," + clusterDN; }
  // The stored values of one attribute of an object, in stored order.
  std::vector<std::string> Stored(const std::string& dn, const std::string& attr) const {
    return Values(dir.Search(dn), attr);
  }

  vektest::CSimCluster sim;
  std::string root;
  zubtest::ScopedEnv env;
  zubdir::DirectoryServer dir;
  std::string clusterDN;
};

// Cached records, copied out and released at the end of their scope.
struct CClusterCopy {
  _XZUBCLUSTERDATA* data = ZUBLIB_AllocClusterData();
  uint32_t rc = g_cxStatus.GetClusterData(data);
  ~CClusterCopy() { ZUBLIB_FreeClusterData(data); }
  _XZUBCLUSTER& cluster() { return data->xCluster; }
};

struct CResourceCopy {
  explicit CResourceCopy(const char* name) {
    snprintf(resource->szName, sizeof resource->szName, "%s", name);
    rc = g_cxStatus.GetResourceInfo(resource);
  }
  ~CResourceCopy() { ZUBLIB_FreeResource(resource, 1); }
  _XZUBRESOURCE* resource = ZUBLIB_AllocResource();
  uint32_t rc = 0;
};

// Names of a list, in list order.
template <class T>
std::vector<std::string> Names(const T* list) {
  std::vector<std::string> out;
  for (; list; list = list->pNext) out.push_back(list->szName);
  return out;
}

}  // namespace statustest
