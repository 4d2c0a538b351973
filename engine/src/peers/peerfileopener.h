// Peers: the connections to the peer clusters, their credentials and their status queries.
// The peer half of a control-file request: a control file of a peer cluster
// opened through the peer's pooled client as a remote file. Installed with
// the CIM client's start-up step (ZUBENG_SetPeerFileOpener).
#pragma once

#include <memory>

#include "zubeng/peerfile.h"

namespace ZubEng {

// 0 with *file set; 1020 when the peer has no usable connection or the file
// cannot be opened there.
uint32_t OpenPeerFile(const char* cluster, const char* path, std::unique_ptr<CPeerControlFile>* file);

}  // namespace ZubEng
