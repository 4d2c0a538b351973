// The FUSE operations of the administration file system. Files live in a
// store directory (the mount point's own directory, opened before mounting);
// control files are served through CAfsControlSession.
#pragma once

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "afsreplystore.h"

namespace afs {

struct XAFSOPENFILE;

// State shared by every operation, handed to FUSE as its private data.
struct XAFSMOUNT {
  int storeFd = -1;  // the store directory
  CAfsReplyStore replies;
  std::mutex openMutex;
  std::set<XAFSOPENFILE*> open;  // files and folders, freed at the end should the kernel not release them
  std::atomic<uint64_t> releases{0};  // release requests taken up so far (see afsstop.h)
};

const fuse_operations* AfsOperations();

}  // namespace afs
