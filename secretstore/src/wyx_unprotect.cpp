// Unprotect: every read is bounded by the blob's length, and a header whose
// lengths do not fit the blob or its cipher is refused before any of them is
// used.
#include <string.h>

#include <cstring>

#include "wyx_internal.h"

using namespace wyx;

namespace {

constexpr uint32_t kHeader = sizeof(WyxBlobHeader);

// Reads four bytes with memcpy, so p needs no alignment, and swaps them when the blob uses the
// other byte order.
uint32_t Word(const uint8_t* p, bool bigEndian) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return bigEndian ? __builtin_bswap32(w) : w;
}

// Reads and checks the header. WYX_OK, -9, -3 or -10.
int32_t ReadHeader(const uint8_t* blob, uint32_t blobLength, WyxBlobHeader* h) {
  // The magic alone needs four bytes before anything else is read.
  if (blobLength < sizeof(uint32_t)) return WYX_ERR_BLOB_LENGTH;
  h->magic = Word(blob, false);
  bool bigEndian;
  // The magic decides the byte order of every later header word. The reversed magic means the blob
  // was written with the opposite byte order.
  if (h->magic == WYX_MAGIC) {
    bigEndian = false;
  } else if (h->magic == WYX_MAGIC_REVERSED) {
    bigEndian = true;
  } else {
    return WYX_ERR_FORMAT;
  }
  if (blobLength < kHeader) return WYX_ERR_BLOB_LENGTH;
  uint32_t* words = &h->version;
  // Fills the seven uint32 fields that follow magic in the header, in their declared order
  // starting at version, from bytes 4 to 31 of the blob.
  for (int i = 0; i < 7; ++i) words[i] = Word(blob + 4 + 4 * i, bigEndian);
  if (h->version != WYX_VERSION) return WYX_ERR_VERSION;
  // Summed in 64 bits so the four 32-bit lengths cannot wrap. For example, a wrapped-key length of
  // 0xFFFFFFF0 plus a small cipher length cannot come out below blobLength.
  uint64_t total = static_cast<uint64_t>(kHeader) + h->nameLength + h->wrappedKeyLength +
                   h->ivLength + h->cipherTextLength;
  // Once this passes, the name, wrapped key, IV and ciphertext all lie inside the blob.
  if (h->wrappedKeyLength > WYX_MAX_WRAPPED_KEY || total > blobLength)
    return WYX_ERR_BLOB_LENGTH;
  return WYX_OK;
}

// Uses its own context for one decryption. *length is the output capacity on entry and the
// plaintext length on return.
int32_t Decrypt(const uint8_t* identifier, PTK_HANDLE dataKey, const uint8_t* iv,
                uint32_t ivLength, const uint8_t* cipherText, uint32_t cipherLength, uint8_t* out,
                uint32_t* length) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  CAlgorithm algorithm(identifier, iv, ivLength);
  int32_t rc = PTK_DataDecryptInit(c.get(), algorithm.get(), dataKey);
  if (rc != PTK_OK) return rc;
  return PTK_Decrypt(c.get(), cipherText, cipherLength, out, length);
}

// Removes the store's PKCS#7 padding from L decrypted bytes.
int32_t RemovePadding(const uint8_t* plain, uint32_t length, uint32_t* result) {
  // The input must be a nonzero multiple of the 16-byte block, so a length of 20 or 0 is refused.
  if (length < 16 || length % 16) return WYX_ERR_AES_LENGTH;
  // The last byte gives the pad count. For example, 32 bytes ending in four 0x04 bytes yield 28.
  uint32_t pad = plain[length - 1];
  if (pad > 16) return WYX_ERR_BAG;
  for (uint32_t i = 0; i < pad; ++i)
    if (plain[length - 1 - i] != pad) return WYX_ERR_BAG;
  *result = length - pad;
  return WYX_OK;
}

int32_t Open(const uint8_t* name, uint32_t nameLength, const uint8_t* blob, uint32_t blobLength,
             uint8_t* out, uint32_t* size) {
  if (!blob) return WYX_ERR_ARGUMENT;
  WyxBlobHeader h;
  int32_t rc = ReadHeader(blob, blobLength, &h);
  if (rc != WYX_OK) return rc;
  // A null out is a size query. It reports the ciphertext length, which is never smaller than the
  // plaintext once padding is removed.
  if (!out) {
    *size = h.cipherTextLength;
    return WYX_OK;
  }
  const uint32_t capacity = *size;
  // The capacity is checked before the name, so a small buffer fails with WYX_ERR_CAPACITY even
  // when the name is wrong.
  if (capacity < h.cipherTextLength) return WYX_ERR_CAPACITY;
  // The name must match in length and in every byte. An empty name matches only a blob stored with
  // an empty name.
  if (h.nameLength != nameLength ||
      (nameLength && (!name || std::memcmp(blob + kHeader, name, nameLength) != 0)))
    return WYX_ERR_NAME;

  PTK_HANDLE wrappingKey = 0;
  if (h.keySource == WYX_KEY_SOURCE_STORAGE) {
    rc = FindStorageKey(&wrappingKey);
  } else if (h.keySource == WYX_KEY_SOURCE_PARTITION) {
    rc = GetPartitionKey(&wrappingKey);
  } else {
    return WYX_ERR_MODE;
  }
  if (rc != WYX_OK) return rc;
  if (h.cipher != WYX_CIPHER_AES && h.cipher != WYX_CIPHER_DES3) return WYX_ERR_FORMAT;
  // The IV length must fit the cipher: 16 for AES, 8 for triple-DES.
  if (h.ivLength != (h.cipher == WYX_CIPHER_AES ? 16u : 8u)) return WYX_ERR_BLOB_LENGTH;

  const uint8_t* wrapped = blob + kHeader + h.nameLength;
  const uint8_t* iv = wrapped + h.wrappedKeyLength;
  const uint8_t* cipherText = iv + h.ivLength;
  PTK_HANDLE dataKey = 0;
  {
    CPtkContext c;
    if (c.rc() != PTK_OK) return c.rc();
    rc = PTK_UnwrapKey(c.get(), wrappingKey, wrapped, h.wrappedKeyLength, &dataKey);
    if (rc != PTK_OK) return rc;
  }
  uint32_t length = capacity;
  if (h.cipher == WYX_CIPHER_DES3) {
    rc = Decrypt(kDes3CbcPad, dataKey, iv, 8, cipherText, h.cipherTextLength, out, &length);
  } else {
    rc = Decrypt(kAes128Cbc, dataKey, iv, 16, cipherText, h.cipherTextLength, out, &length);
    if (rc == WYX_OK) rc = RemovePadding(out, length, &length);
  }
  // The unwrapped data key is destroyed on both the success and the failure path.
  DestroyKey(dataKey);
  if (rc != WYX_OK) {
    // Leave no part of a plaintext behind after a failure.
    explicit_bzero(out, h.cipherTextLength);
    return rc;
  }
  *size = length;
  return WYX_OK;
}

}  // namespace

extern "C" int32_t WyxUnprotect(const void* name, uint32_t nameLength, const void* blob,
                                uint32_t blobLength, void* out, uint32_t* size) {
  // A null size is refused before the store is initialised.
  if (!size) return WYX_ERR_ARGUMENT;
  int32_t rc = EnsureInit();
  if (rc == WYX_OK)
    rc = Open(static_cast<const uint8_t*>(name), nameLength, static_cast<const uint8_t*>(blob),
              blobLength, static_cast<uint8_t*>(out), size);
  // Any failure reports a size of zero.
  if (rc != WYX_OK) *size = 0;
  return rc;
}
