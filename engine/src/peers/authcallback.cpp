// Peers: the connections to the peer clusters, their credentials and their status queries.
// The credential callback of a peer's client: the stored credentials, read
// once when the client is made and handed out once.
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/peers.h"

ZUBClientAuthCBIFC::ZUBClientAuthCBIFC(const char* cluster) {
  CCredentialReader reader;
  uint32_t eErr = reader.ReadCredentials(cluster);
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(240.r862): Problem reading credentials for cluster '%s': %d\n", cluster,
               eErr);
    return;
  }
  m_xLogin.Set(reader.UserName(), std::strlen(reader.UserName()), reader.Password(), std::strlen(reader.Password()));
}

bool ZUBClientAuthCBIFC::validCredentials() const { return m_xLogin.Valid(); }

// A client that must log in again fails its next test and is replaced by one
// with freshly read credentials.
bool ZUBClientAuthCBIFC::getCredentials(const CimXml::String&, CimXml::String& name, CimXml::String& password,
                                        const CimXml::String&) {
  return m_xLogin.HandOut(name, password);
}
