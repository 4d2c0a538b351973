// The declarations are public: the utility sets the runtime up itself.
#pragma once

#include "zubeng/perlruntime.h"
