// Pieces of the object manager on their own: queries, class declarations,
// admin path forms, directory names and the configuration file.
#include <gtest/gtest.h>

#include <stdexcept>

#include "adminsession.h"
#include "auth.h"
#include "config.h"
#include "mof.h"
#include "wql.h"
#include "zubtest/zubtest.h"

using namespace CimXml;

TEST(Wql, ParsesTheSupportedFormsAndRejectsTheRest) {
  CWqlQuery all("select * from Test_Widget");
  EXPECT_EQ(all.ClassName(), "Test_Widget");
  EXPECT_FALSE(all.HasCondition());
  for (const char* ok : {"SELECT * FROM C WHERE p = 'x'", "SELECT * FROM C WHERE p LIKE \"a%\"",
                         "SELECT * FROM C WHERE p = -5", "SELECT * FROM C WHERE p = TRUE",
                         "  SELECT  *  FROM  C  WHERE  p='it''s'  "})
    EXPECT_NO_THROW(CWqlQuery{ok}) << ok;
  for (const char* bad : {"", "SELECT Name FROM C", "SELECT * C", "SELECT * FROM", "SELECT * FROM 1C",
                          "SELECT * FROM C WHERE", "SELECT * FROM C WHERE p", "SELECT * FROM C WHERE p = 'x",
                          "SELECT * FROM C WHERE p LIKE 5", "SELECT * FROM C WHERE p = x",
                          "SELECT * FROM C WHERE p = 'x' AND q = 'y'", "DELETE FROM C"})
    EXPECT_THROW(CWqlQuery{bad}, std::invalid_argument) << bad;
}

TEST(Wql, MatchesByTypeAndPattern) {
  CIMInstance i("C");
  i.setProperty("Name", CIMValue("Cluster_One"));
  i.setProperty("Size", CIMValue(uint64_t(200)));
  i.setProperty("On", CIMValue(true));
  i.setProperty("Tags", CIMValue(StringArray{"a", "b"}));
  i.setProperty("Empty", CIMValue::nullOf(CIMDataType(STRING)));
  struct Case {
    const char* where;
    bool match;
  } cases[] = {
      {"Name = 'Cluster_One'", true},   {"name = 'cluster_one'", false},  // values compare with case
      {"Name LIKE 'cluster%'", true},   {"Name LIKE 'Cluster_On_'", true}, {"Name LIKE 'C%x'", false},
      {"Name LIKE 'Cluster\\_One'", true}, {"Name LIKE '%'", true},        {"Size = 200", true},
      {"Size = 0200", true},            {"Size = 201", false},            {"Size = -1", false},
      {"Size = '200'", true},           {"On = TRUE", true},              {"On = false", false},
      {"Tags = 'b'", true},             {"Tags = 'c'", false},            {"Empty = ''", false},
      {"Missing = 'x'", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CWqlQuery(std::string("SELECT * FROM C WHERE ") + c.where).Matches(i), c.match) << c.where;
  EXPECT_TRUE(CWqlQuery::Like("", "%%"));
  EXPECT_FALSE(CWqlQuery::Like("", "_"));
  EXPECT_TRUE(CWqlQuery::Like("aXbXc", "a%b%c"));
}

TEST(Mof, ReadsTheTestClasses) {
  CIMClassArray classes = ReadMofFile(std::string(CIMOM_TEST_DIR) + "/provider/test.mof");
  ASSERT_EQ(classes.size(), 4u);
  const CIMClass& w = classes[0];
  EXPECT_EQ(w.getName(), "Test_Widget");
  EXPECT_EQ(w.getKeyNames(), (StringArray{"Name"}));
  const CIMMethod* resize = w.getMethod("resize");
  ASSERT_TRUE(resize);
  EXPECT_EQ(resize->getReturnType(), UINT32);
  ASSERT_EQ(resize->getParameters().size(), 2u);
  EXPECT_EQ(resize->getParameters()[0].getDataType().type, UINT64);
  EXPECT_TRUE(resize->getParameters()[1].isOut());
  EXPECT_TRUE(classes[2].isAssociation());
  EXPECT_EQ(classes[2].getProperties()[0].getDataType().type, REFERENCE);
  EXPECT_EQ(classes[2].getProperties()[0].getDataType().refClassName, "Test_Widget");
  CIMClassArray more = ParseMof(
      "#pragma locale(\"en\")\n/* c */ [Description(\"a\" \"b\"), Version(\"1\")] class X : Y {\n"
      "  uint8 A[] = {1, 2}; string S = \"q\\\"\"; real64 R = 1.5; boolean B = false;\n};",
      "inline");
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].getSuperClass(), "Y");
  EXPECT_EQ(FindQualifier(more[0].getQualifiers(), "Description")->getValue().toStringValue(), "ab");
  EXPECT_EQ(more[0].getProperty("A")->getValue().toUInt8Array(), (Array<uint8_t>{1, 2}));
  EXPECT_EQ(more[0].getProperty("S")->getValue().toStringValue(), "q\"");
  for (const char* bad : {"class", "class X { foo A; };", "class X { uint8 A = 300; };", "instance of X {};",
                          "class X { string s }", "class X { string S = \"open; };"})
    EXPECT_THROW(ParseMof(bad, "bad"), std::runtime_error) << bad;
}

TEST(AdminPath, BothFormsAndNothingOutside) {
  struct Case {
    const char* path;
    bool ok;
    const char* pieces;
  } cases[] = {
      {"/admin/Tarvex/Cluster/ZUB_Manage.cmd", true, "Tarvex|Cluster|ZUB_Manage.cmd"},
      {"_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd", true, "Tarvex|Cluster|ZUB_Manage.cmd"},
      {"_admin:\\a", true, "a"},
      {"/admin//a///b/", true, "a|b"},
      {"/admin", true, ""},
      {"/adminx/y", false, ""},
      {"/etc/passwd", false, ""},
      {"admin/a", false, ""},
      {"/admin/../etc/passwd", false, ""},
      {"/admin/a/./b", false, ""},
      {"_ADMIN:\\..\\etc", false, ""},
      {"_ADMIN:\\a/../../etc", false, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    EXPECT_EQ(CAdminSessionProvider::SplitAdminPath(c.path, pieces), c.ok) << c.path;
    if (!c.ok) continue;
    std::string joined;
    for (const auto& p : pieces) joined += (joined.empty() ? "" : "|") + p;
    EXPECT_EQ(joined, c.pieces) << c.path;
  }
}

TEST(Ldap, UserNamesAreEscapedForTheDn) {
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("admin"), "admin");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("a,b=c+d"), "a\\,b\\=c\\+d");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue(" #x "), "\\ #x\\ ");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("#x"), "\\#x");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("q\"<>;\\"), "q\\\"\\<\\>\\;\\\\");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue(std::string("n\x01l", 3)), "n\\01l");
  EXPECT_TRUE(CLdapAuthenticator::ValidTemplate("cn=%s,ou=users,o=org"));
  for (const char* bad : {"cn=admin", "cn=%s,%s", "cn=%d", "cn=%s,o=100%"})
    EXPECT_FALSE(CLdapAuthenticator::ValidTemplate(bad)) << bad;
  // Nothing reaches the directory without a password.
  CLdapAuthenticator a("ldap://127.0.0.1:1", "cn=%s,o=x", "", false, 1);
  EXPECT_EQ(a.Authenticate("admin", ""), CAuthenticator::AUTH_REFUSED);
  EXPECT_EQ(a.Authenticate("admin", "pw"), CAuthenticator::AUTH_UNAVAILABLE);
}

TEST(Config, ReadsKeysAndRejectsFaults) {
  zubtest::TempDir dir;
  auto write = [&](const std::string& text) {
    FILE* f = fopen((dir / "c.conf").c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  };
  write("# comment\naddress = 127.0.0.5\nhttp_port = 0 # free\nauth = test-users\ntest_users = users\n"
        "class_file = a.mof\nclass_file = /abs/b.mof\n");
  XCIMOMCONFIG cfg;
  std::string err;
  ASSERT_TRUE(ReadCimomConfig(dir / "c.conf", cfg, err)) << err;
  EXPECT_EQ(cfg.address, "127.0.0.5");
  EXPECT_EQ(cfg.httpPort, 0);
  EXPECT_EQ(cfg.httpsPort, -1);
  EXPECT_EQ(cfg.testUsers, dir / "users");
  EXPECT_EQ(cfg.classFiles, (std::vector<std::string>{dir / "a.mof", "/abs/b.mof"}));
  for (const char* bad : {"http_port = 0\n", "auth = ldap\nhttp_port = 0\n", "https_port = 0\nauth = test-users\ntest_users = u\n",
                          "http_port = 70000\nauth = test-users\ntest_users = u\n", "nonsense\n",
                          "http_port = 0\nauth = plain\n", "colour = blue\n"}) {
    write(bad);
    XCIMOMCONFIG c;
    EXPECT_FALSE(ReadCimomConfig(dir / "c.conf", c, err)) << bad;
  }
}
