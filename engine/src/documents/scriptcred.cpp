// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// Script secrets protected into hexadecimal text and read back.
#include "documents/scriptcred.h"

#include <string.h>

#include <vector>

#include "secretstore/wyx.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubwiped.h"
#include "zubeng/directory.h"

namespace ZubEng {
namespace {

// Mode 4 wraps with the partition key shared by the cluster's nodes.
const int32_t kProtectMode = 4;

}  // namespace

// Asks the store only for the blob's size (null output buffer) and doubles it, since each blob
// byte becomes two hex digits; for example, a 40-byte blob gives 80. A length above 0x7FFFFFF0, a
// store failure or a size of zero or less all give 0.
size_t ProtectedScriptSecretLength(size_t clearLength) {
  int32_t size = 0;
  if (clearLength > 0x7FFFFFF0 ||
      WyxProtect(kWyxBagName, kWyxBagNameLength, kProtectMode, "", static_cast<int32_t>(clearLength), nullptr,
                 &size) != 0 ||
      size <= 0)
    return 0;
  return 2 * static_cast<size_t>(size);
}

// The first store call, with a null buffer, only fills in the size. The second writes the blob
// into a buffer of that size that wipes itself. The hex text is built in a local string and
// swapped into *hex only when every step succeeds, so *hex is left as it was on any failure.
uint32_t ProtectScriptSecret(const std::string& clear, std::string* hex) {
  int32_t size = 0;
  int32_t rc = WyxProtect(kWyxBagName, kWyxBagNameLength, kProtectMode, clear.data(),
                          static_cast<int32_t>(clear.size()), nullptr, &size);
  if (rc == 0) {
    zub::CWipedBytes blob(static_cast<size_t>(size));
    rc = WyxProtect(kWyxBagName, kWyxBagNameLength, kProtectMode, clear.data(),
                    static_cast<int32_t>(clear.size()), blob.bytes.data(), &size);
    if (rc == 0) {
      std::string text(2 * static_cast<size_t>(size), '\0');
      unsigned long length = text.size();
      if (ZUBLIB_BinToHex(blob.bytes.data(), static_cast<unsigned long>(size), &text[0], &length) == 0) {
        hex->swap(text);
        return ERR_SUCCESS;
      }
    }
  }
  ZUBLIB_Log(LOG_ERR, "XmlTools(1690.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
             ERR_UNKNOWN, rc);
  return ERR_UNKNOWN;
}

uint32_t UnprotectScriptSecret(const std::string& hex, std::string* clear) {
  int32_t rc = -1;
  // Two hex digits make one byte, so half the text's length is room enough. HexToBin then sets
  // blobLength to the number of bytes it decoded.
  zub::CWipedBytes blob(hex.size() / 2);
  unsigned long blobLength = blob.bytes.size();
  if (!hex.empty() && ZUBLIB_HexToBin(hex.data(), hex.size(), blob.bytes.data(), &blobLength) == 0) {
    uint32_t size = 0;
    rc = WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.bytes.data(), static_cast<uint32_t>(blobLength),
                      nullptr, &size);
    if (rc == 0) {
      // A plain text of length zero still gets a one-byte buffer. size is then reset to the
      // buffer's real length before the second call.
      zub::CWipedBytes plain(size ? size : 1);
      size = static_cast<uint32_t>(plain.bytes.size());
      rc = WyxUnprotect(kWyxBagName, kWyxBagNameLength, blob.bytes.data(), static_cast<uint32_t>(blobLength),
                        plain.bytes.data(), &size);
      // A decoded text that holds a NUL byte is refused like a bad blob and gives
      // ERR_INVALID_CREDENTIALS.
      if (rc == 0 && memchr(plain.bytes.data(), '\0', size) == nullptr) {
        clear->assign(reinterpret_cast<const char*>(plain.bytes.data()), size);
        return ERR_SUCCESS;
      }
    }
  }
  ZUBLIB_Log(LOG_ERR, "XmlTools(1770.r862): ZUB has experienced problems with WYX.  ZUB: %d, WYX %d",
             ERR_INVALID_CREDENTIALS, rc);
  return ERR_INVALID_CREDENTIALS;
}

}  // namespace ZubEng
