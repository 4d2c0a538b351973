// Minimal credential reader: the peer's value found in a read cluster entry,
// its blob turned back into user name and password.
#include "pending_credentials.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "secretstore/wyx.h"
#include "xml_common.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"

namespace {

// Both unprotect calls pass this same name and length, and the length counts the terminator.
const char kBagName[] = "QorUPProtect";  // passed with its terminator: 13 bytes

// The hexadecimal blob text of the peer's stored value, or false.
bool FindBlob(const char* cluster, const CDsmlEntry& entry, std::string* blob) {
  // The stored name must have exactly this length before the letters are compared without regard
  // to case, so "Node" matches "node" but "node2" does not.
  const size_t length = std::strlen(cluster);
  for (const CDsmlString& value :
       entry.GetAttribute(CDsmlString(g_ppszZubAttrs[10])).GetStringValueArray()) {
    // Each value of the attribute is parsed on its own; a value that does not parse, has no
    // cluster element or names another peer is skipped.
    auto credentials = ZubEng::FindElementDocument(value.GetString(), value.GetLength(), "credentials");
    const ZubEng::XXmlNode* name = credentials ? credentials->Inside("cluster") : nullptr;
    if (!name || name->text.size() != length || strncasecmp(name->text.c_str(), cluster, length))
      continue;
    const ZubEng::XXmlNode* hex = credentials->Inside("blob");
    // The first value naming the peer decides: without a blob element the search ends with false
    // and later values are not tried.
    if (!hex) return false;
    *blob = hex->text;
    return true;
  }
  return false;
}

void Wipe(void* data, size_t length) {
  // The writes go through a volatile pointer so that zeroing the decoded credentials is not
  // dropped as a dead store before the free.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (length--) *p++ = 0;
}

}  // namespace

CCredentialReader::~CCredentialReader() { Clear(); }

// Runs at the start of every read, after a failed read and in the destructor; once the pointers
// are null, UserName and Password give "".
void CCredentialReader::Clear() {
  if (m_pBuffer) {
    Wipe(m_pBuffer, m_ulLength);
    std::free(m_pBuffer);
  }
  m_pBuffer = nullptr;
  m_ulLength = 0;
  m_pszUserName = nullptr;
  m_pszPassword = nullptr;
}

uint32_t CCredentialReader::ReadCredentials(const char* cluster, const CDsmlEntry& clusterEntry) {
  Clear();
  if (!cluster) return ERR_INVALID_CREDENTIALS;
  uint32_t eErr = ERR_INVALID_CREDENTIALS;
  int32_t wyx = -1;
  try {
    std::string hex;
    std::vector<unsigned char> blob;
    unsigned long blobLength = 0;
    if (FindBlob(cluster, clusterEntry, &hex)) {
      // Two hex digits make one byte, and one more byte is spare: 10 hex characters get room for 6
      // bytes. A failed conversion zeroes blobLength, so unprotect is never tried.
      blob.resize(hex.size() / 2 + 1);
      blobLength = blob.size();
      if (ZUBLIB_HexToBin(hex.data(), hex.size(), blob.data(), &blobLength) != ERR_SUCCESS)
        blobLength = 0;
    }
    uint32_t size = 0;
    // The first call has no output buffer and is used only for the size to allocate; the second
    // call fills a buffer of that size.
    if (blobLength &&
        (wyx = WyxUnprotect(kBagName, sizeof kBagName, blob.data(), blobLength, nullptr, &size)) == 0 &&
        size) {
      m_pBuffer = static_cast<unsigned char*>(std::malloc(size));
      if (!m_pBuffer) throw std::bad_alloc();
      m_ulLength = size;
      wyx = WyxUnprotect(kBagName, sizeof kBagName, blob.data(), blobLength, m_pBuffer, &size);
      m_ulLength = size;
      // User name, a zero byte, password, a zero byte.
      if (wyx == 0 && size && m_pBuffer[size - 1] == 0) {
        m_pszUserName = reinterpret_cast<const char*>(m_pBuffer);
        // strlen stops at the first zero byte, and there is one, because the last byte was checked
        // to be zero.
        const size_t userLength = std::strlen(m_pszUserName);
        // A user name without a password part: the password is empty.
        m_pszPassword = userLength + 1 < size ? m_pszUserName + userLength + 1 : m_pszUserName + userLength;
        eErr = ERR_SUCCESS;
      }
    }
  } catch (std::exception&) {
    // Covers bad_alloc from the string copy, the vector resize and the failed malloc above.
    eErr = ERR_NO_MEMORY;
  }
  // Any failure (no value, bad hex, an unprotect error, a buffer not ending in zero, no memory)
  // wipes and frees what was decoded and logs both codes; wyx stays -1 when unprotect never ran.
  if (eErr != ERR_SUCCESS) {
    Clear();
    ZUBLIB_Log(LOG_ERR, "Credentials(604.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
               static_cast<int>(eErr), static_cast<int>(wyx));
  }
  return eErr;
}
