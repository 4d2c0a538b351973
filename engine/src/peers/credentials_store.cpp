// Peers: the connections to the peer clusters, their credentials and their status queries.
// Storing a peer's credentials: protected with the secret store, written as
// the peer's one value of vEKZUBPeerAuth.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "secretstore/wyx.h"
#include "documents/common.h"
#include "status/dirform.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zub/zubwiped.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"
#include "zubeng/status.h"

namespace {

bool IsConfiguredPeer(const char* cluster, uint32_t* eErr) {
  std::vector<std::string> names;
  *eErr = g_cxStatus.GetPeerNames(&names);
  if (*eErr != ERR_SUCCESS) return false;
  for (const std::string& name : names)
    if (zub::SameName(name.c_str(), cluster)) return true;
  *eErr = ERR_INVALID_CLUSTER_NAME;
  return false;
}

// The stored form: "<credentials><cluster>name</cluster><blob>hex</blob></credentials>",
// the name escaped.
bool CredentialsDocument(const char* cluster, const char* blobHex, size_t blobLength, std::string* doc) {
  *doc = "<credentials><cluster>";
  if (!ZubEng::AppendXmlText(doc, cluster)) return false;
  *doc += "</cluster><blob>";
  if (!ZubEng::AppendXmlText(doc, std::string(blobHex, blobLength))) return false;
  *doc += "</blob></credentials>";
  return true;
}

// The bytes of hexadecimal text, in a buffer that is wiped: 1006 for text
// that is not hexadecimal.
uint32_t Bytes(const char* hex, zub::CWipedBytes* out) {
  const size_t length = std::strlen(hex);
  unsigned long count = length / 2;
  out->bytes.resize(count + 1);
  uint32_t eErr = ZUBLIB_HexToBin(hex, length, out->bytes.data(), &count);
  if (eErr != ERR_SUCCESS) return ERR_INVALID_PARAMETER;
  out->bytes.resize(count);
  return ERR_SUCCESS;
}

// What a stored value would give the reader: clear text must be usable
// credentials (1006 otherwise); a blob must unprotect into them (1014).
uint32_t CheckCredentials(const char* text, int alreadyProtected) {
  zub::CWipedBytes data;
  uint32_t eErr = Bytes(text, &data);
  if (eErr != ERR_SUCCESS) return eErr;
  if (!alreadyProtected)
    return ZubEng::UsableCredentials(data.bytes.data(), data.bytes.size()) ? ERR_SUCCESS : ERR_INVALID_PARAMETER;
  uint32_t size = 0;
  const uint32_t blobLength = static_cast<uint32_t>(data.bytes.size());
  if (blobLength == 0 ||
      WyxUnprotect(kWyxBagName, kWyxBagNameLength, data.bytes.data(), blobLength, nullptr, &size) != 0 || size == 0)
    return ERR_INVALID_CREDENTIALS;
  zub::CWipedBytes clear;
  clear.bytes.resize(size);
  if (WyxUnprotect(kWyxBagName, kWyxBagNameLength, data.bytes.data(), blobLength, clear.bytes.data(), &size) != 0 ||
      size > clear.bytes.size())
    return ERR_INVALID_CREDENTIALS;
  return ZubEng::UsableCredentials(clear.bytes.data(), size) ? ERR_SUCCESS : ERR_INVALID_CREDENTIALS;
}

}  // namespace

uint32_t ZUBLIB_EncryptBlob(const char* hex, char** blobHex, unsigned long* blobHexLength) {
  if (!hex || !blobHex || !blobHexLength) return ERR_INVALID_PARAMETER;
  *blobHex = nullptr;
  *blobHexLength = 0;
  uint32_t eErr = ERR_SUCCESS;
  int32_t wyx = -1;
  char* text = nullptr;
  try {
    zub::CWipedBytes data, blob;
    const size_t hexLength = std::strlen(hex);
    unsigned long count = hexLength / 2;
    data.bytes.resize(count + 1);
    eErr = ZUBLIB_HexToBin(hex, hexLength, data.bytes.data(), &count);
    int32_t size = 0;
    if (eErr == ERR_SUCCESS &&
        (wyx = WyxProtect(kWyxBagName, kWyxBagNameLength, WYX_MODE_PARTITION, data.bytes.data(),
                          static_cast<int32_t>(count), nullptr, &size)) != 0)
      eErr = ERR_UNKNOWN;
    if (eErr == ERR_SUCCESS) {
      blob.bytes.resize(static_cast<size_t>(size));
      wyx = WyxProtect(kWyxBagName, kWyxBagNameLength, WYX_MODE_PARTITION, data.bytes.data(),
                       static_cast<int32_t>(count), blob.bytes.data(), &size);
      if (wyx != 0) eErr = ERR_UNKNOWN;
    }
    if (eErr == ERR_SUCCESS) {
      unsigned long textLength = 2ul * static_cast<unsigned long>(size);
      text = static_cast<char*>(std::malloc(textLength ? textLength : 1));
      if (!text) throw std::bad_alloc();
      eErr = ZUBLIB_BinToHex(blob.bytes.data(), static_cast<unsigned long>(size), text, &textLength);
      if (eErr == ERR_SUCCESS) {
        *blobHex = text;
        *blobHexLength = textLength;
        text = nullptr;
      }
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Credentials(446.r862):");
    ZUB_CHECK("Credentials(446.r862):", false);
  }
  std::free(text);
  if (eErr != ERR_SUCCESS)
    ZUBLIB_Log(LOG_ERR, "Credentials(452.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
               static_cast<int>(eErr), static_cast<int>(wyx));
  return eErr;
}

bool ZubEng::UsableCredentials(const unsigned char* data, size_t length) {
  // "user\0password\0": the first zero byte ends a user name that is not
  // empty, the only other one is the last byte, and a password lies between.
  if (!data || length < 4 || data[length - 1] != 0) return false;
  const void* first = std::memchr(data, 0, length);
  const size_t user = static_cast<const unsigned char*>(first) - data;
  return user > 0 && user + 2 < length && !std::memchr(data + user + 1, 0, length - user - 2);
}

uint32_t ZubEng::StoreCredentials(const char* cluster, const char* text, int alreadyProtected) {
  if (!cluster || !*cluster || !text) return ERR_INVALID_PARAMETER;
  char* protectedHex = nullptr;
  unsigned long protectedLength = 0;
  uint32_t eErr;
  try {
    // What could never work is refused before anything is read or changed.
    eErr = CheckCredentials(text, alreadyProtected);
    if (eErr != ERR_SUCCESS) return eErr;
    CDsmlEntry entry;
    const CDsmlString dn = g_strClusterDN.Get();
    eErr = ZUBLIB_ReadEntry(dn.GetString(), false, &entry);
    // The blob first: until it exists, nothing is changed.
    const char* blob = text;
    size_t blobLength = std::strlen(text);
    if (eErr == ERR_SUCCESS && !alreadyProtected) {
      eErr = ZUBLIB_EncryptBlob(text, &protectedHex, &protectedLength);
      blob = protectedHex;
      blobLength = protectedLength;
    }
    std::string document;
    if (eErr == ERR_SUCCESS && !CredentialsDocument(cluster, blob, blobLength, &document))
      eErr = ERR_INVALID_PARAMETER;
    // The old values go in the same change that adds the new one, so a
    // failure keeps the working credentials. Every value of the peer goes:
    // one left behind under another letter case would be read first.
    if (eErr == ERR_SUCCESS) {
      ZubStatus::CModList mods;
      for (const CDsmlString& old : ZubEng::StoredCredentials(cluster, entry))
        mods.DeleteValue(ZubEng::ATTR_PEERAUTH, ZubEng::WrapCdata(old.GetString()));
      mods.Add(ZubEng::ATTR_PEERAUTH, ZubEng::WrapCdata(document));
      eErr = mods.Apply(dn.GetString(), false);
      ZUB_CHECK("Credentials(176.r862):", ERR_SUCCESS == eErr);
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Credentials(255.r862):");
  }
  std::free(protectedHex);
  return eErr;
}

extern "C" uint32_t ZUBLIB_SetCredentials(const char* cluster, char* text, int alreadyProtected) {
  uint32_t eErr = ERR_SUCCESS;
  try {
    if (!cluster || !*cluster || !text) {
      eErr = ERR_INVALID_PARAMETER;
    } else if (IsConfiguredPeer(cluster, &eErr)) {
      eErr = ZubEng::StoreCredentials(cluster, text, alreadyProtected);
    }
    if (eErr == ERR_SUCCESS) {
      // The next status refresh tests the new credentials with a new client.
      ClientFactory::removeConnection(cluster);
      g_cxStatus.UpdatePeerData(cluster, CONN_AUTHENTICATING);
      g_cxStatus.ForceStatusUpdate();
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Credentials(255.r862):");
  }
  ZUBLIB_Log(LOG_NOTICE, "Credentials(263.r862): Credentials set for cluster %s.  Status = %d",
             cluster ? cluster : "(null)", static_cast<int>(eErr));
  return eErr;
}
