// One directory read four ways, taken in turns so that a change of the
// machine's load meets all alike:
//   gateway      CPipeDsmlConnection::Read through the compiled gateway
//                (request file, gateway process, LDAP bind and search,
//                response parsing), as the engine reads;
//   python       the same through the old Python gateway (the baseline);
//   ldapsearch   one ldapsearch process (same account, same entry);
//   bound        one search on a connection bound once (the floor).
// And, as processes started like ldapsearch, what chose how the gateway is
// built: the gateway alone (static), the gateway linked against the shared
// C library, and the same exchange with the system's LDAP client library,
// shared and static (libldap and liblber; SASL and TLS stay shared).
// Prints min/median/max per way and the ratios of the medians.
//
//   dsml_bench_read [RUNS]     (default 50)
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dsml/dsmlconnection.h"
#include "gwerror.h"
#include "gwldap.h"
#include "zubbench/spread.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

using zubbench::SpreadOf;
using zubbench::XSpread;
using zubbench::TimedMs;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 50;
  zubtest::TempRoot rootNew, rootOld, rootShared;
  rootNew.MakeDirs("/tmp");
  rootOld.MakeDirs("/tmp");
  zubdir::DirectoryServer dir;
  if (!dir.Running() || !dir.InstallGateway(rootNew.path()) ||
      !dir.InstallGateway(rootOld.path(), zubdir::DirectoryServer::kPythonGateway) ||
      !dir.InstallGateway(rootShared.path(), PROBE_GATEWAY_SHARED_LIBC)) {
    fprintf(stderr, "cannot start the directory\n");
    return 1;
  }
  const std::string dn = dir.Get("ZUBDIR_RESOURCE_DN");
  zubtest::TempDir work;
  const std::string pwFile = work / "gateway.pw";
  std::ofstream(pwFile) << dir.Get("ZUBDIR_GATEWAY_PASSWORD");
  chmod(pwFile.c_str(), 0600);

  auto through = [&](const std::string& root) {
    return [&dn, root] {
      zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
      CPipeDsmlConnection connection;
      CDsmlEntry entry;
      return connection.Read(CDsmlString(dn.c_str()), &entry) && entry.Size() > 0;
    };
  };
  auto ldapsearch = [&] {
    std::string out;
    return zubdir::RunProgram({"ldapsearch", "-LLL", "-x", "-H", dir.Uri(), "-D", dir.Get("ZUBDIR_GATEWAY_DN"), "-y",
                               pwFile, "-b", dn, "-s", "base"},
                              "", &out) == 0 &&
           out.find("dn: ") == 0;
  };
  const std::string request = work / "request.xml";
  std::ofstream(request) << "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\"><searchRequest dn=\"" << dn
                         << "\" scope=\"baseObject\" derefAliases=\"derefAlways\"/></batchRequest>";
  auto process = [&](const std::string& root) {
    return [&request, &dn, root] {
      std::string out;
      return zubdir::RunProgram({root + "/opt/tarvex/zub/sbin/dsmlv2.py", "-i", request}, "", &out) == 0 &&
             out.find("<searchResultEntry dn=\"" + dn + "\">") != std::string::npos;
    };
  };
  auto probe = [&](const char* program) {
    return [&, program] {
      std::string out;
      return zubdir::RunProgram({program, dir.Uri(), dir.Get("ZUBDIR_GATEWAY_DN"), pwFile, dn}, "", &out) == 0 &&
             out == "dn: " + dn + "\n";
    };
  };
  CLdapConnection bound;
  try {
    // The connection's one deadline must outlast every run of the benchmark.
    bound.Connect(dir.Uri(), 24 * 3600);
    if (bound.Bind(dir.Get("ZUBDIR_GATEWAY_DN"), dir.Get("ZUBDIR_GATEWAY_PASSWORD")).code != 0) return 1;
  } catch (const XGatewayError& e) {
    fprintf(stderr, "cannot bind: %s\n", e.message.c_str());
    return 1;
  }
  auto onBound = [&] {
    std::vector<XLdapEntry> entries;
    return bound.Search(dn, 0, XLdapFilter{XLdapFilter::PRESENT, "objectClass", "", {}}, {}, &entries).code == 0 &&
           entries.size() == 1;
  };

  const std::vector<std::pair<const char*, std::function<bool()>>> ways = {
      {"gateway", through(rootNew.path())},
      {"python", through(rootOld.path())},
      {"ldapsearch", ldapsearch},
      {"bound", onBound},
      {"gw-process", process(rootNew.path())},
      {"gw-shared", process(rootShared.path())},
      {"libldap", probe(PROBE_LIBLDAP)},
      {"libldap-st", probe(PROBE_LIBLDAP_STATIC)},
  };
  for (int i = 0; i < 5; ++i)  // warm the caches of every path
    for (const auto& w : ways) TimedMs(w.second);
  std::map<std::string, std::vector<double>> ms;
  for (int i = 0; i < runs; ++i)
    for (const auto& w : ways) ms[w.first].push_back(TimedMs(w.second));

  std::map<std::string, XSpread> s;
  for (const auto& w : ways) {
    s[w.first] = SpreadOf(ms[w.first]);
    printf("%-10s min/median/max %8.3f / %8.3f / %8.3f ms (%d runs)\n", w.first, s[w.first].min, s[w.first].median,
           s[w.first].max, runs);
  }
  printf("ratio gateway/ldapsearch: %.3f (goal: at most 0.30)\n", s["gateway"].median / s["ldapsearch"].median);
  printf("ratio python/gateway:     %.2f (goal: at least 4)\n", s["python"].median / s["gateway"].median);
  printf("ratio gateway/bound:      %.1f\n", s["gateway"].median / s["bound"].median);
  printf("processes against ldapsearch: gateway %.3f, gateway on the shared C library %.3f, "
         "libldap shared %.3f, libldap static %.3f\n",
         s["gw-process"].median / s["ldapsearch"].median, s["gw-shared"].median / s["ldapsearch"].median,
         s["libldap"].median / s["ldapsearch"].median, s["libldap-st"].median / s["ldapsearch"].median);
  return 0;
}
