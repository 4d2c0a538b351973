// Minimal migration entries until migration is built: every request is
// refused with 1000, so callers see a failure, never a false success.
#include "zub/zuberror.h"
#include "zubeng/migration.h"

extern "C" uint32_t ZUBLIB_MigrateResource(_XZUBMIGRATEDATA*) { return ERR_UNKNOWN; }
extern "C" uint32_t ZUBENG_SchedulePostMigrateCleanup(const char*, _ECLEANUP_TYPE) { return ERR_UNKNOWN; }
extern "C" uint32_t ZUBLIB_ResetResources() { return ERR_UNKNOWN; }
