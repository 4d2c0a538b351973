// One measurement of the cluster's membership and the measuring loop that
// both monitor programs run, each with its own health formula and log texts.
#pragma once

#include <stdint.h>

namespace ZubMon {

// Configured nodes (slots that are not -1) and members among them: only the
// mask bits of listed nodes count, so members never exceed nodes.
void CountNodes(const int32_t slots[32], uint32_t memberMask, uint32_t* nodes, uint32_t* members);

// The log lines of one program, each in its own unit.
struct XMonitorTexts {
  const char* registerError;    // "...: Error registering with vek : %d"
  const char* clusterDnError;   // "...: Error getting cluster dn from vek : %d"
  const char* started;
  const char* nodesError;       // "...: Error getting cluster node information : %d"
  const char* epochError;       // "...: Error getting cluster epoch information : %d"
  const char* reportException;  // "...: caught an exception: %s\n"
  const char* reportUnknown;    // "...: caught an exception.\n"
  const char* stopped;
};

struct XMonitorProgram {
  const char* name;  // program, SDK client, monitor and pid file name
  XMonitorTexts texts;
  // The health of one pass, logged by the formula; false when there is
  // nothing to report.
  bool (*health)(uint32_t nodes, uint32_t members, uint32_t* health);
};

// nodeshare: the percentage of nodes that are not members, rounded half
// up; nothing to report without nodes. nodetally: their number.
bool NodeShareHealth(uint32_t nodes, uint32_t members, uint32_t* health);
bool NodeTallyHealth(uint32_t nodes, uint32_t members, uint32_t* health);

// Registers with the cluster services, measures every looks-alive interval
// and reports the health to the object manager until a stop is requested:
// 0 after a stop, -1 when it could not start.
int RunMeasuringLoop(const XMonitorProgram& program);

}  // namespace ZubMon
