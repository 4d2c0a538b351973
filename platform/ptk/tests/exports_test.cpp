// Every name the crypto services shim forwards to is exported by libptk2, so
// that the programs that carry the shim resolve them when they load.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ptk/ptk2.h"
#include "zubtest/zubtest.h"

namespace {
#define PTK2_NAME_(prefix, name, params, args) #prefix "X_" #name,
const std::vector<std::string> kForwarded = {PTK2_FORWARDED(PTK2_NAME_, PTK2_NAME_)};
#undef PTK2_NAME_

std::set<std::string> DynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "'";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char address[64], type[8], name[400];
    if (sscanf(line, "%63s %7s %399s", address, type, name) == 3 && type[0] == 'T')
      names.insert(name);
  }
  pclose(p);
  return names;
}
}  // namespace

TEST(PtkExportsTest, LibraryExportsEveryForwardedName) {
  EXPECT_EQ(91u, kForwarded.size()) << "the shim forwards 91 calls";
  std::set<std::string> exported = DynamicSymbols(zubtest::BuildDir() + "/lib/libptk2.so");
  ASSERT_FALSE(exported.empty());
  for (const std::string& name : kForwarded) EXPECT_TRUE(exported.count(name)) << name;
  EXPECT_TRUE(exported.count("PTKX_Hello"));
  EXPECT_TRUE(exported.count("PTKX_Goodbye"));
}
