// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// This cluster's own directory object for the answers the peers' status
// queries need (the peers with their stored credentials): read from the
// directory, or, when this node cannot even write the request (a full
// temporary folder), the copy the directory gave last. A full disk on the
// node is not a lost cluster; a directory that does not answer still is.
#pragma once

#include <stdint.h>

#include "dsml/dsmlentry.h"

namespace ZubEng {

// The cluster object with all its attributes: 0, or 1010 when the directory
// failed, or when the request could not be written and no copy of this
// cluster's object is held.
uint32_t ReadOwnClusterObject(CDsmlEntry* entry);

}  // namespace ZubEng
