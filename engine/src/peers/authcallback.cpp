// Peers: the connections to the peer clusters, their credentials and their status queries.
// The credential callback of a peer's client: the stored credentials, read
// once when the client is made and handed out once.
#include <cstdlib>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/peers.h"

namespace {

void WipeAndFree(char*& text) {
  if (!text) return;
  explicit_bzero(text, std::strlen(text));
  std::free(text);
  text = nullptr;
}

void Wipe(char* text) {
  if (text) explicit_bzero(text, std::strlen(text));
}

}  // namespace

ZUBClientAuthCBIFC::ZUBClientAuthCBIFC(const char* cluster) {
  CCredentialReader reader;
  uint32_t eErr = reader.ReadCredentials(cluster);
  if (eErr != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "CimClientFactory(240.r862): Problem reading credentials for cluster '%s': %d\n", cluster,
               eErr);
    return;
  }
  m_pszUserName = strdup(reader.UserName());
  m_pszPassword = strdup(reader.Password());
  if (!m_pszUserName || !m_pszPassword) {
    WipeAndFree(m_pszUserName);
    WipeAndFree(m_pszPassword);
  }
}

ZUBClientAuthCBIFC::~ZUBClientAuthCBIFC() {
  WipeAndFree(m_pszPassword);
  WipeAndFree(m_pszUserName);
}

bool ZUBClientAuthCBIFC::validCredentials() const {
  return m_pszUserName && *m_pszUserName && m_pszPassword && *m_pszPassword;
}

bool ZUBClientAuthCBIFC::getCredentials(const CimXml::String&, CimXml::String& name, CimXml::String& password,
                                        const CimXml::String&) {
  name = m_pszUserName ? m_pszUserName : "";
  password = m_pszPassword ? m_pszPassword : "";
  // Handed out once: a client that must log in again fails its next test
  // and is replaced by one with freshly read credentials.
  Wipe(m_pszUserName);
  Wipe(m_pszPassword);
  return !name.empty() && !password.empty();
}
