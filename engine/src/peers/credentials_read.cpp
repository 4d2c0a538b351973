// Peers: the connections to the peer clusters, their credentials and their status queries.
// A peer's stored credentials: found in the cluster entry, unprotected.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "secretstore/wyx.h"
#include "documents/common.h"
#include "directory/attrs.h"
#include "directory/ownobject.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubrecords.h"
#include "zub/zubtrace.h"
#include "zubeng/directory.h"
#include "zubeng/errors.h"
#include "zubeng/peers.h"
#include "zubeng/registration.h"

namespace {

// The credentials document of a stored value when its cluster element names
// the peer (same length, any letter case); null otherwise.
std::unique_ptr<ZubEng::XXmlNode> PeersValue(const CDsmlString& stored, const char* cluster, size_t length) {
  std::unique_ptr<ZubEng::XXmlNode> credentials =
      ZubEng::FindElementDocument(stored.GetString(), stored.GetLength(), "credentials");
  // A stored value with no credentials element, or with one that has no cluster element, gives
  // null, so both callers skip it.
  const ZubEng::XXmlNode* name = credentials ? credentials->Inside("cluster") : nullptr;
  if (!name || !zub::SameName(name->text, std::string_view(cluster, length))) return nullptr;
  return credentials;
}

}  // namespace

// Only the first value of the peer-auth attribute whose cluster element names the peer counts;
// later matching values are never looked at. A null cluster and a cluster with no value both give
// ERR_INVALID_CREDENTIALS.
uint32_t ZUBLIB_FindCredentials(const char* cluster, const CDsmlEntry& clusterEntry, CDsmlString* value,
                                CDsmlString* blob) {
  if (!cluster) return ERR_INVALID_CREDENTIALS;
  const size_t length = std::strlen(cluster);
  for (const CDsmlString& stored :
       clusterEntry.GetAttribute(CDsmlString(ZubEng::AttrName(ZubEng::ATTR_PEERAUTH))).GetStringValueArray()) {
    std::unique_ptr<ZubEng::XXmlNode> credentials = PeersValue(stored, cluster, length);
    if (!credentials) continue;
    const ZubEng::XXmlNode* hex = credentials->Inside("blob");
    if (blob) {
      // A matching value without a blob element fails at once, leaving *value untouched, rather
      // than going on to a later value.
      if (!hex) return ERR_INVALID_CREDENTIALS;
      *blob = CDsmlString(hex->text.c_str());
    }
    if (value) *value = stored;
    return ERR_SUCCESS;
  }
  return ERR_INVALID_CREDENTIALS;
}

// Every value naming the peer, in the attribute's order, so that StoreCredentials can delete them
// all in the change that adds the new one.
std::vector<CDsmlString> ZubEng::StoredCredentials(const char* cluster, const CDsmlEntry& clusterEntry) {
  std::vector<CDsmlString> found;
  if (!cluster) return found;
  const size_t length = std::strlen(cluster);
  for (const CDsmlString& stored :
       clusterEntry.GetAttribute(CDsmlString(ZubEng::AttrName(ZubEng::ATTR_PEERAUTH))).GetStringValueArray())
    if (PeersValue(stored, cluster, length)) found.push_back(stored);
  return found;
}

CCredentialReader::~CCredentialReader() { Clear(); }

// The buffer holds the unprotected user name and password, so it is wiped before it is freed. The
// two pointers point into it, so they are reset with it.
void CCredentialReader::Clear() {
  if (m_pBuffer) {
    explicit_bzero(m_pBuffer, m_ulLength);
    std::free(m_pBuffer);
  }
  m_pBuffer = nullptr;
  m_ulLength = 0;
  m_pszUserName = nullptr;
  m_pszPassword = nullptr;
}

uint32_t CCredentialReader::ReadCredentials(const char* cluster) {
  uint32_t eErr;
  try {
    // Stored protected in the cluster's object; a full temporary folder here
    // reads them from the object's last copy, so this node keeps reaching
    // its peers.
    CDsmlEntry entry;
    eErr = ZubEng::ReadOwnClusterObject(&entry);
    // The two-argument overload clears the reader before it fills it.
    if (eErr == ERR_SUCCESS) return ReadCredentials(cluster, entry);
    // The secret store was never reached here, so -1 stands in the WYX field.
    ZUBLIB_Log(LOG_ERR, "Credentials(604.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
               static_cast<int>(eErr), -1);
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Credentials(587.r862):");
    ZUB_CHECK("Credentials(587.r862):", false);
  }
  return eErr;
}

uint32_t CCredentialReader::ReadCredentials(const char* cluster, const CDsmlEntry& clusterEntry) {
  // Clearing first means a failed read never leaves earlier credentials behind.
  Clear();
  uint32_t eErr = ERR_INVALID_CREDENTIALS;
  int32_t wyx = -1;
  std::vector<unsigned char> blob;
  try {
    CDsmlString hex;
    eErr = ZUBLIB_FindCredentials(cluster, clusterEntry, nullptr, &hex);
    // Two hex characters make one byte, so 10 characters give 5 bytes. The extra byte reserved
    // below is spare room, and HexToBin lowers blobLength to the count it wrote.
    unsigned long blobLength = hex.GetLength() / 2;
    if (eErr == ERR_SUCCESS) {
      blob.resize(blobLength + 1);
      if (ZUBLIB_HexToBin(hex.GetString(), hex.GetLength(), blob.data(), &blobLength) != ERR_SUCCESS ||
          blobLength == 0)
        eErr = ERR_INVALID_CREDENTIALS;
    }
    uint32_t size = 0;
    // Unprotecting with no output buffer only asks for the size; a size of 0 counts as a failure.
    if (eErr == ERR_SUCCESS &&
        ((wyx = WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.data(), blobLength, nullptr, &size)) != 0 || !size))
      eErr = ERR_INVALID_CREDENTIALS;
    if (eErr == ERR_SUCCESS) {
      m_pBuffer = static_cast<unsigned char*>(std::malloc(size));
      if (!m_pBuffer) throw std::bad_alloc();
      // The length is set before the second call, so Clear wipes all allocated bytes even when
      // that call fails.
      m_ulLength = size;
      wyx = WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.data(), blobLength, m_pBuffer, &size);
      if (wyx != 0) eErr = ERR_INVALID_CREDENTIALS;
      else m_ulLength = size;
    }
    // The user name and the password, each ended by a zero byte: nothing is
    // ever read beyond the data.
    if (eErr == ERR_SUCCESS) {
      const void* first = std::memchr(m_pBuffer, 0, m_ulLength);
      size_t userLength = first ? static_cast<const unsigned char*>(first) - m_pBuffer : m_ulLength;
      // For "ab\0pw\0" (length 6), the first zero is at 2, the last byte is zero and 3 < 6, so the
      // password starts at offset 3. "ab\0" fails, because 3 >= 3 leaves no room for a password.
      if (m_ulLength < 2 || m_pBuffer[m_ulLength - 1] != 0 || userLength + 1 >= m_ulLength) {
        eErr = ERR_INVALID_CREDENTIALS;
      } else {
        m_pszUserName = reinterpret_cast<const char*>(m_pBuffer);
        m_pszPassword = m_pszUserName + userLength + 1;
      }
    }
  } catch (std::exception& e) {
    eErr = ZUBENG_TranslateStdException(e, "Credentials(597.r862):");
    ZUB_CHECK("Credentials(597.r862):", false);
  }
  // The protected blob is wiped on success and on failure alike.
  if (!blob.empty()) explicit_bzero(blob.data(), blob.size());
  if (eErr != ERR_SUCCESS) {
    // A failure leaves both pointers null.
    Clear();
    ZUBLIB_Log(LOG_ERR, "Credentials(604.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
               static_cast<int>(eErr), static_cast<int>(wyx));
  }
  return eErr;
}
