// The two health formulas: the share of configured nodes that are not
// members (nodeshare) and their number (nodetally). Both clamp at 0.
#include "measure.h"
#include "zub/zublog.h"

namespace ZubMon {

bool NodeShareHealth(uint32_t nodes, uint32_t members, uint32_t* health) {
  if (nodes == 0) {
    ZUBLIB_Log(LOG_ERR, "NodePercent(180.r862): No nodes in cluster.");
    return false;
  }
  const uint32_t missing = nodes > members ? nodes - members : 0;
  const uint32_t f = missing * 1000 / nodes;
  *health = f / 10 + (f % 10 >= 5 ? 1 : 0);
  ZUBLIB_Log(LOG_INFO, "NodePercent(188.r862): node count=%u,member count=%u,health=%u", nodes, members, *health);
  return true;
}

bool NodeTallyHealth(uint32_t nodes, uint32_t members, uint32_t* health) {
  *health = nodes > members ? nodes - members : 0;
  ZUBLIB_Log(LOG_INFO, "NodeCount(176.r862): node count=%u,member count=%u,health=%u", nodes, members, *health);
  return true;
}

}  // namespace ZubMon
