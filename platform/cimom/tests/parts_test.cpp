// Pieces of the object manager on their own: queries, class declarations,
// admin path forms, directory names, log text, the configuration file, and
// namespaces and class operations of the dispatcher.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "adminsession.h"
#include "auth.h"
#include "bodyreader.h"
#include "cimomlog.h"
#include "classops.h"
#include "config.h"
#include "dispatcher.h"
#include "knownlogins.h"
#include "loginthrottle.h"
#include "mof.h"
#include "wql.h"
#include "zubtest/zubtest.h"

using namespace CimXml;

// Only SELECT * FROM with at most one condition parses; every other form throws
// std::invalid_argument.
TEST(Wql, ParsesTheSupportedFormsAndRejectsTheRest) {
  CWqlQuery all("select * from Test_Widget");
  EXPECT_EQ(all.ClassName(), "Test_Widget");
  EXPECT_FALSE(all.HasCondition());
  // Keywords ignore case, white space may be missing around '=' or doubled elsewhere, and 'it''s'
  // carries a doubled quote.
  for (const char* ok : {"SELECT * FROM C WHERE p = 'x'", "SELECT * FROM C WHERE p LIKE \"a%\"",
                         "SELECT * FROM C WHERE p = -5", "SELECT * FROM C WHERE p = TRUE",
                         "  SELECT  *  FROM  C  WHERE  p='it''s'  "})
    EXPECT_NO_THROW(CWqlQuery{ok}) << ok;
  // Among the refusals: "1C" is no identifier, "p LIKE 5" has no quoted pattern, "p = x" is
  // neither TRUE nor FALSE, and " AND ..." is text after the condition.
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
  // A property that is present but null matches no condition, not even = ''.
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
  // Each condition goes behind the same SELECT prefix, so only the WHERE part differs between
  // cases.
  for (const auto& c : cases) EXPECT_EQ(CWqlQuery(std::string("SELECT * FROM C WHERE ") + c.where).Matches(i), c.match) << c.where;
  // Both '%' are consumed by the trailing loop, leaving nothing unmatched.
  EXPECT_TRUE(CWqlQuery::Like("", "%%"));
  // '_' needs one character, and the empty text has none.
  EXPECT_FALSE(CWqlQuery::Like("", "_"));
  // Each 'X' is taken by a '%' after a first failed attempt, exercising the backtrack.
  EXPECT_TRUE(CWqlQuery::Like("aXbXc", "a%b%c"));
}

TEST(Mof, ReadsTheTestClasses) {
  CIMClassArray classes = ReadMofFile(std::string(CIMOM_TEST_DIR) + "/provider/test.mof");
  // Seven classes in the test MOF file; the widget comes first and the association third.
  ASSERT_EQ(classes.size(), 7u);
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
  // Refused: a bare keyword, an unknown type, 300 in a uint8, an instance declaration, a missing
  // semicolon, and an unterminated string.
  for (const char* bad : {"class", "class X { foo A; };", "class X { uint8 A = 300; };", "instance of X {};",
                          "class X { string s }", "class X { string S = \"open; };"})
    EXPECT_THROW(ParseMof(bad, "bad"), std::runtime_error) << bad;
}

// Both forms must split into the same pieces after the admin root, or be refused.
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
  // The "_admin:" prefix ignores case, empty pieces from repeated separators drop out, and any "."
  // or ".." piece fails the path in either form.
  for (const auto& c : cases) {
    std::vector<std::string> pieces;
    EXPECT_EQ(CAdminSessionProvider::SplitAdminPath(c.path, pieces), c.ok) << c.path;
    if (!c.ok) continue;
    std::string joined;
    // Pieces are joined with '|' so one string compares the whole list: "a|b" for
    // "/admin//a///b/".
    for (const auto& p : pieces) joined += (joined.empty() ? "" : "|") + p;
    EXPECT_EQ(joined, c.pieces) << c.path;
  }
}

// Characters with meaning in a DN are escaped with a backslash; leading and trailing spaces and a
// leading '#' are escaped too, a '#' inside is not.
TEST(Ldap, UserNamesAreEscapedForTheDn) {
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("admin"), "admin");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("a,b=c+d"), "a\\,b\\=c\\+d");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue(" #x "), "\\ #x\\ ");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("#x"), "\\#x");
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue("q\"<>;\\"), "q\\\"\\<\\>\\;\\\\");
  // A control byte becomes a backslash and two hex digits: 0x01 gives "\01".
  EXPECT_EQ(CLdapAuthenticator::EscapeDnValue(std::string("n\x01l", 3)), "n\\01l");
  // The template must hold exactly one %s, as the whole value of the first RDN, with a plain
  // attribute name and no other '%'.
  for (const char* good : {"cn=%s,ou=users,o=org", "uid=%s", "CN=%s,o=x"})
    EXPECT_TRUE(CLdapAuthenticator::ValidTemplate(good)) << good;
  // The name must be the whole first RDN value: that value names the user.
  for (const char* bad : {"cn=admin", "cn=%s,%s", "cn=%d", "cn=%s,o=100%", "ou=x,cn=%s", "cn=user-%s,o=x",
                          "cn=%suser,o=x", "=%s,o=x", "c n=%s", "2.5.4.3=%s,o=x"})
    EXPECT_FALSE(CLdapAuthenticator::ValidTemplate(bad)) << bad;
  // Nothing reaches the directory without a password.
  CLdapAuthenticator a("ldap://127.0.0.1:1", "cn=%s,o=x", "", false, 1);
  std::string principal;
  // An empty password is refused before any connection to the directory is tried.
  EXPECT_EQ(a.Authenticate("admin", "", principal), CAuthenticator::AUTH_REFUSED);
  // With a password the directory is asked, and none answers on port 1 of the loopback address, so
  // the result is unavailable rather than refused.
  EXPECT_EQ(a.Authenticate("admin", "pw", principal), CAuthenticator::AUTH_UNAVAILABLE);
  // The principal stays untouched unless a login succeeds.
  EXPECT_EQ(principal, "");
}

// LogText keeps valid UTF-8 as it is and writes control bytes, invalid or overlong sequences,
// surrogates and C1 controls as "\x" escapes per byte; backslash and double quote are escaped so a
// logged value cannot end its quotes.
TEST(Log, OutsideTextCannotSplitOrForgeALine) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"tester", "tester"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash \"q\"", "back\\\\slash \\\"q\\\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b"},          // a C1 control character
      {"bad\xff\xc3", "bad\\xff\\xc3"},          // no UTF-8, a cut sequence
      {"over\xc0\xafx", "over\\xc0\\xafx"},      // an overlong '/'
      {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(LogText(c.in), c.out) << c.in;
}

namespace {

// What the object manager logs while `run` runs (its log goes to standard
// error).
std::string LogOf(const std::function<void()>& run) {
  zubtest::TempDir dir;
  std::string path = dir.path() + "/log";
  // Flushed first so output buffered before `run` does not land in the captured file.
  fflush(stderr);
  // The original standard error is kept to be put back once `run` is done.
  int saved = dup(2);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // From here to the second dup2, everything written to descriptor 2 goes to the temporary file.
  dup2(fd, 2);
  close(fd);
  run();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Searching again from at + 1 counts overlapping occurrences too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// One attempt of `user` from `address` at `at` that the directory refuses:
// how long it waited for its turn (-1: turned away).
long Attempt(CLoginThrottle& t, const std::string& address, const std::string& user,
             CLoginThrottle::Clock::time_point at) {
  // TurnedAway is a sentinel time point: the attempt gets no turn at all.
  auto turn = t.Reserve(address, user, at);
  if (turn == CLoginThrottle::TurnedAway()) return -1;
  long waited = std::chrono::duration_cast<std::chrono::milliseconds>(turn - at).count();
  // The attempt's refusal is reported at its turn, with whether it had to wait; an empty reason is
  // passed.
  t.Refused(address, user, "", waited > 0, turn);
  return waited;
}

// Delays follow the expected vector below: three attempts are free, then the wait doubles from 250
// ms and stops at 2000 ms.
TEST(LoginThrottle, SlowsAnAddressThatKeepsFailingAndSummarisesItsLines) {
  typedef CLoginThrottle::Clock Clock;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const Clock::time_point t0 = Clock::now();
  CLoginThrottle t;
  std::vector<long> delays;
  std::string log = LogOf([&] {
    // Twelve wrong passwords in a row from one address, each a second
    // after the answer to the one before; one from another address
    // meanwhile. (Attempts come in the order of their times, as the
    // server's clock gives them: all share one budget.)
    Clock::time_point at = t0;
    for (int i = 0; i < 12; ++i) {
      delays.push_back(Attempt(t, "10.0.0.1", "mallory", at));
      // The next attempt comes one second after the answer, which itself came after the delay.
      at += milliseconds(delays.back()) + seconds(1);
      // This attempt at t0 + 3 s comes from another address, which keeps its own count and waits
      // nothing.
      if (i == 2) EXPECT_EQ(Attempt(t, "10.0.0.2", "alice", t0 + seconds(3)), 0) << "another address is not slowed";
    }
    // A success ends the run; a quiet minute does too.
    t.Accepted("10.0.0.1", "mallory");
    // After Accepted, the next refusal of the same address starts free again.
    EXPECT_EQ(Attempt(t, "10.0.0.1", "mallory", t0 + seconds(40)), 0);
    for (int i = 0; i < 5; ++i) Attempt(t, "10.0.0.3", "eve", t0 + seconds(41 + i));
    // Eve's sixth attempt comes more than a minute after her run began, so it waits nothing.
    EXPECT_EQ(Attempt(t, "10.0.0.3", "eve", t0 + seconds(110)), 0);
    t.Flush(t0 + seconds(30));
    t.Flush(t0 + seconds(61));
  });
  // The fourth attempt, at 3 s, is the first to wait: 250 ms, then 500 and 1000, then 2000 from
  // the seventh on.
  EXPECT_EQ(delays, (std::vector<long>{0, 0, 0, 250, 500, 1000, 2000, 2000, 2000, 2000, 2000, 2000}));
  // The first lines of an address in a minute, then one line with the count
  // of the rest, once the minute ended.
  EXPECT_EQ(Count(log, "credentials of \"mallory\" refused (from 10.0.0.1)"), 5u) << log;
  // Mallory was refused 13 times in a minute, counting the attempt at 40 s: five lines, then one
  // line for the other eight.
  EXPECT_EQ(Count(log, "8 more refused logins from 10.0.0.1 in a minute"), 1u) << log;
  EXPECT_EQ(Count(log, "more refused logins from 10.0.0.2"), 0u) << log;
  EXPECT_EQ(Count(log, "credentials of \"alice\" refused (from 10.0.0.2)"), 1u) << log;
  // Only mallory's address got a summary line; the other addresses stayed within their lines.
  EXPECT_EQ(Count(log, "refused logins from"), 1u) << log;
}

// Whatever mixes of addresses and user names the attempts come from, the turns handed out are
// spaced as if one caller asked.
TEST(LoginThrottle, ManyAttemptsAtOnceGetTurnsOneAfterTheOther) {
  typedef CLoginThrottle::Clock Clock;
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  const Clock::time_point t0 = Clock::now();
  struct Case {
    const char* what;
    bool oneAddress;
    std::function<std::pair<std::string, std::string>(int)> who;  // address and user of attempt i
  } cases[] = {
      {"one address, one user", true,
       [](int) { return std::make_pair(std::string("10.0.0.1"), std::string("zubadmin")); }},
      {"one address, many users", true,
       [](int i) { return std::make_pair(std::string("10.0.0.1"), "user" + std::to_string(i)); }},
      {"one user (as the directory compares names), many addresses", false,
       [](int i) {
         // 250 addresses per third octet and two spellings of one name, differing in case and
         // spaces, which the throttle must treat as one user.
         return std::make_pair("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                               std::string(i % 2 ? " ZubAdmin" : "zubadmin "));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CLoginThrottle t;
    // 200 connections ask at once, and again whenever they were answered,
    // for 60 s: the directory is asked no more often than one caller would.
    std::multimap<Clock::time_point, int> asking;
    // The multimap orders asks by time, as a server's clock would; each caller asks again at its
    // turn or, if turned away, after kMaxDelay.
    for (int i = 0; i < 200; ++i) asking.emplace(t0, i);
    std::vector<Clock::time_point> checks;
    long turnedAway = 0;
    std::string log = LogOf([&] {
      while (!asking.empty() && asking.begin()->first < t0 + seconds(60)) {
        auto at = asking.begin()->first;
        int i = asking.begin()->second;
        asking.erase(asking.begin());
        auto who = c.who(i);
        auto turn = t.Reserve(who.first, who.second, at);
        if (turn == CLoginThrottle::TurnedAway()) {
          ++turnedAway;
          asking.emplace(at + CLoginThrottle::kMaxDelay, i);
          continue;
        }
        // A turn is never more than kMaxWait after the ask.
        EXPECT_LE(turn - at, CLoginThrottle::kMaxWait);
        checks.push_back(turn);
        t.Refused(who.first, who.second, "directory refused the bind of cn=x: Invalid credentials", turn > at, turn);
        asking.emplace(turn, i);
      }
      t.Flush(t0 + seconds(120), true);
    });
    std::sort(checks.begin(), checks.end());
    // The free three, then one every 2 s at most.
    ASSERT_GE(checks.size(), 4u);
    // From the fifth turn on, turns are at least 250 ms apart.
    for (size_t k = 4; k < checks.size(); ++k) EXPECT_GE(checks[k] - checks[k - 1], milliseconds(250)) << k;
    // (Turns are handed out up to kMaxWait ahead.)
    EXPECT_LE(checks.size(), 3u + (60 + 8) / 2 + 4);
    EXPECT_GT(turnedAway, 1000);
    // The directory's words in the first lines; from one address a few
    // lines a minute (the turns span two), then counts.
    EXPECT_GE(Count(log, "directory refused the bind of cn=x"), 1u) << log;
    if (c.oneAddress) {
      // Two minutes of turns, each at most five lines and one summary line.
      EXPECT_LE(Count(log, "\n"), 2 * (5u + 1)) << log;
    }
  }
}

TEST(LoginThrottle, GuessesForManyNamesFromManyAddressesShareOneBudget) {
  typedef CLoginThrottle::Clock Clock;
  using std::chrono::seconds;
  const Clock::time_point t0 = Clock::now();
  // Runs once with empty tables and once with tables already filled beyond what they hold.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full ? "tables full" : "tables empty");
    CLoginThrottle t;
    // Full tables: guesses from more addresses for more names than they
    // hold, twenty seconds before.
    for (int i = 0; full && i < 20000; ++i) t.Reserve("10.1." + std::to_string(i), "filler" + std::to_string(i), t0 - seconds(20));
    // 300 connections guess at once, and again whenever they were
    // answered, for 60 s, every guess from an address and for a name of
    // its own.
    std::multimap<Clock::time_point, int> asking;
    for (int i = 0; i < 300; ++i) asking.emplace(t0, i);
    std::vector<Clock::time_point> checks;
    long turnedAway = 0, guesses = 0;
    LogOf([&] {
      // Every guess has its own address and name, so only the shared budget can slow them.
      while (!asking.empty() && asking.begin()->first < t0 + seconds(60)) {
        auto at = asking.begin()->first;
        int i = asking.begin()->second;
        asking.erase(asking.begin());
        std::string n = std::to_string(++guesses);
        auto turn = t.Reserve("10.2." + n, "guess" + n, at);
        if (turn == CLoginThrottle::TurnedAway()) {
          ++turnedAway;
          asking.emplace(at + CLoginThrottle::kMaxDelay, i);
          continue;
        }
        EXPECT_LE(turn - at, CLoginThrottle::kMaxWait);
        checks.push_back(turn);
        t.Refused("10.2." + n, "guess" + n, "", turn > at, turn);
        asking.emplace(turn, i);
      }
    });
    // A few at once, then no more than one a gap over all of them.
    std::sort(checks.begin(), checks.end());
    ASSERT_GE(checks.size(), 4u);
    // Any kBurst consecutive turns span at least kGap.
    for (size_t k = CLoginThrottle::kBurst; k < checks.size(); ++k)
      EXPECT_GE(checks[k] - checks[k - CLoginThrottle::kBurst], CLoginThrottle::kGap) << k;
    // The free burst plus one turn per gap over the 60 s and the kMaxWait ahead.
    EXPECT_LE(checks.size(), CLoginThrottle::kBurst + (seconds(60) + CLoginThrottle::kMaxWait) / CLoginThrottle::kGap);
    EXPECT_GT(turnedAway, 1000);
  }
}

TEST(KnownLogins, OutliveTheProcessInTheFolderTheNodesShareAndHoldNoPassword) {
  zubtest::TempDir dir;
  // A folder below the temporary one, which the first CKnownLogins is expected to create with mode
  // 0700.
  const std::string folder = dir / "cluster/logins";
  {
    // Destroyed at the block's end, so what it remembered must be in the files for the instances
    // after it.
    CKnownLogins first(folder);
    first.Remember("zubpeer", "peer pass");
    first.Remember("zubadmin", "admin pass");
  }
  // The object managers that come after it (after a restart, or on the
  // other node): two at once.
  CKnownLogins second(folder), third(folder);
  EXPECT_TRUE(second.Known("zubpeer", "peer pass"));
  EXPECT_FALSE(second.Known("zubpeer", "peer pas"));
  EXPECT_FALSE(second.Known("zubadmin", "peer pass"));
  // "zubpeerpeer" with " pass" joins to the same text as "zubpeer" with "peer pass", so the name
  // and password must be kept apart.
  EXPECT_FALSE(second.Known("zubpeerpeer", " pass"));
  // The directory refused a remembered password (it was changed): it is
  // forgotten for every process after; what another process remembered
  // meanwhile is kept.
  second.Forget("zubadmin", "admin pass");
  third.Remember("guest", "guest pass");
  // Opened after both changes: the forgotten login is gone and the login remembered by another
  // instance is kept.
  CKnownLogins fourth(folder);
  EXPECT_FALSE(fourth.Known("zubadmin", "admin pass"));
  EXPECT_TRUE(fourth.Known("zubpeer", "peer pass"));
  EXPECT_TRUE(fourth.Known("guest", "guest pass"));
  // The owner's only, and no password in them.
  struct stat st;
  for (const auto& f : {std::make_pair(folder, 0700), std::make_pair(folder + "/knownlogins.key", 0600),
                        std::make_pair(folder + "/knownlogins", 0600)}) {
    ASSERT_EQ(stat(f.first.c_str(), &st), 0) << f.first;
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(f.second)) << f.first;
    if (S_ISDIR(st.st_mode)) continue;
    std::ifstream in(f.first);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Neither file contains the text of any password.
    EXPECT_EQ(text.find("pass"), std::string::npos) << f.first;
  }
  // A key others may read is not used: this process remembers on its own.
  ASSERT_EQ(chmod((folder + "/knownlogins.key").c_str(), 0640), 0);
  std::string log = LogOf([&] {
    CKnownLogins open(folder);
    EXPECT_FALSE(open.Known("zubpeer", "peer pass"));
    open.Remember("zubpeer", "peer pass");
    EXPECT_TRUE(open.Known("zubpeer", "peer pass"));
  });
  EXPECT_NE(log.find("knownlogins.key is open to group or others; it must have mode 0600; logins are remembered "
                     "by this process only"),
            std::string::npos)
      << log;
}

namespace {

// The directory: "zubpeer" with `password`; counts how often it is asked.
struct PeerDirectory : CAuthenticator {
  // The one password the directory accepts for "zubpeer"; a test changes it later.
  std::string password = "right horse";
  int asked = 0;
  EResult Authenticate(const std::string& user, const std::string& pw, std::string& principal,
                       std::string*) override {
    // Counts every check, refused or not, so tests can see whether the directory was asked.
    ++asked;
    if (user != "zubpeer" || pw != password) return AUTH_REFUSED;
    principal = user;
    return AUTH_OK;
  }
};

std::string Base64(const std::string& text) {
  // Four characters per three bytes rounded up, plus one for the terminating NUL that
  // EVP_EncodeBlock writes: 3 bytes need 5.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // Trimmed to the encoded length, dropping the NUL.
  out.resize(static_cast<size_t>(n));
  return out;
}

// A login on a new connection: the status, 0 for one let in, -1 for one
// that must wait for its turn.
int Login(CCimDispatcher& d, const std::string& address, const std::string& user, const std::string& password) {
  XHTTPREQUEST req;
  req.method = "POST";
  req.address = address;
  req.headers.emplace_back("Authorization", "Basic " + Base64(user + ":" + password));
  XHTTPRESPONSE rsp;
  XCONNSTATE state;
  if (d.Admit(req, rsp, state)) return 0;
  // A retry time differing from a default response marks a login told to wait; otherwise the HTTP
  // status is the answer.
  return rsp.retryAt != XHTTPRESPONSE().retryAt ? -1 : rsp.status;
}

}  // namespace

TEST(KnownLogins, ARememberedLoginIsCheckedAtOnceByANewProcessWhateverFillsTheThrottle) {
  zubtest::TempDir dir;
  XCIMOMCONFIG cfg;
  cfg.loginMemory = dir / "logins";
  // The registry and broker are needed only to build dispatchers; these tests use no classes.
  CmpiBroker broker{"test"};
  CProviderRegistry registry(broker);
  PeerDirectory directory;
  {
    CLoginThrottle throttle;
    CCimDispatcher before(cfg, directory, registry, &throttle);
    // This successful login is what the next dispatcher finds in cfg.loginMemory.
    ASSERT_EQ(Login(before, "10.9.0.1", "zubpeer", "right horse"), 0);
  }
  // The next process (a restart, a master change). Guesses for the peer's
  // name and for others, from more addresses than its tables hold, have
  // taken every turn of the next seconds.
  CLoginThrottle throttle;
  const auto now = CLoginThrottle::Clock::now();
  // 20000 reservations at `now`, half of them for "zubpeer" itself, fill every turn of the next
  // seconds.
  for (int i = 0; i < 20000; ++i)
    throttle.Reserve("10.1." + std::to_string(i), i % 2 ? "zubpeer" : "name" + std::to_string(i), now);
  // A new dispatcher over the same folder, as after a restart.
  CCimDispatcher after(cfg, directory, registry, &throttle);
  struct Case {
    const char* what;
    const char* address;
    const char* password;
    int status;
    int asked;  // directory checks
  } cases[] = {
      {"a further guess is turned away unchecked", "10.1.7", "wrong", 503, 0},
      {"from a new address too", "10.3.1", "wrong again", 503, 0},
      {"the remembered login gets in at once from a guessing address", "10.1.7", "right horse", 0, 1},
      {"and from any other", "10.3.2", "right horse", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = directory.asked;
    // Wrong passwords are turned away with 503 without asking the directory; the remembered one is
    // checked once and let in.
    EXPECT_EQ(Login(after, c.address, "zubpeer", c.password), c.status);
    EXPECT_EQ(directory.asked - asked, c.asked);
  }
  // The password changes: the remembered one is refused by the directory
  // (its check is never skipped), then forgotten, and waits like any guess.
  directory.password = "new horse";
  int asked = directory.asked;
  // The directory is still asked and refuses the remembered password: 401.
  EXPECT_EQ(Login(after, "10.3.2", "zubpeer", "right horse"), 401);
  EXPECT_EQ(directory.asked - asked, 1);
  CCimDispatcher restarted(cfg, directory, registry, &throttle);
  // After a restart the forgotten password waits like any guess and the directory is not asked
  // again.
  EXPECT_EQ(Login(restarted, "10.3.2", "zubpeer", "right horse"), 503);
  EXPECT_EQ(directory.asked - asked, 1);
}

namespace {

// Reads a chunked body sent by `send` through a socket pair, with `budget`
// shared; the result, the body and what the reader kept beyond it.
struct XChunked {
  int result = 0;
  std::string body, rest;
  size_t taken = 0, bodyRoom = 0, restRoom = 0;
};

XChunked ReadChunked(CBodyBudget& budget, size_t limit, const std::function<void(int)>& send) {
  int sv[2];
  // Non-blocking on both ends, so the reader must wait for data as a server's socket would.
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv), 0);
  std::thread writer([&] {
    send(sv[1]);
    // Shutting the write side gives the reader an end of stream after the data.
    shutdown(sv[1], SHUT_WR);
  });
  XChunked out;
  {
    // The stream and the share end with this block, before the writer is joined; the tests expect
    // the budget back at zero afterwards.
    CHttpStream s(sv[0], nullptr);
    CBodyShare share(budget);
    XBodyPace pace{XBodyPace::Clock::now(), XBodyPace::Clock::now() + std::chrono::seconds(30)};
    out.result = ReadChunkedBody(s, out.rest, limit, pace, share, out.body);
    // Read while the share is alive, since the share gives its bytes back when destroyed.
    out.taken = share.Taken();
    out.bodyRoom = out.body.capacity();
    out.restRoom = out.rest.capacity();
  }
  writer.join();
  close(sv[0]);
  close(sv[1]);
  return out;
}

void Write(int fd, const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    pollfd p{fd, POLLOUT, 0};
    // Waits up to a second for room; EAGAIN then retries, any other error stops writing.
    poll(&p, 1, 1000);
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (errno != EAGAIN) return;
  }
}

}  // namespace

TEST(BodyReader, AChunkedBodyHoldsNoMoreThanItsShareAndGivesItBack) {
  // A 4 MiB budget shared by all reads below.
  CBodyBudget budget(4u << 20);
  // Many small chunks, then what follows the body: the body's whole room
  // was taken from the budget, and beside it only a small read-ahead.
  std::string sent;
  XChunked ok = ReadChunked(budget, 16u << 20, [&](int fd) {
    for (int i = 0; i < 1500; ++i) {
      std::string piece(1000, static_cast<char>('a' + i % 26));
      sent += piece;
      // 0x3e8 is the chunk size 1000, so 1500 chunks send 1,500,000 body bytes.
      Write(fd, "3e8\r\n" + piece + "\r\n");
    }
    // The final chunk and a trailer end the body; "NEXT" is what the reader read past it.
    Write(fd, "0\r\nX-Trailer: 1\r\n\r\nNEXT");
  });
  EXPECT_EQ(ok.result, 0);
  EXPECT_TRUE(ok.body == sent);
  EXPECT_EQ(ok.rest, "NEXT");
  // The share taken from the budget covers at least the body string's whole capacity.
  EXPECT_GE(ok.taken, ok.bodyRoom);
  // The bytes kept beyond the body stay under 64 KiB.
  EXPECT_LT(ok.restRoom, 64u << 10);
  // The budget is back to zero once the read is over.
  EXPECT_EQ(budget.Used(), 0u);

  // What the reader gets, the body's limit, the result.
  struct Case {
    std::string input;
    size_t limit;
    int result;
    const char* what;
  } cases[] = {
      {"480000\r\n", 16u << 20, 503, "a chunk beyond what the budget has left, before its bytes"},
      {"10\r\n0123456789abcdef\r\n200001\r\n", 2u << 20, 413, "a body beyond the limit"},
      {"4\r\nabcdXY\r\n0\r\n\r\n", 2u << 20, 400, "a chunk without its line end"},
      {"zz\r\n", 2u << 20, 400, "a size that is no number"},
      {"4\r\nab", 2u << 20, -1, "an end before the body's"},
  };
  // 0x480000 is 4,718,592 bytes, over the 4 MiB budget, and refused from its size line alone;
  // 0x200001 after 16 bytes exceeds the 2 MiB limit; -1 is an end of stream inside the body.
  for (const auto& c : cases) {
    XChunked r = ReadChunked(budget, c.limit, [&](int fd) { Write(fd, c.input); });
    EXPECT_EQ(r.result, c.result) << c.what;
    // Every outcome, failures included, gives the share back.
    EXPECT_EQ(budget.Used(), 0u) << c.what << ": the share goes back with the request";
  }
}

TEST(Config, ReadsKeysAndRejectsFaults) {
  zubtest::TempDir dir;
  auto write = [&](const std::string& text) {
    FILE* f = fopen((dir / "c.conf").c_str(), "w");
    fputs(text.c_str(), f);
    fclose(f);
  };
  // A comment, a trailing "# free" comment after a value, and two class_file lines that add up.
  write("# comment\naddress = 127.0.0.5\nhttp_port = 0 # free\nauth = test-users\ntest_users = users\n"
        "class_file = a.mof\nclass_file = /abs/b.mof\n");
  XCIMOMCONFIG cfg;
  std::string err;
  ASSERT_TRUE(ReadCimomConfig(dir / "c.conf", cfg, err)) << err;
  EXPECT_EQ(cfg.address, "127.0.0.5");
  EXPECT_EQ(cfg.httpPort, 0);
  // Left at -1 when not given.
  EXPECT_EQ(cfg.httpsPort, -1);
  EXPECT_EQ(cfg.testUsers, dir / "users");
  // A relative class file is taken from the configuration file's folder; an absolute one is kept.
  EXPECT_EQ(cfg.classFiles, (std::vector<std::string>{dir / "a.mof", "/abs/b.mof"}));
  // Defaults: root/cimv2 as the only namespace, 10 s for headers and 60 s for bodies.
  EXPECT_EQ(cfg.namespaces, (std::vector<std::string>{"root/cimv2"}));
  EXPECT_EQ(cfg.headerTimeout, 10);
  EXPECT_EQ(cfg.bodyTimeout, 60);
  write("http_port = 0\nauth = test-users\ntest_users = u\nnamespace = /root/one/\nnamespace = two\n"
        "header_timeout = 3\nbody_timeout = 7\n");
  XCIMOMCONFIG two;
  ASSERT_TRUE(ReadCimomConfig(dir / "c.conf", two, err)) << err;
  // Leading and trailing slashes are dropped from namespace names.
  EXPECT_EQ(two.namespaces, (std::vector<std::string>{"root/one", "two"}));
  EXPECT_EQ(two.headerTimeout, 3);
  EXPECT_EQ(two.bodyTimeout, 7);
  // Who may open admin sessions (none unless named), and the flood limits.
  EXPECT_TRUE(cfg.adminUsers.empty());
  write("http_port = 0\nauth = test-users\ntest_users = u\nadmin_users = zubadmin, ops\nadmin_users = root\n"
        "max_connections_per_user = 8\nmax_connections_per_address = 9\nhandshake_timeout = 2\n"
        "min_body_rate = 0\nbody_rate_grace = 4\nbody_memory_limit = 2097152\nhead_memory_limit = 3145728\n");
  XCIMOMCONFIG three;
  ASSERT_TRUE(ReadCimomConfig(dir / "c.conf", three, err)) << err;
  // admin_users lines add up, each a comma-separated list.
  EXPECT_EQ(three.adminUsers, (std::set<std::string>{"zubadmin", "ops", "root"}));
  EXPECT_EQ(three.maxConnectionsPerUser, 8);
  EXPECT_EQ(three.maxConnectionsPerAddress, 9);
  EXPECT_EQ(three.handshakeTimeout, 2);
  EXPECT_EQ(three.minBodyRate, 0u);
  EXPECT_EQ(three.bodyRateGrace, 4);
  EXPECT_EQ(three.bodyMemoryLimit, 2u << 20);
  EXPECT_EQ(three.headMemoryLimit, 3u << 20);
  // Refused: no auth method, unknown keys, a line without '=', a port over 65535, malformed
  // namespaces, a zero timeout or connection limit, an empty admin list, a body memory limit of
  // 1000.
  for (const char* bad : {"http_port = 0\n", "auth = ldap\nhttp_port = 0\n", "https_port = 0\nauth = test-users\ntest_users = u\n",
                          "http_port = 70000\nauth = test-users\ntest_users = u\n", "nonsense\n",
                          "http_port = 0\nauth = plain\n", "colour = blue\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nnamespace = root//x\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nnamespace = /\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nnamespace = root/c v2\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nheader_timeout = 0\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nadmin_users = ,\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nmax_connections_per_user = 0\n",
                          "http_port = 0\nauth = test-users\ntest_users = u\nbody_memory_limit = 1000\n"}) {
    write(bad);
    XCIMOMCONFIG c;
    EXPECT_FALSE(ReadCimomConfig(dir / "c.conf", c, err)) << bad;
  }
}

namespace {

struct NoUsers : CAuthenticator {
  EResult Authenticate(const std::string&, const std::string&, std::string&, std::string*) override {
    return AUTH_REFUSED;
  }
};

// A dispatcher over a small class tree (D's superclass is not loaded):
//   A <- B <- C, D
class Classes : public ::testing::Test {
 protected:
  // The dispatcher is built before the namespaces and classes are set; the tests below expect it
  // to see both.
  Classes() : registry(broker), dispatcher(cfg, users, registry) {
    cfg.namespaces = {"root/cimv2", "root/other"};
    registry.AddClasses(
        "[Description(\"top\")] class A { [Key] string Id; string Name; uint32 Do([In] uint32 x); };\n"
        "class B : A { string Extra; [Description(\"mine\")] string Name; };\n"
        "class C : B { };\n"
        "class D : Missing { string Own; };\n",
        "tree");
  }
  // Sends an intrinsic request with the given parameters as user "tester".
  Xml::CIMResponse Run(const char* method, std::vector<Xml::IParamValue> params, const char* ns = "root/cimv2") {
    Xml::CIMRequest req;
    req.method = method;
    req.nameSpace = ns;
    for (auto& p : params) req.iparams.push_back(p);
    return dispatcher.Execute(req, "tester");
  }
  static std::set<std::string> Names(const Xml::CIMResponse& r) {
    std::set<std::string> out;
    // Takes the name whether the object came back as a class or as a class name.
    for (const auto& o : r.objects) out.insert(o.kind == Xml::ReturnObject::CLASS ? o.cls.getName() : o.path.getClassName());
    return out;
  }
  static StringArray PropertyNames(const CIMClass& c) {
    StringArray out;
    for (const auto& p : c.getProperties()) out.push_back(p.getName());
    return out;
  }

  CmpiBroker broker{"test"};
  XCIMOMCONFIG cfg;
  NoUsers users;
  CProviderRegistry registry;
  CCimDispatcher dispatcher;
};

using P = Xml::IParamValue;

}  // namespace

TEST_F(Classes, ClassNamesFollowTheInheritanceTree) {
  struct Case {
    const char* what;
    std::vector<P> params;
    std::set<std::string> names;
  } cases[] = {
      {"top", {}, {"A", "D"}},
      {"all", {P::Bool("DeepInheritance", true)}, {"A", "B", "C", "D"}},
      {"below A", {P::ClassName("ClassName", "a")}, {"B"}},
      {"all below A", {P::ClassName("ClassName", "A"), P::Bool("DeepInheritance", true)}, {"B", "C"}},
      {"below a leaf", {P::ClassName("ClassName", "C"), P::Bool("DeepInheritance", true)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Xml::CIMResponse names = Run("EnumerateClassNames", c.params);
    EXPECT_EQ(names.errorCode, 0) << names.errorDescription;
    EXPECT_EQ(Names(names), c.names);
    for (const auto& o : names.objects) EXPECT_EQ(o.kind, Xml::ReturnObject::CLASSNAME);
    Xml::CIMResponse classes = Run("EnumerateClasses", c.params);
    EXPECT_EQ(Names(classes), c.names);
  }
  EXPECT_EQ(Run("EnumerateClassNames", {P::ClassName("ClassName", "Nope")}).errorCode, CIM_ERR_INVALID_CLASS);
  EXPECT_EQ(Run("EnumerateClasses", {P::Value("DeepInheritance", "maybe")}).errorCode, CIM_ERR_INVALID_PARAMETER);
  // A loop in the declarations ends.
  registry.AddClasses("class X : Y { }; class Y : X { };", "loop");
  EXPECT_EQ(Names(Run("EnumerateClassNames", {P::ClassName("ClassName", "X"), P::Bool("DeepInheritance", true)})),
            (std::set<std::string>{"Y", "X"}));
}

TEST_F(Classes, ClassesAreShapedAsAsked) {
  auto get = [&](std::vector<P> params) {
    params.insert(params.begin(), P::ClassName("ClassName", "C"));
    Xml::CIMResponse r = Run("GetClass", params);
    EXPECT_EQ(r.errorCode, 0) << r.errorDescription;
    return r.objects.empty() ? CIMClass() : r.objects[0].cls;
  };
  // By default only C's own properties come back, and C declares none.
  EXPECT_EQ(PropertyNames(get({})), StringArray{});
  CIMClass all = get({P::Bool("LocalOnly", false)});
  // The nearest declaration wins: B's Name, with its own qualifier.
  EXPECT_EQ(PropertyNames(all), (StringArray{"Extra", "Name", "Id"}));
  EXPECT_EQ(FindQualifier(all.getProperty("Name")->getQualifiers(), "Description")->getValue().toStringValue(), "mine");
  ASSERT_TRUE(all.getMethod("Do"));
  EXPECT_TRUE(all.getProperty("Id")->isKey());
  CIMClass bare = get({P::Bool("LocalOnly", false), P::Bool("IncludeQualifiers", false)});
  // Without qualifiers the Key qualifier is gone, so Id is no longer a key.
  EXPECT_FALSE(bare.getProperty("Id")->isKey());
  EXPECT_TRUE(bare.getMethod("Do")->getParameters()[0].getQualifiers().empty());
  // The property list ignores case and skips names the class lacks.
  EXPECT_EQ(PropertyNames(get({P::Bool("LocalOnly", false), P::Names("PropertyList", {"id", "Other"})})),
            StringArray{"Id"});
  EXPECT_EQ(Run("GetClass", {P::ClassName("ClassName", "Nope")}).errorCode, CIM_ERR_NOT_FOUND);
  Xml::CIMResponse a = Run("EnumerateClasses", {P::Bool("IncludeQualifiers", false)});
  for (const auto& o : a.objects) EXPECT_TRUE(o.cls.getQualifiers().empty()) << o.cls.getName();
}

TEST_F(Classes, OnlyTheServedNamespacesAnswer) {
  // Namespace names ignore case and surrounding slashes.
  for (const char* ns : {"root/cimv2", "ROOT/Other", "/root/cimv2/"})
    EXPECT_EQ(Run("EnumerateClassNames", {}, ns).errorCode, 0) << ns;
  for (const char* ns : {"root/nothing", "root", "", "/", "root/cimv2/x"})
    EXPECT_EQ(Run("EnumerateClassNames", {}, ns).errorCode, CIM_ERR_INVALID_NAMESPACE) << ns;
  // Checked before anything else, extrinsic calls too.
  Xml::CIMRequest call;
  call.intrinsic = false;
  call.method = "Do";
  call.nameSpace = "root/nothing";
  call.target = CIMObjectPath("A", "root/nothing");
  // An extrinsic method call to an unserved namespace fails the same way.
  EXPECT_EQ(dispatcher.Execute(call, "tester").errorCode, CIM_ERR_INVALID_NAMESPACE);
  // Even an unknown method gets the namespace error first.
  EXPECT_EQ(Run("Frobnicate", {}, "root/nothing").errorCode, CIM_ERR_INVALID_NAMESPACE);
}
