// Caller authorization: the account mapping, the daemon's privileges
// (message 7) and the privilege cache.
#include <atomic>
#include <fstream>
#include <thread>

#include "daemonfixture.h"

using namespace prvtest;

namespace {

// Copies the privilege cache under its mutex, so the test never reads it while a provider thread
// changes it.
std::vector<XZUBUSERPRIVILEGE> Cache() {
  pthread_mutex_lock(&g_hPrivilegeCacheMutex);
  std::vector<XZUBUSERPRIVILEGE> copy(g_cxPrivilegeCache.begin(), g_cxPrivilegeCache.end());
  pthread_mutex_unlock(&g_hPrivilegeCacheMutex);
  return copy;
}

// Moves every entry's expiry, so expiry can be tested without waiting.
void SetExpiry(time_t expiry) {
  pthread_mutex_lock(&g_hPrivilegeCacheMutex);
  for (auto& e : g_cxPrivilegeCache) e.tExpiry = expiry;
  pthread_mutex_unlock(&g_hPrivilegeCacheMutex);
}

}  // namespace

class AuthorizeTest : public DaemonTest {
 protected:
  // One cheap request as `user`: its status.
  CMPIrc Request(const std::string& user) {
    CmpiResult r;
    return core->enumInstanceNames(Caller(user), r, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster")).rc();
  }
  CMPIrc Request(const CmpiContext& ctx) {
    CmpiResult r;
    return core->enumInstanceNames(ctx, r, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster")).rc();
  }
};

// The first request asks the daemon (message 7) with the admin DN, and the second is answered from
// the cache. The entry holds privileges 6 and expires 300 seconds on.
TEST_F(AuthorizeTest, TheDaemonsAnswerServesLaterRequests) {
  const time_t before = time(nullptr);
  EXPECT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Calls('7'), std::vector<std::string>{std::string("7|") + kAdminDN});
  auto cache = Cache();
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_STREQ(cache[0].szUserDN, kAdminDN);
  EXPECT_EQ(cache[0].dwPrivileges, 6u);
  // The expiry is bounded from both sides because seconds pass during the request: it lies between
  // before+300 and now+300.
  EXPECT_GE(cache[0].tExpiry, before + 300);
  EXPECT_LE(cache[0].tExpiry, time(nullptr) + 300);
}

// "daemon" maps to the admin DN in other letter case; one daemon call and one entry show that
// cached DNs are matched regardless of case.
TEST_F(AuthorizeTest, NamesThatDifferInCaseShareOneEntry) {
  InstallAccountMapping(ipctest::Root(), "daemon = CN=ZubAdmin,OU=users,o=TARVEX\n");
  EXPECT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Request("daemon"), CMPI_RC_OK);
  EXPECT_EQ(Calls('7').size(), 1u);
  EXPECT_EQ(Cache().size(), 1u);
}

// An entry whose expiry lies in the future is used. Once the clock reaches the expiry second it is
// asked for again, and the new answer takes the old entry's place.
TEST_F(AuthorizeTest, AnEntryExpiresAtItsExpirySecond) {
  ASSERT_EQ(Request("root"), CMPI_RC_OK);
  SetExpiry(time(nullptr) + 5);
  ASSERT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Calls('7').size(), 1u);
  SetExpiry(time(nullptr));  // from the expiry second on: expired
  // now is read after SetExpiry, so the new entry's expiry must be at least now+300.
  const time_t now = time(nullptr);
  ASSERT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Calls('7').size(), 2u);
  auto cache = Cache();
  ASSERT_EQ(cache.size(), 1u);  // replaced, not added
  EXPECT_GE(cache[0].tExpiry, now + 300);
}

// A lifetime of 0 makes every entry expire at once: three requests give three daemon calls, yet
// each answer replaces the last, leaving one entry.
TEST_F(AuthorizeTest, LifetimeZeroAsksEveryTime) {
  g_cxProviderSettings.m_dwAuthorizationCacheTTL = 0;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Request("root"), CMPI_RC_OK);
  EXPECT_EQ(Calls('7').size(), 3u);
  EXPECT_EQ(Cache().size(), 1u);
}

// A caller needs both bits of 0x6. daemon (6) and nobody (all bits) pass, while bin (2), sys (4)
// and sync (1) are refused. Refusals are cached too, so each user is asked for once.
TEST_F(AuthorizeTest, BothPrivilegeBitsAreNeeded) {
  Scenario s = StandardScenario();
  const std::pair<const char*, uint32_t> users[] = {
      {"daemon", 0x6}, {"bin", 0x2}, {"sys", 0x4}, {"sync", 0x1}, {"nobody", 0xFFFFFFFF}};
  for (const auto& u : users)
    s.Line({"user", std::string("cn=") + u.first + ",ou=users,o=tarvex", std::to_string(u.second)});
  s.Install(ipctest::Root());
  for (const auto& u : users) {
    SCOPED_TRACE(u.first);
    zubtest::LogCapture log;
    // For example, bin has 0x2 & 0x6 = 0x2, which is not 0x6, so it is refused; nobody has
    // 0xFFFFFFFF & 0x6 = 0x6, so it is allowed.
    const bool allowed = (u.second & 0x6) == 0x6;
    const std::string refusal = std::string("ProviderCore(1151.r862): ZUB: Attempted unauthorized access.  User: cn=") +
                                u.first + ",ou=users,o=tarvex";
    EXPECT_EQ(Request(u.first), allowed ? CMPI_RC_OK : CMPI_RC_ERR_ACCESS_DENIED);
    // The refusal is logged only when the daemon's answer is new.
    EXPECT_EQ(log.Contains(refusal), !allowed);
    log.Clear();
    // The cached answer: the same, without asking and without a line.
    EXPECT_EQ(Request(u.first), allowed ? CMPI_RC_OK : CMPI_RC_ERR_ACCESS_DENIED);
    EXPECT_FALSE(log.Contains(refusal));
  }
  EXPECT_EQ(Calls('7').size(), 5u);
  EXPECT_EQ(Cache().size(), 5u);
}

// The response time-out is 1 second and the daemon sleeps 2.5 seconds on message 7, so the request
// times out. A failed answer, or no daemon at all, refuses the caller and leaves nothing in the
// cache.
TEST_F(AuthorizeTest, ADaemonThatDoesNotAnswerRefusesAndCachesNothing) {
  ipctest::WriteSettings({{"ipcResponseTimeout", "1"}});
  ipctest::WriteControl("sleep.7", "2500");
  EXPECT_EQ(Request("root"), CMPI_RC_ERR_FAILED);  // time-out, 1029
  EXPECT_TRUE(Cache().empty());
  daemon->Stop();
  EXPECT_EQ(Request("root"), CMPI_RC_ERR_FAILED);  // no daemon, 1013
  EXPECT_TRUE(Cache().empty());
}

// "cn=" plus 253 characters is 256 long and is asked for; one character more is refused without a
// daemon call.
TEST_F(AuthorizeTest, DistinguishedNamesLongerThan256AreRefusedUnasked) {
  const std::string longest = "cn=" + std::string(253, 'x');
  const std::string tooLong = "cn=" + std::string(254, 'x');
  InstallAccountMapping(ipctest::Root(), "daemon = " + longest + "\nbin = " + tooLong + "\n");
  StandardScenario().Line({"user", longest, "6"}).Line({"user", tooLong, "6"}).Install(ipctest::Root());
  EXPECT_EQ(Request("daemon"), CMPI_RC_OK);
  EXPECT_EQ(Request("bin"), CMPI_RC_ERR_ACCESS_DENIED);
  EXPECT_EQ(Calls('7'), std::vector<std::string>{"7|" + longest});
  ASSERT_EQ(Cache().size(), 1u);
}

TEST_F(AuthorizeTest, WithoutTheCallersDirectoryNameTheCallerIsRefused) {
  // "daemon" has no line of its own and the map no pattern.
  std::ofstream(ipctest::Root() + "/etc/opt/tarvex/qum/usermap.conf") << "root = " << kAdminDN << "\n";
  zubtest::LogCapture log;
  CmpiContext none;
  const struct {
    const char* what;
    CmpiContext ctx;
  } cases[] = {
      {"a principal that is no local user", Caller("no-such-user-of-zub")},
      {"a local user the map does not name", Caller("daemon")},
      {"no principal at all", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CmpiResult r;
    EXPECT_EQ(core->enumInstances(c.ctx, r, CmpiObjectPath(kNs, "Tarvex_FarwatchCluster"), nullptr).rc(),
              CMPI_RC_ERR_ACCESS_DENIED);
    EXPECT_TRUE(r.instances().empty());
  }
  // All three cases log the missing directory name and the authorization error, and neither the
  // privilege message nor message '1' is sent.
  EXPECT_TRUE(log.Contains("ProviderCore(969.r862): ZUB: unable to obtain FDN from UID"));
  EXPECT_TRUE(log.Contains("ProviderCore(1140.r862): ZUB: CMPI authorization error: 12"));
  EXPECT_TRUE(Calls('7').empty());
  EXPECT_TRUE(Cache().empty());
  EXPECT_TRUE(Calls('1').empty());
}

TEST_F(AuthorizeTest, WithoutTheMappingLibraryOrItsFunctionEveryCallerIsRefused) {
  const std::string lib = ipctest::Root() + "/usr/lib64/libqum_misc.so";
  const struct {
    const char* what;
    const char* target;  // what the library's name leads to
    const char* line;
  } cases[] = {
      {"no library", nullptr, "ProviderCore(1169.r862): ZUB: failed to open "},
      {"a library without the function", "/lib/libzublib.so", "ProviderCore(1177.r862): ZUB: failed to load: error="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A provider object that has not opened the library yet.
    CmpiContext cleanup;
    while (baseTarvexFarwatchClusterProvider.getUseCount() > 0) CmpiReleaseMI(core, cleanup);
    CMPIStatus st{CMPI_RC_OK, nullptr};
    core = dynamic_cast<CProviderCore*>(TarvexFarwatchClusterProvider_Create_InstanceMI(&broker, &ctx, &st)->hdl);
    // The library is removed. In the second case it is replaced by a link to a library that lacks
    // the mapping function.
    unlink(lib.c_str());
    if (c.target) {
      ASSERT_EQ(symlink((zubtest::BuildDir() + c.target).c_str(), lib.c_str()), 0);
    }
    zubtest::LogCapture log;
    EXPECT_EQ(Request("root"), CMPI_RC_ERR_ACCESS_DENIED);
    // The second request is refused too: a failed load lets no caller through on retry.
    EXPECT_EQ(Request("root"), CMPI_RC_ERR_ACCESS_DENIED);
    EXPECT_TRUE(log.Contains(c.line));
    EXPECT_TRUE(log.Contains("ProviderCore(969.r862): ZUB: unable to obtain FDN from UID"));
  }
  // Callers refused for want of a mapping never reach the daemon or the cache.
  EXPECT_TRUE(Calls('7').empty());
  EXPECT_TRUE(Cache().empty());
}

TEST_F(AuthorizeTest, ManyCallersAtOnce) {
  // Every request asks the daemon again and replaces the entry: the cache
  // under concurrent misses, lookups and removals.
  g_cxProviderSettings.m_dwAuthorizationCacheTTL = 0;
  // Odd threads call as "daemon", which maps to the admin DN in upper case and so shares root's
  // entry.
  InstallAccountMapping(ipctest::Root(), "daemon = CN=ZUBADMIN,ou=users,o=tarvex\n");
  const int kThreads = 6, kRequests = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      CmpiContext caller = Caller(t % 2 ? "daemon" : "root");
      for (int i = 0; i < kRequests; ++i) {
        CmpiResult r;
        // Every request must succeed and return all three peers.
        if (core->enumInstances(caller, r, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer"), nullptr).rc() !=
                CMPI_RC_OK ||
            r.instances().size() != 3)
          ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // With lifetime 0 there is one daemon call per request: 6 × 10 = 60.
  EXPECT_EQ(Calls('7').size(), static_cast<size_t>(kThreads * kRequests));
  EXPECT_GE(Cache().size(), 1u);
  // Concurrent misses can add entries for the same DN before one replaces the other, so between
  // one and one per thread are accepted.
  EXPECT_LE(Cache().size(), static_cast<size_t>(kThreads));
}
