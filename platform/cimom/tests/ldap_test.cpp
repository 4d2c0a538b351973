// Basic authentication against the directory: cimomd with auth = ldap binds
// as the user's entry on a private slapd. A good login reaches the provider
// with the user as the principal; a wrong password, an unknown user and an
// empty password are refused with 401, the last one without asking the
// directory; a directory that cannot be reached gives 503, not 401. The
// principal is the entry's own name, not the typed text.
#include <gtest/gtest.h>

#include "cimomclient.h"
#include "zubdir/zubdir.h"

using namespace CimXml;

namespace {

const char* const kUsers = "ou=users,o=tarvex";

class LdapAuth : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Running());
    ASSERT_TRUE(dir.Apply("dn: cn=ldapuser," + std::string(kUsers) +
                          "\nchangetype: add\nobjectClass: inetOrgPerson\ncn: ldapuser\nsn: ldapuser\n"
                          "uid: ldapuser\nuserPassword: right horse\n"));
    pki = cimomtest::MakePki(tmp.path());
    cimomd.reset(new cimomtest::Cimomd(tmp.path(), pki,
                                       "auth = ldap\nldap_uri = " + dir.Uri() + "\nldap_user_dn = cn=%s," +
                                           kUsers + "\nldap_timeout = 5\n"));
  }

  // Who the provider sees for these credentials; throws what the client throws.
  String WhoAmI(const String& user, const String& password) {
    auto c = cimomtest::Client(cimomd->HttpsUrl(), pki.ca, user, password);
    CIMObjectPath w("Test_Widget", "root/cimv2");
    w.setKeyValue("Name", CIMValue("w1"));
    CIMParamValueArray in, out;
    return c->invokeMethod("root/cimv2", w, "WhoAmI", in, out).toStringValue();
  }

  // The exception id and code of a call that must fail.
  static std::pair<int, int> Failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const Exception& e) {
      return {e.getSubClassId(), e.getErrorCode()};
    }
    return {0, 0};
  }

  zubdir::DirectoryServer dir;
  zubtest::TempDir tmp{"cimomldap"};
  cimomtest::Pki pki;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
};

}  // namespace

TEST_F(LdapAuth, DirectoryDecidesWhoGetsIn) {
  EXPECT_EQ(WhoAmI("ldapuser", "right horse"), "ldapuser");
  // The directory matches names by its own rules; the provider sees the
  // entry's name, so one entry is one principal however it was typed.
  EXPECT_EQ(WhoAmI("LDAPUSER", "right horse"), "ldapuser");
  EXPECT_EQ(WhoAmI(" ldapUser", "right horse"), "ldapuser");

  const std::pair<int, int> refused{CIMEXC_AUTHENTICATION, 401};
  struct Case {
    const char* what;
    const char* user;
    const char* password;
  } cases[] = {
      {"wrong password", "ldapuser", "wrong horse"},
      {"unknown user", "nobody", "right horse"},
      {"DN syntax in the name", "ldapuser,ou=users", "right horse"},
      {"empty password", "emptypw", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Failure([&] { WhoAmI(c.user, c.password); }), refused);
  }
  std::string log = cimomd->Log();
  EXPECT_NE(log.find("credentials of \"ldapuser\" refused"), std::string::npos) << log;
  EXPECT_NE(log.find("directory refused the bind of cn=ldapuser,ou=users,o=tarvex"), std::string::npos) << log;
  EXPECT_NE(log.find("directory refused the bind of cn=nobody,"), std::string::npos) << log;
  EXPECT_NE(log.find("credentials of \"emptypw\" refused"), std::string::npos) << log;
  EXPECT_EQ(log.find("bind of cn=emptypw"), std::string::npos) << "an empty password never reaches the directory";

  // Without the directory nobody gets in, and the client learns that the
  // check could not be made; an empty password is still refused outright.
  dir.Stop();
  EXPECT_EQ(Failure([&] { WhoAmI("ldapuser", "right horse"); }), std::make_pair(int(CIMEXC_SERVICE_UNAVAILABLE), 0));
  EXPECT_EQ(Failure([&] { WhoAmI("emptypw", ""); }), refused);
}
