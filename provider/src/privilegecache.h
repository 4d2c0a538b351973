// The privilege cache: the daemon's answers for the callers' directory
// names, oldest first, each until its expiry. Guarded by its mutex, which is
// held only while the list is walked or an entry appended.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <time.h>

#include <list>

#include "zub/zubrecords.h"

struct XZUBUSERPRIVILEGE {
  char szUserDN[ZUB_DN_SIZE];  // at most 256 characters
  uint32_t dwPrivileges;       // as the daemon reported them
  time_t tExpiry;              // valid while the clock is before it
};

extern std::list<XZUBUSERPRIVILEGE> g_cxPrivilegeCache;
extern pthread_mutex_t g_hPrivilegeCacheMutex;

// Both bits the caller needs: read (0x2) and write (0x4).
inline bool ZubPrvPrivilegesAllow(uint32_t privileges) { return (privileges & 0x6u) == 0x6u; }
