// Reads one entry 50 times through the gateway (CPipeDsmlConnection::Read:
// request file, gateway process, LDAP bind and search, response parsing) and
// 50 times with one ldapsearch process each (same account, same entry), and
// prints both medians and their ratio.
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

double Run(const std::function<bool()>& once) {
  auto start = std::chrono::steady_clock::now();
  if (!once()) {
    fprintf(stderr, "a run failed\n");
    exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const int kRuns = 50;
  zubtest::TempRoot root;
  root.MakeDirs("/tmp");
  zubdir::DirectoryServer dir;
  if (!dir.Running() || !dir.InstallGateway(root.path())) {
    fprintf(stderr, "cannot start the directory\n");
    return 1;
  }
  const std::string dn = dir.Get("ZUBDIR_RESOURCE_DN");
  zubtest::TempDir work;
  const std::string pwFile = work / "gateway.pw";
  std::ofstream(pwFile) << dir.Get("ZUBDIR_GATEWAY_PASSWORD");
  chmod(pwFile.c_str(), 0600);

  auto gateway = [&] {
    CPipeDsmlConnection connection;
    CDsmlEntry entry;
    return connection.Read(CDsmlString(dn.c_str()), &entry) && entry.Size() > 0;
  };
  auto ldapsearch = [&] {
    std::string out;
    return zubdir::RunProgram({"ldapsearch", "-LLL", "-x", "-H", dir.Uri(), "-D", dir.Get("ZUBDIR_GATEWAY_DN"), "-y",
                               pwFile, "-b", dn, "-s", "base"},
                              "", &out) == 0 &&
           out.find("dn: ") == 0;
  };
  // Warm the caches of both paths first.
  for (int i = 0; i < 5; ++i) {
    gateway();
    ldapsearch();
  }
  // Taken in turns, so that a change of the machine's load meets both alike.
  std::vector<double> g, l;
  for (int i = 0; i < kRuns; ++i) {
    g.push_back(Run(gateway));
    l.push_back(Run(ldapsearch));
  }
  double viaGateway = Median(g), viaLdapsearch = Median(l);
  printf("read through the gateway: median %.2f ms (%d runs)\n", viaGateway, kRuns);
  printf("ldapsearch process:       median %.2f ms (%d runs)\n", viaLdapsearch, kRuns);
  printf("ratio gateway/ldapsearch: %.2f (goal: at most 2.00)\n", viaGateway / viaLdapsearch);
  return 0;
}
