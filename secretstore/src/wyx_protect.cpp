// Protect: the data encrypted under a fresh data key, the data key wrapped
// under the mode's wrapping key, all in one self-describing blob.
#include <string.h>

#include <cstring>

#include "wyx_internal.h"

using namespace wyx;

namespace {

constexpr uint32_t kHeader = sizeof(WyxBlobHeader);

// The tail of the data and the padding bytes (PKCS#7 with 16-byte blocks)
// after the whole blocks, in an AES-128 CBC encryption already begun; C in
// *cipherLength.
int32_t EncryptPadded(const CPtkContext& c, const uint8_t* data, uint32_t dataLength,
                      uint8_t* cipherText, uint32_t capacity, uint32_t* cipherLength) {
  uint8_t block[16];
  uint32_t rest = dataLength % 16;
  uint32_t whole = dataLength - rest;
  if (rest) std::memcpy(block, data + whole, rest);
  std::memset(block + rest, static_cast<int>(16 - rest), 16 - rest);
  int32_t rc = PTK_OK;
  uint32_t total = 0, part;
  if (whole) {
    part = capacity;
    rc = PTK_EncryptUpdate(c.get(), data, whole, cipherText, &part);
    if (rc == PTK_OK) total += part;
  }
  if (rc == PTK_OK) {
    part = capacity - total;
    rc = PTK_EncryptUpdate(c.get(), block, sizeof block, cipherText + total, &part);
    if (rc == PTK_OK) total += part;
  }
  if (rc == PTK_OK) {
    part = capacity - total;
    rc = PTK_EncryptFinal(c.get(), cipherText + total, &part);
    if (rc == PTK_OK) total += part;
  }
  explicit_bzero(block, sizeof block);
  *cipherLength = total;
  return rc;
}

// AES-128 CBC of the data with the store's own padding block, or triple-DES
// CBC, which the library pads. Writes the IV and the ciphertext after the
// wrapped key; C in *cipherLength.
int32_t Encrypt(bool aes, PTK_HANDLE dataKey, const uint8_t* data, uint32_t dataLength,
                uint8_t* iv, uint8_t* cipherText, uint32_t capacity, uint32_t* cipherLength) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  uint8_t freshIv[16];
  const uint32_t ivLength = aes ? 16 : 8;
  int32_t rc = PTK_GetRandom(c.get(), freshIv, ivLength);
  if (rc != PTK_OK) return rc;
  CAlgorithm algorithm(aes ? kAes128Cbc : kDes3CbcPad, freshIv, ivLength);
  rc = PTK_DataEncryptInit(c.get(), algorithm.get(), dataKey);
  if (rc != PTK_OK) return rc;
  uint32_t length = capacity;
  rc = aes ? EncryptPadded(c, data, dataLength, cipherText, capacity, &length)
           : PTK_Encrypt(c.get(), data, dataLength, cipherText, &length);
  if (rc != PTK_OK) return rc;
  std::memcpy(iv, freshIv, ivLength);
  *cipherLength = length;
  return WYX_OK;
}

}  // namespace

extern "C" int32_t WyxProtect(const void* name, uint32_t nameLength, int32_t mode,
                              const void* data, int32_t dataLength, void* out, int32_t* size) {
  if (!size || (nameLength && !name) || dataLength < 0 || (dataLength && !data))
    return WYX_ERR_ARGUMENT;
  // Room for the header, the largest wrapped key, an IV and one padded
  // block beyond the data's whole blocks; the name rounded up to even.
  uint64_t required = static_cast<uint64_t>(nameLength) + (nameLength & 1) +
                      16ull * (static_cast<uint32_t>(dataLength) / 16) + 320;
  if (required > 0x7FFFFFFF) return WYX_ERR_ARGUMENT;
  if (!out) {
    *size = static_cast<int32_t>(required);
    return WYX_OK;
  }
  if (*size < static_cast<int64_t>(required)) return WYX_ERR_CAPACITY;
  int32_t rc = EnsureInit();
  if (rc != WYX_OK) return rc;

  auto* blob = static_cast<uint8_t*>(out);
  uint32_t capacity = static_cast<uint32_t>(*size);
  const uint32_t n = nameLength;
  if (n) std::memcpy(blob + kHeader, name, n);

  PTK_HANDLE wrappingKey = 0;
  uint32_t keySource;
  if (mode == WYX_MODE_STORAGE_KEY) {
    keySource = WYX_KEY_SOURCE_STORAGE;
    rc = FindStorageKey(&wrappingKey);
  } else if (mode == WYX_MODE_PARTITION || mode == WYX_MODE_PARTITION_DES) {
    keySource = WYX_KEY_SOURCE_PARTITION;
    rc = GetPartitionKey(&wrappingKey);
  } else {
    return WYX_ERR_MODE;
  }
  if (rc != WYX_OK) return rc;

  const bool aes = AesAvailable() && (mode & 1) == 0;
  PTK_HANDLE dataKey = 0;
  rc = GenerateDataKey(aes, &dataKey);
  if (rc != WYX_OK) return rc;

  uint32_t w = 0, c = 0;
  const uint32_t v = aes ? 16 : 8;
  rc = WrapKey(wrappingKey, dataKey, blob + kHeader + n, &w);
  if (rc == WYX_OK) {
    uint8_t* iv = blob + kHeader + n + w;
    uint32_t room = capacity - n - w - kHeader - v;
    const auto* bytes = static_cast<const uint8_t*>(data);
    rc = Encrypt(aes, dataKey, bytes, static_cast<uint32_t>(dataLength), iv, iv + v, room, &c);
  }
  DestroyKey(dataKey);
  if (rc != WYX_OK) return rc;

  WyxBlobHeader header;
  header.magic = WYX_MAGIC;
  header.version = WYX_VERSION;
  header.nameLength = n;
  header.wrappedKeyLength = w;
  header.cipherTextLength = c;
  header.ivLength = v;
  header.keySource = keySource;
  header.cipher = aes ? WYX_CIPHER_AES : WYX_CIPHER_DES3;
  std::memcpy(blob, &header, sizeof header);
  *size = static_cast<int32_t>(kHeader + n + w + v + c);
  return WYX_OK;
}
