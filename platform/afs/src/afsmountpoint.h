// Where a node's administration file system lives and whether it is mounted.
#pragma once

#include <string>

namespace afs {

// The node's "/admin" under its installation root.
std::string AfsMountPoint();

enum EAfsMountState { AFS_NOT_MOUNTED, AFS_MOUNTED, AFS_STALE, AFS_MISSING };

// Mounted when the directory lies on another device than its parent; stale
// when its file system's process is gone (the kernel answers ENOTCONN).
EAfsMountState AfsMountState(const std::string& dir);

}  // namespace afs
