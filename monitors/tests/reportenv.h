// A node for a monitor's report: cluster services with the node joined, the
// cluster's directory with the gateway, and credentials for the cluster
// stored by the engine (the lab's tool), all under one installation root.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "montest.h"
#include "vek/veksimtest.h"
#include "zubdir/zubdir.h"

namespace montest {

inline std::string Base64(const std::string& in) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

class CReportNode {
 public:
  // `root` must be this process's ZUB_ROOT: the tool that stores the
  // credentials runs with this process's environment.
  explicit CReportNode(const std::string& root) : root_(root), dir_("c1") {
    if (!dir_.Running() || !dir_.InstallGateway(root)) {
      ADD_FAILURE() << "no directory";
      return;
    }
    dotted_ = dir_.Get("ZUBDIR_CLUSTER_DN");
    for (char& c : dotted_)
      if (c == ',') c = '.';
    sim_.reset(new vektest::CSimCluster("c1", 100, dotted_));
    sim_->Must({"ADDNODE", "n0", root});
    sim_->Must({"JOIN", "n0"});
    for (const char* d : {"/tmp", "/var", "/var/run", "/etc", "/etc/opt", "/etc/opt/tarvex", "/etc/opt/tarvex/zub"})
      mkdir((root + d).c_str(), 0755);
  }

  // Stores user and password for cluster c1 in its own object, as the
  // engine stores them.
  bool StoreCredentials(const std::string& url, const std::string& user, const std::string& password) {
    const std::string dn = dir_.Get("ZUBDIR_CLUSTER_DN");
    if (!dir_.Apply("dn: " + dn + "\nchangetype: modify\nreplace: vEKZUBPeers\n" +
                    zubdir::LdifValue("vEKZUBPeers",
                                      "<peer><cluster>c1</cluster><address>" + url + "</address></peer>") +
                    "-\n"))
      return false;
    std::string out;
    int rc = zubdir::RunProgram({zubtest::BuildDir() + "/bin/lab_setcredentials", dn, "c1", "c1"},
                                user + "\n" + password + "\n", &out);
    EXPECT_EQ(rc, 0) << out;
    return rc == 0;
  }

  void WriteSettings(const std::string& inner) {
    WriteFile(root_ + "/etc/opt/tarvex/zub/zubsettings.xml", "<zubSettings>" + inner + "</zubSettings>");
  }

  vektest::CSimCluster& sim() { return *sim_; }

 private:
  std::string root_;
  zubdir::DirectoryServer dir_;
  std::string dotted_;
  std::unique_ptr<vektest::CSimCluster> sim_;
};

}  // namespace montest
