// The monitor's login to its object manager: the credentials that the
// engine stores for its own cluster in the cluster object, unprotected with
// the monitor's own copy of the secret store and handed out once.
#pragma once

#include "cimxml/cimclient.h"
#include "dsml/dsmlentry.h"
#include "zub/zublogin.h"

class WsClientAuthCBIFC : public CimXml::ClientAuthCBIFC {
 public:
  // Hands out the user name and password once (then both are wiped); true
  // only when both are non-empty.
  bool getCredentials(const CimXml::String& realm, CimXml::String& name, CimXml::String& password,
                      const CimXml::String& details) override;

  // Takes copies of both (either may be empty); false when memory runs out.
  bool SetCredentials(const char* user, size_t userLength, const char* password, size_t passwordLength);

 private:
  CZubLogin m_xLogin;
};
typedef CimXml::IntrusiveReference<WsClientAuthCBIFC> WsClientAuthCBIFCRef;

// Fills `callback` with the credentials stored for `clusterName` in the
// cluster object `clusterDN` (read through the directory gateway, in the
// dotted form the cluster services give).
bool ReadClusterCredentials(WsClientAuthCBIFC& callback, const char* clusterDN, const char* clusterName);
// The hexadecimal blob text of the first peer credential value that names
// `clusterName` (letter case ignored); false when none does, or when that
// value lacks its blob.
bool FindPeerAuthBlob(const char* clusterName, const CDsmlEntry& entry, CimXml::String& work,
                      CimXml::String& blob);
// Pairs of hexadecimal digits into bytes: false for a capacity below
// length / 2, an odd length or a character that is no hexadecimal digit;
// *capacity becomes the number of bytes.
bool HexToBinary(const char* text, size_t length, unsigned char* out, size_t* capacity);
bool InitCredentialSupport();
bool TermCredentialSupport();
