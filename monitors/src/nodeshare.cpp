// nodeshare: reports the percentage of the cluster's nodes that are not
// members, rounded half up.
#include "measure.h"
#include "monitor.h"
#include "zub/zublog.h"

namespace {

// The name "nodeshare" serves for the SDK registration, the pid file, the running check and the
// monitor name sent with each report. The texts follow the field order of XMonitorTexts.
const ZubMon::XMonitorProgram kNodeShare = {
    "nodeshare",
    {
        "NodePercent(111.r862): Error registering with vek : %d",
        "NodePercent(119.r862): Error getting cluster dn from vek : %d",
        "NodePercent(124.r862): Started.",
        "NodePercent(143.r862): Error getting cluster node information : %d",
        "NodePercent(150.r862): Error getting cluster epoch information : %d",
        "NodePercent(209.r862): caught an exception: %s\n",
        "NodePercent(215.r862): caught an exception.\n",
        "NodePercent(231.r862): Stopped.",
    },
    ZubMon::NodeShareHealth,
};

// Matches the MonitorLoop signature, which takes no arguments.
int NodeShareLoop() { return ZubMon::RunMeasuringLoop(kNodeShare); }

}  // namespace

// The logged status is also the exit status. For a background start, the parent returns what the
// child reported through the pipe.
int main(int argc, char** argv) {
  int status = ZubMon::MonitorMain(kNodeShare.name, NodeShareLoop, argc, argv);
  ZUBLIB_Log(LOG_INFO, "NodePercent(48.r862): exit : %d", status);
  return status;
}
