// One read of a directory entry by its distinguished name, on a connection of
// its own, for the engine's start-up.
#pragma once

#include <cstdint>

#include "dsml/dsmlentry.h"
#include "dsml/dsmlstring.h"

namespace ZubEng {

// 0 with the entry, or 1010 when the read failed (also for an empty name),
// 1007 when memory ran short.
uint32_t ReadEntryByDN(const CDsmlString& dn, CDsmlEntry* entry);

}  // namespace ZubEng
