// The credentials with which a monitor logs in to its object manager.
#include "credentials.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dsml/dsmlconnection.h"
#include "secretstore/wyx.h"
#include "zub/zublog.h"
#include "zub/zubrecords.h"

namespace {

// InitCredentialSupport sets this flag and TermCredentialSupport clears it.
bool g_bCredentialSupport = false;

// A heap buffer that is wiped before it is freed, on every path.
struct XSecretBuffer {
  unsigned char* data = nullptr;
  size_t size = 0;
  ~XSecretBuffer() {
    // The secret is wiped before the memory is released, so the freed heap keeps no copy of it.
    if (data) explicit_bzero(data, size);
    std::free(data);
  }
  bool Allocate(size_t bytes) {
    // Asking for at least one byte means a zero-size request still yields a non-null pointer, so
    // success keeps meaning data != nullptr, while size stays 0.
    data = static_cast<unsigned char*>(std::malloc(bytes ? bytes : 1));
    size = data ? bytes : 0;
    return data != nullptr;
  }
};

// Returns -1 for any character that is not a hex digit, and HexToBinary then rejects the whole
// text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool WsClientAuthCBIFC::SetCredentials(const char* user, size_t userLength, const char* password,
                                       size_t passwordLength) {
  // ReadClusterCredentials treats a false result here as running out of memory.
  return m_xLogin.Set(user, userLength, password, passwordLength);
}

// Handed out once: a second query finds empty strings.
bool WsClientAuthCBIFC::getCredentials(const CimXml::String&, CimXml::String& name, CimXml::String& password,
                                       const CimXml::String&) {
  return m_xLogin.HandOut(name, password);
}

bool InitCredentialSupport() {
  g_bCredentialSupport = true;
  return true;
}

bool TermCredentialSupport() {
  g_bCredentialSupport = false;
  return true;
}

bool HexToBinary(const char* text, size_t length, unsigned char* out, size_t* capacity) {
  // The text must have an even length and fit in the buffer. For example, "0aFF" of length 4 needs
  // a capacity of 2 and yields 0x0A, 0xFF. On failure *capacity is unchanged, but out may already
  // hold some bytes.
  if (*capacity < length / 2 || length % 2 != 0) return false;
  for (size_t i = 0; i < length; i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<unsigned char>(high << 4 | low);
  }
  *capacity = length / 2;
  return true;
}

bool FindPeerAuthBlob(const char* clusterName, const CDsmlEntry& entry, CimXml::String& work,
                      CimXml::String& blob) {
  // The cluster name is matched without regard to case, by lowercasing both the pattern and a copy
  // of each value; work is only scratch space shared with the caller.
  std::string pattern = std::string("<cluster>") + clusterName + "</cluster>";
  std::transform(pattern.begin(), pattern.end(), pattern.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const CDsmlString& value : entry.GetAttribute(CDsmlString(g_ppszZubAttrs[10])).GetStringValueArray()) {
    work.assign(value.GetString(), value.GetLength());
    std::transform(work.begin(), work.end(), work.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (work.find(pattern) == CimXml::String::npos) continue;
    // The first value that names the cluster decides.
    work.assign(value.GetString(), value.GetLength());
    const size_t open = work.find("<blob>");
    if (open == CimXml::String::npos) return false;
    // 6 is the length of "<blob>"; when the closing tag follows at once, the blob is empty.
    const size_t start = open + 6;
    const size_t close = work.find("</blob>", start);
    if (close == CimXml::String::npos) return false;
    blob = work.substr(start, close - start);
    return true;
  }
  return false;
}

bool ReadClusterCredentials(WsClientAuthCBIFC& callback, const char* clusterDN, const char* clusterName) {
  CDsmlEntry entry;
  {
    // By the dotted name as the cluster services give it: the gateway
    // takes that form as well.
    CPipeDsmlConnection directory;
    if (!directory.Read(CDsmlString(clusterDN), &entry) || entry.Size() == 0) {
      ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(191.r862): Problem reading cluster object.");
      return false;
    }
  }
  CimXml::String work, hex;
  if (!FindPeerAuthBlob(clusterName, entry, work, hex)) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(198.r862): Credentials for cluster not found.");
    return false;
  }
  XSecretBuffer blob;
  // For an odd hex length, the division rounds down, and HexToBinary then refuses the text.
  if (!blob.Allocate(hex.size() / 2)) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(210.r862): Out of memory.");
    return false;
  }
  size_t blobLength = blob.size;
  if (!HexToBinary(hex.data(), hex.size(), blob.data, &blobLength)) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(217.r862): Problem with credentials.");
    return false;
  }
  uint32_t size = 0;
  // The first call passes no output buffer, to learn the plain size; the second call fills a
  // buffer of that size.
  int32_t rc =
      WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.data, static_cast<uint32_t>(blobLength), nullptr, &size);
  if (rc != 0) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(223.r862): Problem with credentials: %d", rc);
    return false;
  }
  XSecretBuffer plain;
  if (!plain.Allocate(size)) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(233.r862): Out of memory.");
    return false;
  }
  rc = WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.data, static_cast<uint32_t>(blobLength), plain.data, &size);
  if (rc != 0) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(239.r862): Problem with credentials: %d", rc);
    return false;
  }
  // User name, zero byte, password, zero byte. Without both terminators
  // there is no password, and nothing is ever read beyond the data.
  const char* text = reinterpret_cast<const char*>(plain.data);
  // For the 7 bytes "ann\0pw\0", the first zero byte is at 3, so userLength is 3; 4 < 7 and the
  // last byte is 0, so the password is "pw". For "ann\0" alone, 4 < 4 fails and the password is
  // empty.
  const void* first = std::memchr(text, 0, size);
  const size_t userLength = first ? static_cast<size_t>(static_cast<const char*>(first) - text) : size;
  const bool havePassword = first && userLength + 1 < size && text[size - 1] == 0;
  const char* password = havePassword ? text + userLength + 1 : "";
  const size_t passwordLength = havePassword ? std::strlen(password) : 0;
  // Both buffers are wiped by their destructors on this path and on every earlier return.
  if (!callback.SetCredentials(text, userLength, password, passwordLength)) {
    ZUBLIB_Log(LOG_ERR, "WsClientAuthCBIFC(233.r862): Out of memory.");
    return false;
  }
  return true;
}
