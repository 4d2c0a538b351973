// ldapaux in the system's Python against a private directory: the "who am I"
// operation answers the bound user, every bad call raises instead of
// crashing the interpreter, and calls on one connection wait for each other.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

std::map<std::string, std::string> RunCheck(const zubdir::DirectoryServer& dir, int* status) {
  std::vector<std::string> args = {"/usr/bin/env"};
#ifdef LDAPAUX_PRELOAD
  args.push_back(std::string("LD_PRELOAD=") + LDAPAUX_PRELOAD);
  args.push_back("ASAN_OPTIONS=detect_leaks=0");  // the interpreter keeps its objects
#endif
  for (const char* a : {"/usr/bin/python3", "-I", LDAPAUX_SCRIPT, LDAPAUX_DIR}) args.push_back(a);
  args.push_back(dir.Uri());
  args.push_back(dir.Get("ZUBDIR_USER_ADMIN_DN"));
  args.push_back(dir.Get("ZUBDIR_USER_ADMIN_PASSWORD"));
  std::string out;
  *status = zubdir::RunProgram(args, "", &out);
  std::map<std::string, std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    size_t colon = line.find(": ");
    if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return lines;
}

TEST(Ldapaux, ExtendedOperationsAndBadCalls) {
  zubdir::DirectoryServer dir;
  ASSERT_TRUE(dir.Running());
  int status = -1;
  auto r = RunCheck(dir, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(r["done"], "yes");
  const std::string whoami = "(None, b'dn:" + dir.Get("ZUBDIR_USER_ADMIN_DN") + "')";
  const std::map<std::string, std::string> want = {
      {"whoami", whoami},
      {"whoami-empty-value", "Exception Error performing ldap operation: Protocol error"},
      {"unknown-oid", "Exception Error performing ldap operation: Protocol error"},
      {"no-args", "TypeError invalid parameters(0)"},
      {"oid-none", "TypeError invalid parameters(0)"},
      {"value-number", "TypeError invalid parameters(0)"},
      {"no-_l", "TypeError invalid parameters(1)"},
      {"instance-without-_l", "TypeError invalid parameters(1)"},
      {"impostor-_l", "TypeError invalid parameters(1)"},
      {"binding-call-waits", "True"},
      {"second-call-waits", "True"},
      {"call-bypassing-the-lock", "RuntimeError another operation is running on this connection"},
      {"first-call-after-close", "Exception Error performing ldap operatio"},
      {"binding-call-ended", "True"},
      {"second-call-ended", "True"},
      {"call-waits-for-binding", "True"},
      {"call-after-binding-ended", "True"},
      // The binding drops "_l" when it unbinds; a handle kept from before is
      // refused by its validity flag, never used after the library freed it.
      {"unbound", "TypeError invalid parameters(1)"},
      {"unbound-handle", "Exception Error performing ldap operation: connection was unbound"},
  };
  for (const auto& [name, text] : want) EXPECT_EQ(r[name], text) << name;
}

}  // namespace
