// nodetally: reports the number of the cluster's nodes that are not members.
#include "measure.h"
#include "monitor.h"
#include "zub/zublog.h"

namespace {

// The name "nodetally" serves for the SDK registration, the pid file, the running check and the
// reported monitor name. Only the texts and NodeTallyHealth differ from nodeshare.
const ZubMon::XMonitorProgram kNodeTally = {
    "nodetally",
    {
        "NodeCount(111.r862): Error registering with vek : %d",
        "NodeCount(119.r862): Error getting cluster dn from vek : %d",
        "NodeCount(124.r862): Started.",
        "NodeCount(143.r862): Error getting cluster node information : %d",
        "NodeCount(150.r862): Error getting cluster epoch information : %d",
        "NodeCount(197.r862): caught an exception: %s\n",
        "NodeCount(203.r862): caught an exception.\n",
        "NodeCount(219.r862): Stopped.",
    },
    ZubMon::NodeTallyHealth,
};

// Matches the MonitorLoop signature, which takes no arguments.
int NodeTallyLoop() { return ZubMon::RunMeasuringLoop(kNodeTally); }

}  // namespace

// The status is logged and returned as the exit status. With -x, a stop that finds no monitor
// gives 3.
int main(int argc, char** argv) {
  int status = ZubMon::MonitorMain(kNodeTally.name, NodeTallyLoop, argc, argv);
  ZUBLIB_Log(LOG_INFO, "NodeCount(48.r862): exit : %d", status);
  return status;
}
