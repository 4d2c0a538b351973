// The resource queries: script parameters, the enabled check, a pool
// resource found by its virtual server, and the cluster's resource list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "statusfixture.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zub/zubtrace.h"
#include "zubeng/resources.h"

namespace {

using Strings = std::vector<std::string>;

// Derives from StatusFixture and adds only Pairs, which flattens a returned name/value list for
// whole-vector comparison.
class ResourceQueriesTest : public statustest::StatusFixture {
 protected:
  // "name=value" of every pair, in list order.
  static Strings Pairs(const _XZUBNVPAIR* p) {
    Strings out;
    // Walks pNext until null, so a null list gives an empty vector; the failing cases below expect
    // exactly that.
    for (; p; p = p->pNext) out.push_back(std::string(p->pszName) + "=" + p->pszValue);
    return out;
  }
};

// Unforced, previousState follows the cached vEKZUBState (0 primary, 1 secondary). Forced, it is
// the opposite of the operation (online from secondary, offline from primary), even for the
// uncached NOPE. Unforced, an uncached name gives ERR_INVALID_OBJECT, and a type of 2 gives
// ERR_INVALID_PARAMETER.
TEST_F(ResourceQueriesTest, ScriptParametersTellTheOperationAndThePreviousState) {
  AddResource("SEC", "vEKZUBRevision: 1\nvEKZUBState: 1\n");
  AddResource("PRI", "vEKZUBRevision: 1\nvEKZUBState: 0\n");
  Join();
  struct {
    const char* resource;
    EPARAMTYPE type;
    bool force;
    uint32_t result;
    Strings pairs;
  } cases[] = {
      {"SEC", PARAM_ONLINE, false, 0, {"operation=online", "resource=SEC", "previousState=secondary"}},
      {"PRI", PARAM_ONLINE, false, 0, {"operation=online", "resource=PRI", "previousState=primary"}},
      {"SEC", PARAM_OFFLINE, false, 0, {"operation=offline", "resource=SEC", "previousState=secondary"}},
      // By hand: the state an online or offline starts from, cached or not.
      {"PRI", PARAM_ONLINE, true, 0, {"operation=online", "resource=PRI", "previousState=secondary"}},
      {"SEC", PARAM_OFFLINE, true, 0, {"operation=offline", "resource=SEC", "previousState=primary"}},
      {"NOPE", PARAM_OFFLINE, true, 0, {"operation=offline", "resource=NOPE", "previousState=primary"}},
      {"NOPE", PARAM_ONLINE, false, ERR_INVALID_OBJECT, {}},
      {"SEC", static_cast<EPARAMTYPE>(2), true, ERR_INVALID_PARAMETER, {}},
  };
  for (const auto& c : cases) {
    // Seeded with a non-null junk value. An empty expected list then proves the call writes null
    // on failure; otherwise Pairs would follow the junk pointer.
    _XZUBNVPAIR* list = reinterpret_cast<_XZUBNVPAIR*>(1);
    EXPECT_EQ(ZUBLIB_GetParams(&list, c.resource, c.type, c.force), c.result) << c.resource << c.type << c.force;
    EXPECT_EQ(Pairs(list), c.pairs) << c.resource << c.type << c.force;
    ZUBLIB_FreeNVPair(list, 1);
  }
  _XZUBNVPAIR* list = nullptr;
  ASSERT_EQ(ZUBLIB_GetOfflineParams(&list, "PRI", false), 0u);
  EXPECT_EQ(Pairs(list), (Strings{"operation=offline", "resource=PRI", "previousState=primary"}));
  ZUBLIB_FreeNVPair(list, 1);
  // A null out pointer is refused rather than written through.
  EXPECT_EQ(ZUBLIB_GetOnlineParams(nullptr, "PRI", false), uint32_t{ERR_INVALID_PARAMETER});
}

// Lookup ignores case ("on" finds ON). ON, with revision 3, reads as enabled; OFF, added without
// one, reads as not enabled.
TEST_F(ResourceQueriesTest, EnabledCheckAndResourceCopies) {
  AddResource("ON", "vEKZUBRevision: 3\n");
  AddResource("OFF");
  Join();
  int enabled = -1;
  EXPECT_EQ(ZUBENG_IsZubEnabled("on", &enabled), 0u);
  EXPECT_EQ(enabled, 1);
  EXPECT_EQ(ZUBENG_IsZubEnabled("OFF", &enabled), 0u);
  EXPECT_EQ(enabled, 0);
  enabled = -1;
  EXPECT_EQ(ZUBENG_IsZubEnabled("NOPE", &enabled), uint32_t{ERR_INVALID_OBJECT});
  // A failed lookup leaves the out value untouched.
  EXPECT_EQ(enabled, -1);
  EXPECT_EQ(ZUBENG_IsZubEnabled(nullptr, &enabled), uint32_t{ERR_INVALID_PARAMETER});
  // 129 characters is over the name limit and is refused as a parameter, not looked up.
  EXPECT_EQ(ZUBENG_IsZubEnabled(std::string(129, 'x').c_str(), &enabled), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBENG_IsZubEnabled("ON", nullptr), uint32_t{ERR_INVALID_PARAMETER});

  _XZUBRESOURCE* r = ZUBLIB_AllocResource();
  strcpy(r->szName, "on");
  // Fills the record from the cached resource, replacing the lowercase name with the stored
  // spelling and setting the revision.
  ASSERT_EQ(ZUBSDK_GetResourceInfo(r), 0u);
  EXPECT_STREQ(r->szName, "ON");
  EXPECT_EQ(r->dwRevision, 3u);
  ZUBLIB_FreeResource(r, 1);
}

// Only resources of type pool are searched. The server's first dotted component must equal the
// name exactly, ignoring case: SRV and SRV1.O miss, and so do SRV3 (no leading dot) and SRV4 (no
// pool).
TEST_F(ResourceQueriesTest, APoolResourceIsFoundByItsVirtualServer) {
  Join();
  sim.Must({"ADDRES", "POOL1_SERVER", "type=pool", "server=.CN=SRV1.O=lab.T=tree"});
  sim.Must({"ADDRES", "POOL2_SERVER", "type=pool", "server=.CN=srv2"});
  sim.Must({"ADDRES", "POOL3_SERVER", "type=pool", "server=cn=SRV3.O=lab"});  // not dotted form
  sim.Must({"ADDRES", "PLAIN", "server=.CN=SRV4.O=lab"});                     // no pool
  struct {
    const char* server;
    int kind;
    unsigned long size;
    uint32_t result;
    const char* resource;
  } cases[] = {
      {"srv1", 0, 129, 0, "POOL1_SERVER"},
      {"SRV2", 0, 200, 0, "POOL2_SERVER"},
      {"SRV", 0, 129, ERR_INVALID_OBJECT, ""},
      {"SRV1.O", 0, 129, ERR_INVALID_OBJECT, ""},
      {"SRV3", 0, 129, ERR_INVALID_OBJECT, ""},
      {"SRV4", 0, 129, ERR_INVALID_OBJECT, ""},
      {"srv1", 0, 128, ERR_INVALID_PARAMETER, ""},
      {"srv1", 1, 129, ERR_INVALID_PARAMETER, ""},
      {"", 0, 129, ERR_INVALID_PARAMETER, ""},
  };
  for (const auto& c : cases) {
    char resource[200] = "";
    EXPECT_EQ(ZUBLIB_FindResource(c.server, c.kind, resource, c.size), c.result) << c.server << " " << c.size;
    EXPECT_STREQ(resource, c.resource) << c.server;
  }
  char resource[129];
  EXPECT_EQ(ZUBLIB_FindResource(nullptr, 0, resource, sizeof resource), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(ZUBLIB_FindResource("srv1", 0, nullptr, 129), uint32_t{ERR_INVALID_PARAMETER});

  // With the pool-count query made to fail, the search answers ERR_UNKNOWN rather than not-found.
  sim.Must({"INJECT", "5", "NumPools"});
  EXPECT_EQ(ZUBLIB_FindResource("srv1", 0, resource, sizeof resource), uint32_t{ERR_UNKNOWN});
}

TEST_F(ResourceQueriesTest, TheResourceListFollowsTheConfigurationCommand) {
  AddResource("R1");
  AddResource("R2");
  Join();
  // Set at the services only, so the listing with revisions must read them from there: R1 gives 1
  // and R2 gives 7; without revisions both are 0.
  sim.Must({"SET", "R2", "revision=7"});
  sim.Must({"LOGCLEAR"});
  // Level 1 lets the config daemon's debug line reach the capture.
  g_nLogLevel = 1;
  zubtest::LogCapture log;
  struct {
    bool withRevisions;
    std::vector<uint32_t> revisions;
  } cases[] = {{true, {1, 7}}, {false, {0, 0}}};
  for (const auto& c : cases) {
    std::list<XZUBRESOURCENAME> names;
    ASSERT_EQ(ZUBENG_GetResourceNames(&names, c.withRevisions), 0u);
    Strings got;
    std::vector<uint32_t> revisions;
    for (const auto& n : names) {
      got.push_back(n.szName);
      revisions.push_back(n.dwRevision);
    }
    EXPECT_EQ(got, (Strings{"R1", "R2"}));
    EXPECT_EQ(revisions, c.revisions);
  }
  g_nLogLevel = 0;
  // Run on this node, once per listing, without a shell between.
  auto runs = sim.Entries("configd");
  // One configd run per listing, recorded with this node's name and the -init flag.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0][4], "n0");
  EXPECT_EQ(runs[0][6], "-init");
  EXPECT_TRUE(log.Contains("Resource(931.r862): VEK config daemon forced update (0)"));

  // Without the command the list still comes.
  unlink((root + "/opt/tarvex/vek/bin/vek-configd.py").c_str());
  // With the command's script removed, the listing still succeeds with both names.
  std::list<XZUBRESOURCENAME> names;
  EXPECT_EQ(ZUBENG_GetResourceNames(&names, false), 0u);
  EXPECT_EQ(names.size(), 2u);
  // A null list pointer is refused.
  EXPECT_EQ(ZUBENG_GetResourceNames(nullptr, false), uint32_t{ERR_INVALID_PARAMETER});
}

}  // namespace
