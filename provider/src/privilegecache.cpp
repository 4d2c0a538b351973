/*
 * Defines the shared privilege cache list and its statically initialized mutex.
 */
#include "privilegecache.h"

std::list<XZUBUSERPRIVILEGE> g_cxPrivilegeCache;
pthread_mutex_t g_hPrivilegeCacheMutex = PTHREAD_MUTEX_INITIALIZER;
