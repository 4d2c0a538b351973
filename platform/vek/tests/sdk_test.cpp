// The SDK through its public API, against a simulator of its own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "vek/veksdk.h"
#include "vek/veksimtest.h"
#include "vekstate.h"

namespace {

// One record per callback. For epoch events, number is the epoch and name/state/node are empty or
// 0. For resource events, number is the revision and joined/members/master are 0.
struct XEvent {
  VEK_HANDLE handle;
  std::thread::id thread;
  bool epoch;  // membership, else resource
  uint32_t number;
  int joined;
  uint32_t members, master;
  std::string name;
  int state, node;
};

// Callbacks are plain functions: they report to the one recorder of the test.
class CRecorder {
 public:
  // Callbacks find the recorder through this static pointer, so only one recorder can be live per
  // test. Once it is destroyed, later callbacks are dropped.
  CRecorder() { s_pCurrent = this; }
  ~CRecorder() { s_pCurrent = nullptr; }

  // The calling thread is recorded so tests can check that callbacks arrive on a thread other than
  // the test's.
  static int OnEpoch(VEK_HANDLE h, uint32_t epoch, int joined, uint32_t members, uint32_t master) {
    if (s_pCurrent)
      s_pCurrent->Add({h, std::this_thread::get_id(), true, epoch, joined, members, master, "", 0, 0});
    return 0;
  }
  static int OnResource(VEK_HANDLE h, VEK_RESOURCE* r) {
    if (s_pCurrent)
      s_pCurrent->Add({h, std::this_thread::get_id(), false, r->revision, 0, 0, 0, r->name, r->state,
                       r->node});
    return 0;
  }

  // Waits for an event after the first `skip` events that satisfies `pred`.
  bool WaitFor(const std::function<bool(const XEvent&)>& pred, int ms = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] {
      for (const auto& e : events_)
        if (pred(e)) return true;
      return false;
    });
  }
  // Returns a copy taken under the lock, so callers can iterate while callbacks keep arriving.
  std::vector<XEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Gives one resource's states for one handle, in arrival order. The name comparison here is
  // case-sensitive.
  std::vector<int> States(VEK_HANDLE h, const std::string& name) {
    std::vector<int> out;
    for (const auto& e : Events())
      if (!e.epoch && e.handle == h && e.name == name) out.push_back(e.state);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  void Add(const XEvent& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
    // notify_all wakes every WaitFor so each can re-run its predicate over the new event.
    cv_.notify_all();
  }
  static CRecorder* s_pCurrent;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<XEvent> events_;
};
CRecorder* CRecorder::s_pCurrent = nullptr;

// Registers on the node whose root is `root`.
VEK_HANDLE Register(const std::string& root, const char* client = "ZUB") {
  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
  VEK_HANDLE h = nullptr;
  EXPECT_EQ(VEK_Register(CRecorder::OnResource, client, CRecorder::OnEpoch, 0, nullptr, &h), VEK_OK);
  return h;
}

// Returns a zeroed record with state unknown. A target of -1 asks for no particular node. The name
// is copied with strcpy, so it must fit r.name.
VEK_RESOURCE Record(const char* name, int target = -1) {
  VEK_RESOURCE r;
  std::memset(&r, 0, sizeof r);
  std::strcpy(r.name, name);
  r.state = VEK_STATE_UNKNOWN;
  r.targetNode = target;
  return r;
}

int Query(VEK_HANDLE h, const char* name, VEK_RESOURCE* out = nullptr) {
  VEK_RESOURCE r = Record(name);
  int code = VEK_ResourceControl(h, VEK_OP_QUERY, &r, 0);
  if (out) *out = r;
  // One int carries both outcomes: a state on success, or the negated error code. For example, a
  // VEK_E_NOT_JOINED failure returns -VEK_E_NOT_JOINED.
  return code == VEK_OK ? r.state : -code;
}

TEST(VekSdk, RegisterWaitsForTheJoinAndReportsMembership) {
  CRecorder rec;
  {
    // No cluster services on the node at all.
    zubtest::TempDir lonely;
    zubtest::ScopedEnv env("ZUB_ROOT", lonely.path().c_str());
    // The handle is preset to a non-null value so the test sees that a failed register clears it.
    VEK_HANDLE h = reinterpret_cast<VEK_HANDLE>(1);
    EXPECT_EQ(VEK_Register(CRecorder::OnResource, "ZUB", CRecorder::OnEpoch, 0, nullptr, &h),
              VEK_E_NOT_JOINED);
    EXPECT_EQ(h, nullptr);
  }
  vektest::CSimCluster sim;
  std::string root = sim.AddNode("n0", false);
  {
    zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
    VEK_HANDLE h = nullptr;
    EXPECT_EQ(VEK_Register(CRecorder::OnResource, "ZUB", CRecorder::OnEpoch, 0, nullptr, &h),
              VEK_E_NOT_JOINED);
  }
  // n1 joins as a member while n0 is still down, so n1 is master. After n0 joins, members is 0x3
  // (bits 0 and 1) and the master mask is 1 << 1.
  sim.AddNode("n1");  // n1 becomes the master
  sim.Must({"JOIN", "n0"});
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(rec.WaitFor([](const XEvent& e) { return e.epoch; }));
  XEvent first = rec.Events()[0];
  EXPECT_NE(first.thread, std::this_thread::get_id());
  EXPECT_EQ(first.joined, 1);
  EXPECT_EQ(first.members, 0x3u);
  EXPECT_EQ(first.master, 1u << 1);

  uint32_t epoch = 0, mask = 0, number = 99;
  EXPECT_EQ(VEK_Query_Epoch(h, &epoch, &mask), VEK_OK);
  EXPECT_EQ(mask, 0x3u);
  EXPECT_EQ(epoch, first.number);
  // A null epoch pointer is accepted when only the member mask is wanted.
  EXPECT_EQ(VEK_Query_Epoch(h, nullptr, &mask), VEK_OK);
  EXPECT_EQ(VEK_NodeNumber(h, &number), VEK_OK);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, IdentityAndNodeSlots) {
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.ou=sites.o=lab", "10.1.2.3");
  std::string root = sim.AddNode("n0");
  sim.AddNode("n2", false);
  // A root folder that does not exist yet is refused. The same ADDNODE succeeds once the folder is
  // made.
  EXPECT_EQ(sim.Ctl({"ADDNODE", "n5", sim.Root("n0") + "x", "5"}), VEK_E_INVALID_PARAMETER);
  mkdir((sim.Root("n5")).c_str(), 0755);
  sim.Must({"ADDNODE", "n5", sim.Root("n5"), "5"});
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);

  char dn[VEK_DN_SIZE], name[VEK_CLUSTER_NAME_SIZE], node[VEK_NAME_SIZE];
  EXPECT_EQ(VEK_ClusterDN(h, dn), VEK_OK);
  EXPECT_STREQ(dn, "cn=clusA.ou=sites.o=lab");
  uint32_t len = 128, address = 0;
  EXPECT_EQ(VEK_ClusterName(h, name, &len), VEK_OK);
  EXPECT_STREQ(name, "clusA");
  EXPECT_EQ(len, 5u);
  len = 3;
  // A length of 3 cannot hold "clusA". On success, len came back as 5, the name's length.
  EXPECT_EQ(VEK_ClusterName(h, name, &len), VEK_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(VEK_ClusterIPAddress(h, &address), VEK_OK);
  EXPECT_EQ(address, 0x0302010Au);  // first octet in the lowest byte

  int32_t slots[VEK_MAX_NODES];
  uint32_t configured = 0;
  EXPECT_EQ(VEK_ListNodes(h, slots, &configured), VEK_OK);
  EXPECT_EQ(configured, (1u << 0) | (1u << 1) | (1u << 5));  // n2 took the lowest free slot
  for (int i = 0; i < VEK_MAX_NODES; ++i)
    EXPECT_EQ(slots[i], (configured >> i) & 1 ? i : -1) << "slot " << i;

  EXPECT_EQ(VEK_NodeNumToName(h, 5, node), VEK_OK);
  EXPECT_STREQ(node, "n5");
  // Number 7 is a valid slot that is not configured, so it is no such object. Number 32 gives
  // invalid parameter.
  EXPECT_EQ(VEK_NodeNumToName(h, 7, node), VEK_E_NO_SUCH_OBJECT);
  EXPECT_EQ(VEK_NodeNumToName(h, 32, node), VEK_E_INVALID_PARAMETER);
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
  EXPECT_EQ(VEK_NodeNumber(nullptr, nullptr), VEK_E_INVALID_HANDLE);
}

TEST(VekSdk, KilledAndLeavingNodesLeaveTheMembership) {
  CRecorder rec;
  vektest::CSimCluster sim;
  std::string r0 = sim.AddNode("n0"), r1 = sim.AddNode("n1");
  sim.AddNode("n2");
  VEK_HANDLE h0 = Register(r0), h1 = Register(r1);
  ASSERT_TRUE(h0 && h1);
  // Waits for an epoch event on handle h with exactly these joined, member-mask and master-mask
  // values.
  auto seen = [&](VEK_HANDLE h, int joined, uint32_t members, uint32_t master) {
    return rec.WaitFor([=](const XEvent& e) {
      return e.epoch && e.handle == h && e.joined == joined && e.members == members &&
             e.master == master;
    });
  };
  ASSERT_TRUE(seen(h1, 1, 0x7, 0x1));

  // The master dies: its clients lose the cluster, the next node takes over.
  sim.Must({"KILL", "n0"});
  EXPECT_TRUE(seen(h1, 1, 0x6, 0x2));
  EXPECT_TRUE(seen(h0, 0, 0, 0));
  // mask starts at 1 so the test sees Query_Epoch overwrite it with 0 on a node that was killed.
  uint32_t number, mask = 1;
  EXPECT_EQ(VEK_NodeNumber(h0, &number), VEK_E_NOT_JOINED);
  EXPECT_EQ(VEK_Query_Epoch(h0, nullptr, &mask), VEK_OK);
  EXPECT_EQ(mask, 0u);

  sim.Must({"LEAVE", "n2"});
  EXPECT_TRUE(seen(h1, 1, 0x2, 0x2));

  // Back again, the killed node's client hears of it without registering anew.
  sim.Must({"JOIN", "n0"});
  // n0 comes back as a member, but mastership stays with n1 (0x2).
  EXPECT_TRUE(seen(h0, 1, 0x3, 0x2));
  EXPECT_EQ(VEK_NodeNumber(h0, &number), VEK_OK);

  // A node that leaves tells its own clients.
  sim.Must({"LEAVE", "n1"});
  EXPECT_TRUE(seen(h1, 0, 0, 0));
  EXPECT_TRUE(seen(h0, 1, 0x1, 0x1));
  EXPECT_EQ(VEK_Deregister(h0), VEK_OK);
  EXPECT_EQ(VEK_Deregister(h1), VEK_OK);
}

TEST(VekSdk, OnlineAndOfflineRunThroughTransitionalStates) {
  CRecorder rec;
  // Each state change takes 800 ms here, so the second ONLINE and the OFFLINE arrive while R1 is
  // still loading.
  vektest::CSimCluster sim("clusA", 800);  // long enough to ask again meanwhile
  std::string root = sim.AddNode("n0");
  sim.AddNode("n1");
  sim.Must({"ADDRES", "R1", "revision=7"});
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);

  VEK_RESOURCE r = Record("R1", 1);
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_ONLINE, &r, 0), VEK_OK);
  VEK_RESOURCE again = Record("R1");
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_ONLINE, &again, 0), VEK_E_BUSY);
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_OFFLINE, &again, 0), VEK_E_BUSY);
  ASSERT_TRUE(rec.WaitFor([&](const XEvent& e) { return !e.epoch && e.state == VEK_STATE_RUNNING; }));
  EXPECT_EQ(rec.States(h, "R1"), (std::vector<int>{VEK_STATE_LOADING, VEK_STATE_RUNNING}));
  for (const auto& e : rec.Events()) {
    EXPECT_NE(e.thread, std::this_thread::get_id());
    if (e.epoch) continue;
    EXPECT_EQ(e.node, 1);  // the node asked for
    EXPECT_EQ(e.number, 7u);
  }
  VEK_RESOURCE q;
  // "r1" finds R1, and the query reports the revision and node set by the ONLINE.
  EXPECT_EQ(Query(h, "r1", &q), VEK_STATE_RUNNING);  // names match without regard to case
  EXPECT_EQ(q.revision, 7u);
  EXPECT_EQ(q.node, 1);

  rec.Clear();
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_OFFLINE, &r, 0), VEK_OK);
  ASSERT_TRUE(rec.WaitFor([&](const XEvent& e) { return !e.epoch && e.state == VEK_STATE_OFFLINE; }));
  EXPECT_EQ(rec.States(h, "R1"), (std::vector<int>{VEK_STATE_UNLOADING, VEK_STATE_OFFLINE}));
  EXPECT_EQ(Query(h, "R1", &q), VEK_STATE_OFFLINE);
  EXPECT_EQ(q.node, -1);

  // An alert is answered with operation 5 and the resource goes offline.
  sim.Must({"SET", "R1", "state=alert"});
  r = Record("R1");
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_ONLINE, &r, 0), VEK_E_BUSY);
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_ANSWER, &r, 0), VEK_OK);
  EXPECT_EQ(Query(h, "R1"), VEK_STATE_OFFLINE);
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, InjectedFailuresOfAResource) {
  struct {
    const char* mode;
    int online;  // state the online ends in, 0: it never reports
  } cases[] = {{"nostart", VEK_STATE_OFFLINE}, {"comatose", VEK_STATE_COMATOSE}, {"silent", 0}};
  CRecorder rec;
  vektest::CSimCluster sim("clusA", 50);
  std::string root = sim.AddNode("n0");
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    sim.Must({"ADDRES", c.mode, std::string("fail=") + c.mode});
    VEK_RESOURCE r = Record(c.mode);
    ASSERT_EQ(VEK_ResourceControl(h, VEK_OP_ONLINE, &r, 0), VEK_OK);
    if (c.online) {
      ASSERT_TRUE(rec.WaitFor([&](const XEvent& e) { return e.name == c.mode && e.state == c.online; }));
      EXPECT_EQ(rec.States(h, c.mode), (std::vector<int>{VEK_STATE_LOADING, c.online}));
      EXPECT_EQ(Query(h, c.mode), c.online);
    } else {
      // 300 ms is six 50 ms change durations. A silent resource still shows no event and stays
      // loading.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(rec.States(h, c.mode).empty());
      EXPECT_EQ(Query(h, c.mode), VEK_STATE_LOADING);  // stuck, and busy
      EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_OFFLINE, &r, 0), VEK_E_BUSY);
    }
  }
  // A comatose resource needs an offline before it can come online again.
  VEK_RESOURCE r = Record("comatose");
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_ONLINE, &r, 0), VEK_E_BUSY);
  // The fault is cleared before OFFLINE, so this time the change completes.
  sim.Must({"SET", "comatose", "fail=none"});
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_OFFLINE, &r, 0), VEK_OK);
  EXPECT_TRUE(rec.WaitFor([](const XEvent& e) { return e.name == "comatose" && e.state == VEK_STATE_OFFLINE; }));
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, ResourceControlErrorsAndInjectedCodes) {
  vektest::CSimCluster sim;
  std::string root = sim.AddNode("n0");
  sim.AddNode("n1", false);
  sim.Must({"ADDRES", "TPL", "type=template"});
  sim.Must({"ADDRES", "R1"});
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);
  struct {
    // Each case is a resource name, operation, target node and the code expected. Operation 2 and
    // an empty name are both refused as invalid parameters.
    const char* name;
    int op, target, code;
  } cases[] = {
      {"NOPE", VEK_OP_QUERY, -1, VEK_E_NO_SUCH_OBJECT},
      {"TPL", VEK_OP_ONLINE, -1, VEK_E_NOT_SUPPORTED},
      {"R1", VEK_OP_ONLINE, 1, VEK_E_INVALID_PARAMETER},   // n1 is not a member
      {"R1", VEK_OP_ONLINE, 40, VEK_E_INVALID_PARAMETER},  // no such node number
      {"R1", VEK_OP_ANSWER, -1, VEK_E_INVALID_PARAMETER},  // not in alert
      {"R1", 2, -1, VEK_E_INVALID_PARAMETER},
      {"", VEK_OP_QUERY, -1, VEK_E_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    VEK_RESOURCE r = Record(c.name, c.target);
    EXPECT_EQ(VEK_ResourceControl(h, c.op, &r, 0), c.code) << c.name << " op " << c.op;
  }
  VEK_RESOURCE r = Record("R1");
  // A non-zero last argument and a null record are both refused.
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_QUERY, &r, 1), VEK_E_INVALID_PARAMETER);
  EXPECT_EQ(VEK_ResourceControl(h, VEK_OP_QUERY, nullptr, 0), VEK_E_INVALID_PARAMETER);

  // The next two queries fail as told; then the simulator answers again.
  sim.Must({"INJECT", "8", "VEK_ResourceControl", "2"});
  sim.Must({"INJECT", "16", "Register"});
  EXPECT_EQ(Query(h, "R1"), -VEK_E_NO_MEMORY);
  EXPECT_EQ(Query(h, "R1"), -VEK_E_NO_MEMORY);
  EXPECT_EQ(Query(h, "R1"), VEK_STATE_OFFLINE);
  {
    zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
    VEK_HANDLE other = nullptr;
    EXPECT_EQ(VEK_Register(nullptr, "mon", nullptr, 0, nullptr, &other), VEK_E_NOT_JOINED);
  }
  // Naming an operation that does not exist is refused.
  EXPECT_EQ(sim.Ctl({"INJECT", "8", "NoSuchOperation"}), VEK_E_INVALID_PARAMETER);

  // Away from the cluster, resource operations report that.
  sim.Must({"LEAVE", "n0"});
  EXPECT_EQ(Query(h, "R1"), -VEK_E_NOT_JOINED);
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, ResourceListAndPoolRecords) {
  vektest::CSimCluster sim("clusA", 100, "cn=clusA.o=lab");
  std::string root = sim.AddNode("n0");
  sim.Must({"ADDRES", "POOL1_SERVER", "type=pool", "pool=POOL1", "server=.CN=SRV1.O=lab",
            "revision=4", "state=running"});
  sim.Must({"ADDRES", "R2"});
  sim.Must({"ADDRES", "P3", "type=pool"});
  VEK_HANDLE h = Register(root);
  ASSERT_NE(h, nullptr);

  uint32_t count = 0;
  ASSERT_EQ(VEK_NumberResources(h, &count), VEK_OK);
  ASSERT_EQ(count, 3u);
  // There are four record slots for three resources, so recs[3] keeps its empty name. Resources
  // are listed in the order they were added.
  std::vector<VEK_RESOURCE> recs(4);
  VEK_RESOURCE* ptrs[4] = {&recs[0], &recs[1], &recs[2], &recs[3]};
  EXPECT_EQ(VEK_ListResources(h, 2, ptrs), VEK_E_BUFFER_TOO_SMALL);
  ASSERT_EQ(VEK_ListResources(h, 4, ptrs), VEK_OK);
  EXPECT_STREQ(recs[0].name, "POOL1_SERVER");
  EXPECT_EQ(recs[0].revision, 4u);
  EXPECT_EQ(recs[0].state, VEK_STATE_RUNNING);
  EXPECT_STREQ(recs[1].name, "R2");
  EXPECT_STREQ(recs[3].name, "");

  ASSERT_EQ(VEK_NumPools(h, &count), VEK_OK);
  ASSERT_EQ(count, 2u);
  // Pool records are read as raw 1832-byte blocks, two of them. wide converts 129 wchar_t at an
  // offset with wcstombs, and narrow reads a NUL-terminated char string at an offset.
  std::vector<unsigned char> raw(2 * 1832);
  ASSERT_EQ(VEK_WherePools(h, 2, reinterpret_cast<VEK_POOL*>(raw.data())), VEK_OK);
  // Decode as a caller that knows only the offsets does.
  auto wide = [&](size_t record, size_t offset) {
    wchar_t w[129];
    std::memcpy(w, raw.data() + record * 1832 + offset, sizeof w);
    char mb[600];
    EXPECT_NE(wcstombs(mb, w, sizeof mb), static_cast<size_t>(-1));
    return std::string(mb);
  };
  auto narrow = [&](size_t record, size_t offset) {
    return std::string(reinterpret_cast<const char*>(raw.data() + record * 1832 + offset));
  };
  EXPECT_EQ(wide(0, 1032), ".CN=SRV1.O=lab");
  EXPECT_EQ(narrow(0, 1548), "POOL1_SERVER");
  EXPECT_EQ(wide(0, 0), "POOL1");
  // P3 was given no server, so its server is ".CN=" plus the resource name plus "_SERVER." plus
  // the cluster DN.
  EXPECT_EQ(wide(1, 1032), ".CN=P3_SERVER.cn=clusA.o=lab");  // the default server
  EXPECT_EQ(narrow(1, 1548), "P3");
  EXPECT_EQ(VEK_WherePools(h, 1, reinterpret_cast<VEK_POOL*>(raw.data())), VEK_E_BUFFER_TOO_SMALL);

  // A removed resource leaves the list; the others keep their order.
  EXPECT_EQ(sim.Ctl({"DELRES", "R2"}), 0);
  // A second DELRES of the same name finds nothing.
  EXPECT_EQ(sim.Ctl({"DELRES", "R2"}), VEK_E_NO_SUCH_OBJECT);
  ASSERT_EQ(VEK_NumberResources(h, &count), VEK_OK);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(VEK_ListResources(h, 2, ptrs), VEK_OK);
  EXPECT_STREQ(recs[0].name, "POOL1_SERVER");
  EXPECT_STREQ(recs[1].name, "P3");
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, RexecRunsOnTheMaskedMembersWithTheirOwnRoot) {
  vektest::CSimCluster sim;
  std::vector<std::string> roots;
  for (const char* n : {"n0", "n1", "n2", "n3"}) {
    // n0 to n2 are members and n3 is configured but not joined. Each node's admin folder gets an
    // empty ZUB_Manage.cmd to catch the request.
    roots.push_back(sim.AddNode(n, std::string(n) != "n3"));
    // A plain file stands in for the daemon's control file: it keeps the request.
    std::string dir = roots.back() + "/admin/Tarvex/Cluster";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/ZUB_Manage.cmd").flush();
  }
  VEK_HANDLE h = Register(roots[1]);
  ASSERT_NE(h, nullptr);
  // Quotes group an argument; nothing in it reaches a shell.
  const char* line = "cluster refresh -p 7 -r 'odd $(touch pwned);x.3'";
  // Mask 0x8D selects n0, n2, n3 and bit 7, which has no node. The caller's own node n1 is not
  // selected. The quoted text reaches cluster as one argument, split at its last dot into name and
  // revision 3.
  EXPECT_EQ(VEK_Rexec(h, 0x1u | 0x4u | 0x8u | 0x80u, line), VEK_OK);
  // The simulator notes each command's end; the bound only stops a hang
  // (a sanitized command on a loaded machine may take many seconds).
  ASSERT_TRUE(zubtest::WaitFor([&] {
    auto e = sim.Entries("rexec");
    // Field 5 is the status. The two runs are finished once neither still reads "running".
    return e.size() == 3 && e[0][5] != "running" && e[1][5] != "running";
  }, 120000));
  std::string request =
      "<zubRequest><zubManage><refresh><cluster><revision>7</revision></cluster><resource>"
      "<name>odd $(touch pwned);x</name><revision>3</revision></resource></refresh></zubManage>"
      "</zubRequest>";
  // Only n0 and n2 ran the command. n1 was not in the mask and n3 is not a member, so their files
  // stay empty. No pwned file appears in any root.
  for (int n : {0, 2}) EXPECT_EQ(zubtest::ReadFile(roots[n] + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"), request);
  EXPECT_EQ(zubtest::ReadFile(roots[1] + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"), "");
  EXPECT_EQ(zubtest::ReadFile(roots[3] + "/admin/Tarvex/Cluster/ZUB_Manage.cmd"), "");
  for (const auto& r : roots) EXPECT_NE(access((r + "/pwned").c_str(), F_OK), 0);
  auto entries = sim.Entries("rexec");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0][4], "n0");
  EXPECT_EQ(entries[1][4], "n2");
  EXPECT_EQ(entries[2][4], "n3");
  EXPECT_EQ(entries[2][5], "skipped: not a member");
  EXPECT_EQ(entries[0][6], line);

  // A command found nowhere on the node's PATH makes Spawn fail, so the call reports VEK_E_FAILED.
  EXPECT_EQ(VEK_Rexec(h, 0x1, "no-such-command-here"), VEK_E_FAILED);
  EXPECT_EQ(VEK_Rexec(h, 0x1, "unbalanced 'quote"), VEK_E_INVALID_PARAMETER);
  EXPECT_EQ(VEK_Rexec(h, 0x1, "   "), VEK_E_INVALID_PARAMETER);
  EXPECT_EQ(VEK_Deregister(h), VEK_OK);
}

TEST(VekSdk, ScansAndRebuildsAreCountedPerNode) {
  vektest::CSimCluster sim;
  std::string r0 = sim.AddNode("n0"), r1 = sim.AddNode("n1");
  VEK_HANDLE h0 = Register(r0), h1 = Register(r1);
  ASSERT_TRUE(h0 && h1);
  EXPECT_EQ(VEK_ScanForNewDevices(h0), VEK_OK);
  EXPECT_EQ(VEK_ScanForNewDevices(h0), VEK_OK);
  EXPECT_EQ(VEK_Rebuild_Database(h1), VEK_OK);
  vekwire::Reply reply;
  // The STATE reply's data lines are parsed back into a cluster so the per-node counters can be
  // read.
  ASSERT_EQ(sim.Ctl({"STATE"}, &reply), 0);
  vekstate::XCluster c;
  ASSERT_TRUE(vekstate::FromLines(reply.data, &c));
  EXPECT_EQ(c.Node(0)->scans, 2u);
  EXPECT_EQ(c.Node(0)->rebuilds, 0u);
  EXPECT_EQ(c.Node(1)->rebuilds, 1u);
  auto log = sim.Entries();
  // The log holds scan, scan and rebuild, in that order. Field 2 is the kind.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0][2] + " " + log[0][4], "scan n0");
  EXPECT_EQ(log[2][2] + " " + log[2][4], "rebuild n1");
  EXPECT_EQ(VEK_Deregister(h0), VEK_OK);
  EXPECT_EQ(VEK_Deregister(h1), VEK_OK);
}

// A callback may call the SDK, and may end its own registration.
VEK_HANDLE g_hSelf = nullptr;
std::atomic<int> g_nSelfCalls{0};
// This callback calls the SDK with its own handle, counts a successful NodeNumber, then
// deregisters the handle it was called for.
int DeregisterFromCallback(VEK_HANDLE h, uint32_t, int, uint32_t, uint32_t) {
  uint32_t number;
  if (VEK_NodeNumber(h, &number) == VEK_OK) ++g_nSelfCalls;
  VEK_Deregister(h);
  return 0;
}

TEST(VekSdk, CallbackMayUseTheSdkAndDeregister) {
  vektest::CSimCluster sim;
  std::string root = sim.AddNode("n0");
  zubtest::ScopedEnv env("ZUB_ROOT", root.c_str());
  ASSERT_EQ(VEK_Register(nullptr, "mon", DeregisterFromCallback, 0, nullptr, &g_hSelf), VEK_OK);
  EXPECT_TRUE(zubtest::WaitFor([] { return g_nSelfCalls.load() == 1; }));
  // Adding n1 changes the epoch. The count stays 1 because the registration has already ended.
  sim.AddNode("n1");  // an epoch change that nobody hears any more
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(g_nSelfCalls.load(), 1);
}

}  // namespace
