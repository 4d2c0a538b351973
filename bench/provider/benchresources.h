// The resources of the benchmark's cluster, the same for the fake daemon's
// scenario and for the static provider, so that both paths answer with the
// same instances.
#pragma once

#include <cstdio>
#include <string>

namespace prvbench {

const int kResources = 1000;
const char kClusterDN[] = "cn=c1,ou=kestin,o=tarvex";

struct XRESOURCE {
  std::string name;
  unsigned flags, revision, priority;
  std::string settings;
};

inline XRESOURCE Resource(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "RES%04d", i);
  return {name, 1u, 5u + i % 7, 10u * (i % 5),
          "<zubSettings><loadDelay>" + std::to_string(i % 30) + "</loadDelay></zubSettings>"};
}

inline std::string ResourceDN(const XRESOURCE& r) { return "cn=" + r.name + "," + kClusterDN; }

}  // namespace prvbench
