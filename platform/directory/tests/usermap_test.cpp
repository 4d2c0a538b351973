// The account map: local user name to directory name.
#include <gtest/gtest.h>

#include <pwd.h>

#include <fstream>
#include <string>

#include "qum/qum_misc.h"
#include "usermap.h"
#include "zubtest/zubtest.h"

namespace {

// Comma, plus, equals, semicolon, double quote, angle brackets and backslash are escaped with a
// backslash wherever they occur. A space is escaped only when first or last, and # only when
// first, so "mid dle#" passes unchanged.
TEST(AccountMap, EscapesNamesAsRdnValues) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"alice", "alice"},
      {"a,b+c", "a\\,b\\+c"},
      {"x=y;z", "x\\=y\\;z"},
      {"\"<q>\"", "\\\"\\<q\\>\\\""},
      {"back\\slash", "back\\\\slash"},
      {" lead", "\\ lead"},
      {"#hash", "\\#hash"},
      {"trail ", "trail\\ "},
      {"mid dle#", "mid dle#"},
  };
  for (const Case& c : cases) EXPECT_EQ(qum::EscapeRdnValue(c.in), c.out) << c.in;
}

TEST(AccountMap, MapLines) {
  // Comment lines, blank lines and lines without '=' are skipped. Spaces around the name and the
  // DN, and the trailing CR, are trimmed. The first "*" line is used, %u takes the RDN-escaped
  // user name and %% yields one percent sign.
  const std::string map =
      "# comment = ignored\n"
      "\n"
      "root = cn=zubadmin,ou=users,o=tarvex\n"
      "  alice   =   cn=Alice Smith,ou=users,o=tarvex  \r\n"
      "* = cn=%u,ou=users,o=tarvex (100%%)\n"
      "* = cn=%u,ou=second,o=tarvex\n"
      "bob = cn=late,o=tarvex\n"
      "no equals sign here\n";
  struct Case {
    const char* user;
    const char* dn;
  } cases[] = {
      {"root", "cn=zubadmin,ou=users,o=tarvex"},
      {"alice", "cn=Alice Smith,ou=users,o=tarvex"},
      {"bob", "cn=late,o=tarvex"},  // a user's own line wins over the pattern
      {"carol", "cn=carol,ou=users,o=tarvex (100%)"},
      {"evil,o=x", "cn=evil\\,o\\=x,ou=users,o=tarvex (100%)"},
  };
  for (const Case& c : cases) {
    std::string dn;
    ASSERT_TRUE(qum::MapUser(map, c.user, &dn)) << c.user;
    EXPECT_EQ(dn, c.dn) << c.user;
  }
  std::string dn;
  EXPECT_FALSE(qum::MapUser("root = cn=a\n", "carol", &dn)) << "no line and no pattern";
  EXPECT_FALSE(qum::MapUser("", "root", &dn));
}

TEST(AccountMap, LookupByUserId) {
  zubtest::TempRoot root;
  std::string etc = root.MakeDirs("/etc/opt/tarvex/qum");
  char fdn[QUM_FDN_BUFFER_SIZE];
  // With no usermap.conf yet, the lookup fails with QUM_ERR_NO_MAP and still writes an empty
  // string into the buffer.
  EXPECT_EQ(qumGetUserFDNfromUID(0, fdn), QUM_ERR_NO_MAP);
  EXPECT_STREQ(fdn, "");

  std::ofstream(etc + "/usermap.conf") << "root = cn=zubadmin,ou=users,o=tarvex\n* = cn=%u,ou=users,o=tarvex\n";
  EXPECT_EQ(qumGetUserFDNfromUID(0, fdn), QUM_OK);
  EXPECT_STREQ(fdn, "cn=zubadmin,ou=users,o=tarvex");
  struct passwd* other = getpwuid(65534);
  ASSERT_NE(other, nullptr);
  std::string otherName = other->pw_name;
  EXPECT_EQ(qumGetUserFDNfromUID(65534, fdn), QUM_OK);
  EXPECT_EQ(std::string(fdn), "cn=" + otherName + ",ou=users,o=tarvex");
  // A UID with no account gives QUM_ERR_NO_USER; a null buffer gives QUM_ERR_PARAMETER.
  EXPECT_EQ(qumGetUserFDNfromUID(3999999, fdn), QUM_ERR_NO_USER);
  EXPECT_EQ(qumGetUserFDNfromUID(0, nullptr), QUM_ERR_PARAMETER);

  // The DN is longer than the buffer, so the lookup gives QUM_ERR_TOO_LONG and leaves an empty
  // string. With only a root line, UID 65534 matches neither a line nor a pattern:
  // QUM_ERR_NOT_MAPPED.
  std::ofstream(etc + "/usermap.conf") << "root = cn=" << std::string(QUM_FDN_BUFFER_SIZE, 'x') << "\n";
  EXPECT_EQ(qumGetUserFDNfromUID(0, fdn), QUM_ERR_TOO_LONG);
  EXPECT_STREQ(fdn, "");
  EXPECT_EQ(qumGetUserFDNfromUID(65534, fdn), QUM_ERR_NOT_MAPPED);
}

}  // namespace
