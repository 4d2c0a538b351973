// Resource control through the daemon's IPC, as the CIM provider asks for
// it: message 3 brings a resource of a stand-in cluster online and takes it
// offline again, refuses bad names and a resource that is busy, and message
// 2 shows the busy flag and where the resource ended up.
//
// The test runs in the private installation root of ipctestenv (whose
// daemon program file gives a key of its own), which becomes the node's root.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "daemonnode.h"
#include "ipctestenv.h"
#include "vek/veksimtest.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubrecordops.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

const char kResource[] = "WEB1";

class DaemonResourceControl : public daemontest::DaemonNode {
 protected:
  DaemonResourceControl() : DaemonNode("zubdres") {}

  void SetUp() override {
    DaemonNode::SetUp();
    if (HasFatalFailure()) return;
    sim_.Must({"ADDRES", kResource});

    // An enabled cluster (no pause after device scans) and an enabled
    // resource that is secondary here.
    const std::string cluster = dir_.Get("ZUBDIR_CLUSTER_DN");
    std::string out;
    ASSERT_TRUE(dir_.Apply("dn: " + cluster +
                               "\nchangetype: modify\nadd: objectClass\nobjectClass: vEKZUBCluster\n-\n"
                               "replace: vEKZUBRevision\nvEKZUBRevision: 1\n-\nreplace: vEKZUBSettings\n" +
                               zubdir::LdifValue("vEKZUBSettings",
                                                 zubtest::AdminGroupSettings(
                                                     "<scanForNewDevicesDelay>0</scanForNewDevicesDelay>")) +
                               "-\n\ndn: cn=" + kResource + "," + cluster +
                               "\nchangetype: add\nobjectClass: vEKClusterResource\ncn: " + kResource +
                               "\nvEKRevision: 1\nvEKZUBRevision: 1\nvEKZUBState: 1\n",
                           &out))
        << out;

    ASSERT_TRUE(StartZubd());
    ASSERT_TRUE(zubtest::WaitFor([&] { return Place() == "secondary idle"; }, 30000))
        << "the daemon does not answer for " << kResource << ": " << Place();
  }

  // Message 3.
  static uint32_t Control(const char* resource, bool online, const char* node = nullptr) {
    XZUBIPCRESOURCECONTROL request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.pszResource = const_cast<char*>(resource);
    request.dwOnline = online ? 1 : 0;
    request.pszNode = const_cast<char*>(node);
    return ZUBIPC_SendEx(IPC_RESOURCE_CONTROL, &request, sizeof request, nullptr, 0, 0, 10);
  }
  // Message 2 for the resource: "primary at LOCATION" or "secondary", then
  // "busy" or "idle"; the failure's status otherwise.
  static std::string Place() {
    _XZUBRESOURCEDATA* data = ZUBLIB_AllocResourceData();
    std::strcpy(data->xResource.szName, kResource);
    uint32_t e = ZUBIPC_SendEx(IPC_GET_RESOURCE_DATA, data, sizeof *data, data, sizeof *data, 0, 5);
    std::string place = "status " + std::to_string(e);
    if (e == ERR_SUCCESS)
      place = ((data->xResource.dwFlags & 0x40000000u) ? std::string("secondary")
                                                         : std::string("primary at ") + data->szLocation) +
              ((data->dwState & 1u) ? " busy" : " idle");
    ZUBLIB_FreeResourceData(data, 1);
    return place;
  }
  std::string SimState() {
    vekwire::Reply r;
    sim_.Ctl({"STATE"}, &r);
    for (const auto& line : r.data)
      if (line.size() > 4 && line[0] == "RESOURCE" && line[1] == kResource) return line[4];
    return "?";
  }
};

TEST_F(DaemonResourceControl, OnlineAndOfflineThroughMessage3) {
  const std::string long129(129, 'x');
  EXPECT_EQ(Control(long129.c_str(), true), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(Control(kResource, true, long129.c_str()), uint32_t{ERR_INVALID_PARAMETER});
  EXPECT_EQ(Control("NOPE", true), uint32_t{ERR_INVALID_OBJECT});
  EXPECT_EQ(Place(), "secondary idle");

  ASSERT_EQ(Control(kResource, true), 0u);
  EXPECT_EQ(Control(kResource, false), uint32_t{ERR_RESOURCE_BUSY});
  EXPECT_EQ(Place(), "secondary busy");
  EXPECT_TRUE(zubtest::WaitFor([&] { return Place() == "primary at clusA idle"; }, 30000)) << Place();
  EXPECT_EQ(SimState(), "5");

  ASSERT_EQ(Control(kResource, false), 0u);
  EXPECT_TRUE(zubtest::WaitFor([&] { return Place() == "secondary idle"; }, 30000)) << Place();
  EXPECT_EQ(SimState(), "1");
}

// A daemon killed and started again: the old daemon's IPC objects stay until
// the new one takes over, and a request put into them while the new one
// starts would wait for nobody. Every request of the restart is answered
// at once: refused (1013, not ready) until the new daemon serves, then
// served.
TEST_F(DaemonResourceControl, EveryRequestOfARestartIsAnsweredAtOnce) {
  zubtest::StopProgram(pid_, 10000, SIGKILL);  // its IPC objects stay
  pid_ = -1;
  ASSERT_TRUE(StartZubd());
  std::vector<uint32_t> answers;
  uint32_t e = ERR_LOCK;
  const auto t0 = std::chrono::steady_clock::now();
  // Refusals while it starts are answers too; none is left to time out.
  while (e != ERR_SUCCESS && e != ERR_TIMEOUT && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(90)) {
    e = Control(kResource, false);
    if (answers.empty() || answers.back() != e) answers.push_back(e);
    if (e != ERR_SUCCESS) usleep(2000);
  }
  EXPECT_EQ(answers.back(), 0u) << testing::PrintToString(answers);  // the offline, served
  EXPECT_TRUE(zubtest::WaitFor([&] { return Place() == "secondary idle"; }, 30000)) << Place();
}

}  // namespace
