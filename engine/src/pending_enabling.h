// The hooks that enabling and disabling hang on the status engine's
// directory writes, until enabling and disabling are built.
#pragma once

#include <stdint.h>

#include "zub/zubrecords.h"

// Before this cluster is disabled: take it out of the preferred peers of the
// enabled resources in the list. 0.
uint32_t ZUBENG_DisableClusterPrelude(const _XZUBRESOURCEDATA* resources);
// After this cluster was disabled: clear the enabled state of its resources. 0.
uint32_t ZUBENG_DisableClusterPostlude();
// After a resource was written disabled or enabled. 0.
uint32_t ZUBENG_DisableResourcePostlude(const char* resource);
uint32_t ZUBENG_EnableResourcePostlude(const char* resource);
