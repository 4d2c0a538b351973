// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Limits of one control-file request, changeable for tests.
#pragma once

#include <stddef.h>

namespace ZubEng {

// The largest reply in bytes and the time that reading it may take; 0 for
// either restores the built-in value.
void SetRemoteRequestLimits(size_t replyMax, long deadlineMilliseconds);

}  // namespace ZubEng
