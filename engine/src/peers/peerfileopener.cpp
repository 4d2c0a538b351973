// Peers: the connections to the peer clusters, their credentials and their status queries.
// A peer's control file opened as a remote file over the peer's pooled client.
#include "peers/peerfileopener.h"

#include "zub/zuberror.h"
#include "zubcim/remotefile.h"
#include "zubeng/peers.h"

namespace {

// One open remote file; destroying it closes the file on the peer before the
// client reference goes.
class CRemoteControlFile : public CPeerControlFile {
 public:
  CRemoteControlFile(const ZubCim::ClientRef& client, const ZubCim::RemoteFileRef& file)
      : m_client(client), m_file(file) {}

  bool Write(const std::string& text, uint32_t* methodValue) override {
    return m_file->write(text, *methodValue) == 0;
  }
  bool Seek(uint64_t offset, uint32_t* methodValue) override { return m_file->seek(offset, *methodValue) == 0; }
  bool Read(std::string* text, uint32_t length, uint32_t* methodValue) override {
    return m_file->read(*text, length, *methodValue) == 0;
  }

 private:
  ZubCim::ClientRef m_client;
  ZubCim::RemoteFileRef m_file;
};

}  // namespace

uint32_t ZubEng::OpenPeerFile(const char* cluster, const char* path, std::unique_ptr<CPeerControlFile>* file) {
  ZubCim::ClientRef client;
  _EZUBCONNSTATE state = CONN_UNKNOWN;
  if (ClientFactory::create(cluster, client, state) != ERR_SUCCESS || state != CONN_OK) return ERR_CIM_CLIENT;
  ZubCim::RemoteFileRef remote = ZubCim::RemoteFileFactory::create(client, path);
  if (!remote) return ERR_CIM_CLIENT;
  file->reset(new CRemoteControlFile(client, remote));
  return ERR_SUCCESS;
}
