// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The declarations are public: the utility sets the runtime up itself.
#pragma once

#include "zubeng/perlruntime.h"
