// The peer half of a control-file request (ZUBLIB_RemoteRequest): a control
// file opened on a peer cluster through that peer's CIM object manager. The
// CIM client provides the opener (a pooled client of the peer and its remote
// file); the engine installs it at start-up. Without one, requests to peers
// fail with 1020.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

// One open file on a peer. Each call returns false when the call itself
// failed (the peer could not be asked); otherwise *methodValue holds the
// peer method's return value (0 success; for Read also 1 end of file, 2
// failure). Destroying the object closes the file on the peer.
class CPeerControlFile {
 public:
  virtual ~CPeerControlFile() {}
  virtual bool Write(const std::string& text, uint32_t* methodValue) = 0;
  virtual bool Seek(uint64_t offset, uint32_t* methodValue) = 0;
  // Up to `length` characters from the current position into *text (replaced).
  virtual bool Read(std::string* text, uint32_t length, uint32_t* methodValue) = 0;
};

// Opens `path` on the peer cluster `cluster`: 0 with *file set, or 1020 when
// the peer has no usable connection or the file cannot be created there. It
// may throw the CIM library's exceptions and std::exception; the request
// turns them into status codes.
typedef uint32_t (*ZUBENG_PeerFileOpener)(const char* cluster, const char* path,
                                           std::unique_ptr<CPeerControlFile>* file);

// Installs (or, with null, removes) the opener; any thread.
void ZUBENG_SetPeerFileOpener(ZUBENG_PeerFileOpener opener);
ZUBENG_PeerFileOpener ZUBENG_GetPeerFileOpener();
