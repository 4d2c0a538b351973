#include "affmembership.h"

#include "zub/zuberror.h"

// Automatic failover is not part of the library yet: there is nothing to
// switch on or off, so a membership change only succeeds.
uint32_t ZubAff::MembershipChanged() { return ERR_SUCCESS; }
