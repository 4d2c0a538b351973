// Methods against the fake daemon: each becomes one IPC request whose
// result is the method's return value.
#include "daemonfixture.h"

using namespace prvtest;

namespace {

// Builds the input arguments from name and value pairs, in the given order.
CmpiArgs Args(std::initializer_list<std::pair<const char*, CmpiData>> args) {
  CmpiArgs a;
  for (const auto& kv : args) a.setArg(kv.first, kv.second);
  return a;
}

// The target objects, resource R1 and the cluster, are keyed by their DNs.
CmpiObjectPath R1() { return Path("Tarvex_FarwatchClusterResource", ResourceDN("R1")); }
CmpiObjectPath Cluster() { return Path("Tarvex_FarwatchCluster", kClusterDN); }

}  // namespace

// Each method must send one message whose calls-log line, with the message id first and the fields
// joined by '|', matches the case. zubOnline logs 1 and zubOffline logs 0. zubOnline with
// bForwarded true logs 3, and with false logs 1. A null or missing node logs "(null)". Argument
// and method names match ignoring case.
TEST_F(DaemonTest, EachMethodSendsItsRequest) {
  const struct {
    const char* method;
    CmpiObjectPath path;
    CmpiArgs in;
    std::string call;
  } cases[] = {
      {"zubOnline", R1(), Args({{"strNode", CmpiData(std::string("c1n2"))}}), "3|R1|1|c1n2"},
      {"zubOnline", R1(), Args({{"strNode", CmpiData()}}), "3|R1|1|(null)"},  // a null node: none
      // A node of the cluster hands it to its master: marked, never handed on.
      {"zubOnline", R1(), Args({{"strNode", CmpiData(std::string("*"))}, {"BFORWARDED", CmpiData::Boolean(true)}}),
       "3|R1|3|*"},
      {"zubOnline", R1(), Args({{"strNode", CmpiData(std::string("*"))}, {"bForwarded", CmpiData::Boolean(false)}}),
       "3|R1|1|*"},
      {"zubOffline", R1(), Args({}), "3|R1|0|(null)"},
      {"ZUBOFFLINE", R1(), Args({}), "3|R1|0|(null)"},  // names ignore case
      {"zubPostMigrateCleanup", R1(), Args({{"nType", CmpiData(static_cast<CMPISint32>(-3))}}), "8|R1|-3"},
      {"zubReceiveHealthTable", Cluster(), Args({{"strTable", CmpiData(std::string("<table/>"))}}), "4|<table/>"},
      {"zubReportClusterHealth", Cluster(),
       Args({{"strMonitorName", CmpiData(std::string("nodeshare"))},
             {"strClusterName", CmpiData(std::string("c2"))},
             {"nHealth", CmpiData(static_cast<CMPIUint32>(25))}}),
       "5|c2|nodeshare|25"},
      // A resource method on the cluster sends no resource name.
      {"zubOffline", Cluster(), Args({}), "3|(null)|0|(null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // Emptying the calls log for each case lets Calls see only this case's line.
    ipctest::WriteControl("calls.log", "");
    CmpiResult r;
    CmpiArgs out;
    ASSERT_EQ(core->invokeMethod(Admin(), r, c.path, c.method, c.in, out).rc(), CMPI_RC_OK);
    EXPECT_TRUE(r.done());
    ASSERT_EQ(r.data().size(), 1u);
    // The method's return value is the engine's 0, and no output arguments are set.
    EXPECT_EQ(static_cast<CMPIUint32>(r.data()[0]), 0u);
    EXPECT_EQ(out.getArgCount(), 0u);
    // The expected line's first character is the message id that selects the log.
    const char id = c.call[0];
    EXPECT_EQ(Calls(id), std::vector<std::string>{c.call});
  }
}

// Each code written to fail.3 comes back as the method's return value while the CMPI status stays
// OK.
TEST_F(DaemonTest, TheRequestsResultIsTheReturnValue) {
  for (const char* code : {"1030", "1006", "1029"}) {
    ipctest::WriteControl("fail.3", code);
    CmpiResult r;
    CmpiArgs out;
    ASSERT_EQ(core->invokeMethod(Admin(), r, R1(), "zubOffline", CmpiArgs(), out).rc(), CMPI_RC_OK);
    ASSERT_EQ(r.data().size(), 1u);
    EXPECT_EQ(static_cast<CMPIUint32>(r.data()[0]), std::stoul(code));
  }
  // The client's own code: no answer within the time-out.
  ipctest::WriteControl("fail.3", "");
  // fail.3 was cleared first, so the only failure left is the engine's delay, which outlasts
  // ipcResponseTimeout.
  ipctest::WriteControl("sleep.3", "2500");
  ipctest::WriteSettings({{"ipcResponseTimeout", "1"}});
  CmpiResult r;
  CmpiArgs out;
  ASSERT_EQ(core->invokeMethod(Admin(), r, R1(), "zubOffline", CmpiArgs(), out).rc(), CMPI_RC_OK);
  ASSERT_EQ(r.data().size(), 1u);
  EXPECT_EQ(static_cast<CMPIUint32>(r.data()[0]), 1029u);
}

// Zero objects and several objects (a keyless peer path) both end as not found, with no return
// value and before any message 3 is sent.
TEST_F(DaemonTest, AMethodNeedsExactlyOneObject) {
  const struct {
    const char* what;
    CmpiObjectPath path;
  } cases[] = {
      {"a resource the daemon does not know", Path("Tarvex_FarwatchClusterResource", ResourceDN("R9"))},
      {"another cluster", Path("Tarvex_FarwatchCluster", "cn=c9,o=tarvex")},
      {"every peer", CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CmpiResult r;
    CmpiArgs out;
    EXPECT_EQ(core->invokeMethod(Admin(), r, c.path, "zubOffline", CmpiArgs(), out).rc(), CMPI_RC_ERR_NOT_FOUND);
    EXPECT_TRUE(r.data().empty());
  }
  EXPECT_TRUE(Calls('3').empty());
}

// Log level 1 turns on the debug lines checked here. The class resolves but the method name is
// unknown, so no message is sent.
TEST_F(DaemonTest, AnUnknownMethodIsNotFoundWithItsLine) {
  g_nLogLevel = 1;
  zubtest::LogCapture log;
  CmpiResult r;
  CmpiArgs out;
  EXPECT_EQ(core->invokeMethod(Admin(), r, R1(), "zubMigrate", CmpiArgs(), out).rc(), CMPI_RC_ERR_METHOD_NOT_FOUND);
  EXPECT_TRUE(r.data().empty());
  EXPECT_TRUE(log.Contains("ProviderCore(544.r862): invokemethod: NOT_FOUND"));
  EXPECT_TRUE(log.Contains("ProviderCore(334.r862): invokeMethod: Class=Tarvex_FarwatchClusterResource, Method=zubMigrate"));
  EXPECT_TRUE(Calls('3').empty());
}

// A missing argument is not found. A wrong type, such as a string nHealth or an unsigned nType, is
// a type mismatch. Each case stops before its message, so none of 4, 5 or 8 is logged.
TEST_F(DaemonTest, AMissingOrMistypedArgumentEndsTheCall) {
  zubtest::LogCapture log;
  const struct {
    const char* method;
    CmpiObjectPath path;
    CmpiArgs in;
    CMPIrc rc;
  } cases[] = {
      {"zubReceiveHealthTable", Cluster(), CmpiArgs(), CMPI_RC_ERR_NOT_FOUND},
      {"zubReportClusterHealth", Cluster(),
       Args({{"strMonitorName", CmpiData(std::string("m"))},
             {"strClusterName", CmpiData(std::string("c"))},
             {"nHealth", CmpiData(std::string("25"))}}),
       CMPI_RC_ERR_TYPE_MISMATCH},
      {"zubPostMigrateCleanup", R1(), Args({{"nType", CmpiData(static_cast<CMPIUint32>(1))}}),
       CMPI_RC_ERR_TYPE_MISMATCH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    CmpiResult r;
    CmpiArgs out;
    EXPECT_EQ(core->invokeMethod(Admin(), r, c.path, c.method, c.in, out).rc(), c.rc);
    EXPECT_TRUE(r.data().empty());
  }
  EXPECT_TRUE(log.Contains("ProviderCore(557.r862): ZUB: CMPI error (13)"));
  EXPECT_TRUE(Calls('4').empty());
  EXPECT_TRUE(Calls('5').empty());
  EXPECT_TRUE(Calls('8').empty());
}

// At the default level, neither a method nor an enumeration emits LOG_DEBUG lines. After
// g_nLogLevel is set, the same call logs its begin, its dispatch, its end and the data fetch for
// R1.
TEST_F(DaemonTest, WithoutLogLevelNoDebugLines) {
  zubtest::LogCapture log;
  CmpiResult r;
  CmpiArgs out;
  ASSERT_EQ(core->invokeMethod(Admin(), r, R1(), "zubOffline", CmpiArgs(), out).rc(), CMPI_RC_OK);
  ASSERT_EQ(core->enumInstances(Admin(), r, CmpiObjectPath(kNs, "Tarvex_FarwatchClusterPeer"), nullptr).rc(), CMPI_RC_OK);
  for (const auto& l : log.lines()) EXPECT_NE(l.priority, LOG_DEBUG) << l.text;

  g_nLogLevel = 1;
  ASSERT_EQ(core->invokeMethod(Admin(), r, R1(), "zubOffline", CmpiArgs(), out).rc(), CMPI_RC_OK);
  for (const char* line : {"ProviderCore(309.r862): invokemethod: BEGIN", "ProviderCore(440.r862): invokemethod: OFFLINE",
                           "ProviderCore(559.r862): invokemethod: END",
                           "ProviderData(95.r862): CProviderData::GetData: BEGIN: Class=2, Resource=R1"})
    EXPECT_TRUE(log.Contains(line)) << line;
}
