// The stored credentials of a peer cluster, read back for the connection
// list until the peer connections and their stored credentials are built
// (they replace this file): only the reader, over an entry already read.
#pragma once

#include <stdint.h>

#include "dsml/dsmlentry.h"

class CCredentialReader {
 public:
  CCredentialReader() = default;
  ~CCredentialReader();  // wipes the credentials
  CCredentialReader(const CCredentialReader&) = delete;
  CCredentialReader& operator=(const CCredentialReader&) = delete;

  // Finds the peer's value of vEKZUBPeerAuth in the cluster entry (the
  // peer's name in any letter case) and unprotects it: 0, or 1014 when
  // there is none or it cannot be read.
  uint32_t ReadCredentials(const char* cluster, const CDsmlEntry& clusterEntry);

  const char* UserName() const { return m_pszUserName ? m_pszUserName : ""; }
  const char* Password() const { return m_pszPassword ? m_pszPassword : ""; }

 private:
  void Clear();

  unsigned char* m_pBuffer = nullptr;
  unsigned long m_ulLength = 0;
  const char* m_pszUserName = nullptr;
  const char* m_pszPassword = nullptr;
};
