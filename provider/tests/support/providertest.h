// Helpers of the provider's tests: the scenario that the fake daemon's
// handlers answer from, the account map and library the provider finds
// under the installation root, and a call context naming a caller.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cmpi/cmpiobjects.h"
#include "fakes/fakecontrol.h"
#include "zubtest/zubtest.h"

namespace prvtest {

// Creates the folders of `path` (absolute) under `root`.
inline void MakeDirs(const std::string& root, const std::string& path) {
  std::string p = root;
  for (size_t pos = 1; pos <= path.size();) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    p += "/" + path.substr(pos, next - pos);
    mkdir(p.c_str(), 0755);
    pos = next + 1;
  }
}

// Lines of the scenario file (tab-separated fields, "-" for an absent text):
//   cluster  NAME DN FLAGS REVISION [SETTINGS [NODEMAP]]
//   peer     NAME ADDRESS                  (the cluster's peers)
//   status   NAME STATE FLAGS              (the cluster data's peer statuses)
//   conn     NAME USER ADDRESS STATE       (message 0)
//   rule     OWNER ID SEARCH REPLACE DESCRIPTION REGEX   (OWNER "-": the cluster)
//   resource NAME FLAGS REVISION PRIORITY LOCATION STATEFLAGS [SETTINGS]
//   prefer   RESOURCE PEER
//   user     DN PRIVILEGES                 (message 7; unknown names get 0)
// A resource's DN is "cn=NAME,<cluster DN>".
class Scenario {
 public:
  Scenario& Line(std::initializer_list<std::string> fields) {
    std::string sep;
    for (const auto& f : fields) {
      m_text += sep + f;
      sep = "\t";
    }
    m_text += "\n";
    return *this;
  }
  const std::string& Text() const { return m_text; }
  // Replaces the file in one step, so the handlers never see half of it.
  void Install(const std::string& root) const {
    const std::string dir = root + fakeipc::kControlDir;
    MakeDirs(root, fakeipc::kControlDir);
    std::ofstream(dir + "/scenario.new") << m_text;
    std::rename((dir + "/scenario.new").c_str(), (dir + "/scenario").c_str());
  }

 private:
  std::string m_text;
};

// libqum_misc under the root, and its map: "root" and the users named in
// `lines`, everyone else as cn=<user>,ou=users,o=tarvex.
inline void InstallAccountMapping(const std::string& root, const std::string& lines) {
  MakeDirs(root, "/usr/lib64");
  MakeDirs(root, "/etc/opt/tarvex/qum");
  const std::string lib = root + "/usr/lib64/libqum_misc.so";
  unlink(lib.c_str());
  if (symlink((zubtest::BuildDir() + "/lib/libqum_misc.so").c_str(), lib.c_str()) != 0) std::perror("symlink");
  std::ofstream(root + "/etc/opt/tarvex/qum/usermap.conf")
      << "root = cn=zubadmin,ou=users,o=tarvex\n" << lines << "* = cn=%u,ou=users,o=tarvex\n";
}

inline CmpiContext Caller(const std::string& user) {
  CmpiContext ctx;
  ctx.setEntry("CMPIPrincipal", CmpiData(user));
  return ctx;
}

}  // namespace prvtest
