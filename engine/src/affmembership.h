// Automatic failover's reaction to a membership change of this node.
#pragma once

#include <cstdint>

namespace ZubAff {

// Switches failover on or off on this node after the member or master flag
// changed; a status code.
uint32_t MembershipChanged();

}  // namespace ZubAff
