// Key wrapping. The wrapped form carries everything its unwrap needs:
//
//   offset size field
//   0      1    format, 1
//   1      1    wrapping mechanism: the wrapping key's type (12 AES, 2 triple-DES)
//   2      1    type of the wrapped key
//   3      1    IV length V
//   4      2    bits of the wrapped key (little-endian)
//   6      2    sealed length S (little-endian)
//   8      4    usage bits of the wrapped key (little-endian)
//   12     1    class of the wrapped key
//   13     3    0
//   16     V    IV
//   16+V   S    sealed key
//
// Under an AES key the sealed key is AES-GCM of the key bytes with the first
// 16 bytes as additional data, followed by the 16-byte tag. Under a
// triple-DES key it is triple-DES CBC (padded) of the key bytes followed by
// the first 8 bytes of SHA-256 over the header and the key bytes. Either way
// a changed byte or a different wrapping key makes the unwrap fail.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#include "ptk_internal.h"

using namespace ptk;

namespace {
// All sizes are in bytes: the header, the GCM tag, the truncated SHA-256 check value, and the
// largest wrappable key (AES-256, 32). kMaxKey bounds the stack buffers below.
constexpr uint32_t kHeader = 16;
constexpr uint32_t kTag = 16;
constexpr uint32_t kCheck = 8;
constexpr uint32_t kMaxKey = 32;

// Holds one pooled cipher context for a wrap or unwrap and returns it, reset, on every exit from
// the lambda, early returns included.
struct CCipherContext {
  explicit CCipherContext(CLibrary& lib) : lib_(lib), c(lib.TakeCipherContext()) {}
  ~CCipherContext() { lib_.ReturnCipherContext(c); }
  CLibrary& lib_;
  EVP_CIPHER_CTX* c;
};

// Fills the 16-byte header; bits and sealed keep only their low 16 bits, little-endian like usage,
// so 256 bits is stored as bytes 0x00 0x01 and 48 sealed bytes as 0x30 0x00.
void PutHeader(uint8_t* h, uint32_t mechanism, const CKey& key, uint32_t ivLength,
               uint32_t sealed) {
  std::memset(h, 0, kHeader);
  h[0] = 1;
  h[1] = static_cast<uint8_t>(mechanism);
  h[2] = static_cast<uint8_t>(key.type);
  h[3] = static_cast<uint8_t>(ivLength);
  h[4] = static_cast<uint8_t>(key.bits);
  h[5] = static_cast<uint8_t>(key.bits >> 8);
  h[6] = static_cast<uint8_t>(sealed);
  h[7] = static_cast<uint8_t>(sealed >> 8);
  for (int i = 0; i < 4; ++i) h[8 + i] = static_cast<uint8_t>(key.usage >> (8 * i));
  h[12] = static_cast<uint8_t>(key.cls);
}

// Returns the byte length of a supported key, or 0 for any other type and size; AES 192 gives 24
// and AES 100 gives 0. Both wrap and unwrap refuse a 0.
uint32_t KeyBytes(uint32_t type, uint32_t bits) {
  if (type == PTK_KEYTYPE_AES && (bits == 128 || bits == 192 || bits == 256)) return bits / 8;
  if (type == PTK_KEYTYPE_DES3 && bits == 168) return 24;
  return 0;
}

uint32_t Des3Sealed(uint32_t keyBytes) {
  // The plaintext is the key plus the 8-byte check, always a multiple of 8, so padding adds one
  // whole block: 24 key bytes give (32/8+1)*8 = 40, 16 give 32 and 32 give 48.
  return ((keyBytes + kCheck) / 8 + 1) * 8;
}

// Binds the header, with its type, bits, usage, class and lengths, to the key bytes, so changing
// any header field changes the check value.
void Checksum(const uint8_t* header, const uint8_t* key, uint32_t keyBytes, uint8_t* out) {
  uint8_t input[kHeader + kMaxKey];
  uint8_t digest[SHA256_DIGEST_LENGTH];
  std::memcpy(input, header, kHeader);
  std::memcpy(input + kHeader, key, keyBytes);
  SHA256(input, kHeader + keyBytes, digest);
  std::memcpy(out, digest, kCheck);
  OPENSSL_cleanse(input, sizeof input);
  OPENSSL_cleanse(digest, sizeof digest);
}

// Sets the cipher, then the IV length, and only then the key and IV, since GCM must know the IV
// length before the IV is loaded. The header then goes in as additional data with no output, so
// the tag covers it.
bool Gcm(EVP_CIPHER_CTX* c, const EVP_CIPHER* cipher, int enc, const CKey& kek,
         const uint8_t* iv, uint32_t ivLength, const uint8_t* aad) {
  int n = 0;
  return EVP_CipherInit_ex(c, cipher, nullptr, nullptr, nullptr, enc) == 1 &&
         EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(ivLength), nullptr) ==
             1 &&
         EVP_CipherInit_ex(c, nullptr, nullptr, kek.bytes, iv, enc) == 1 &&
         EVP_CipherUpdate(c, nullptr, &n, aad, kHeader) == 1;
}
}  // namespace

extern "C" int32_t PTKX_WrapKey(PTK_MODULE module, PTK_HANDLE context,
                                const PTK_ALGORITHM* algorithm, uint32_t reserved,
                                const void* reservedData, PTK_HANDLE wrappingKey, PTK_HANDLE key,
                                uint8_t* out, uint32_t* length) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    if (!algorithm || !length) return PTKE_ARGUMENT;
    CKey* kek = lib.Key(wrappingKey);
    CKey* k = lib.Key(key);
    if (!kek || !k) return PTKE_BAD_HANDLE;
    const uint8_t* iv;
    uint32_t ivLength;
    int32_t rc = FindIv(algorithm, &iv, &ivLength);
    if (rc != PTK_OK) return rc;
    EAlgorithm alg = Identify(algorithm->identifier);
    uint32_t mechanism;
    if (alg == EAlgorithm::WrapAes) {
      mechanism = PTK_KEYTYPE_AES;
      // The IV comes from the caller's parameters: AES wrapping needs exactly 16 bytes and
      // triple-DES 8, so a missing IV fails here.
      if (ivLength != 16) return PTKE_ARGUMENT;
    } else if (alg == EAlgorithm::Des3CbcPad) {
      if (!lib.ciphers.des3cbc) return PTKE_BAD_ALGORITHM;
      mechanism = PTK_KEYTYPE_DES3;
      if (ivLength != 8) return PTKE_ARGUMENT;
    } else {
      return PTKE_BAD_ALGORITHM;
    }
    // The wrapping key must match the mechanism and allow wrapping; the partition key, and any key
    // whose type and size KeyBytes rejects, cannot be wrapped.
    if (kek->type != mechanism || !(kek->usage & PTK_USAGE_WRAP)) return PTKE_BAD_KEY;
    if (k->cls == PTK_CLASS_PARTITION_KEY || !KeyBytes(k->type, k->bits)) return PTKE_BAD_KEY;

    uint32_t sealed = mechanism == PTK_KEYTYPE_AES ? k->length + kTag : Des3Sealed(k->length);
    // An AES-128 key under an AES key needs 16 + 16 + (16 + 16) = 64 bytes; a triple-DES key under
    // triple-DES needs 16 + 8 + 40 = 64.
    uint32_t needed = kHeader + ivLength + sealed;
    if (!out || *length < needed) {
      *length = needed;
      return PTKE_BUFFER_TOO_SMALL;
    }
    uint8_t* header = out;
    // The header is written before sealing because GCM authenticates it and the triple-DES check
    // value hashes it.
    PutHeader(header, mechanism, *k, ivLength, sealed);
    std::memcpy(out + kHeader, iv, ivLength);
    uint8_t* dst = out + kHeader + ivLength;
    CCipherContext cc(lib);
    int n1 = 0, n2 = 0;
    bool ok;
    if (mechanism == PTK_KEYTYPE_AES) {
      // GCM output is as long as its input, so the tag goes right after the k->length sealed
      // bytes.
      EVP_CIPHER* cipher = lib.ciphers.Gcm(kek->length);
      ok = cipher && Gcm(cc.c, cipher, 1, *kek, iv, ivLength, header) &&
           EVP_EncryptUpdate(cc.c, dst, &n1, k->bytes, static_cast<int>(k->length)) == 1 &&
           EVP_EncryptFinal_ex(cc.c, dst + n1, &n2) == 1 &&
           EVP_CIPHER_CTX_ctrl(cc.c, EVP_CTRL_GCM_GET_TAG, kTag, dst + k->length) == 1;
    } else {
      // The key bytes followed by the check value; the padded result must come to exactly the
      // sealed length already written into the header.
      uint8_t plain[kMaxKey + kCheck];
      std::memcpy(plain, k->bytes, k->length);
      Checksum(header, k->bytes, k->length, plain + k->length);
      ok = EVP_EncryptInit_ex(cc.c, lib.ciphers.des3cbc, nullptr, kek->bytes, iv) == 1 &&
           EVP_EncryptUpdate(cc.c, dst, &n1, plain, static_cast<int>(k->length + kCheck)) ==
               1 &&
           EVP_EncryptFinal_ex(cc.c, dst + n1, &n2) == 1 &&
           static_cast<uint32_t>(n1 + n2) == sealed;
      OPENSSL_cleanse(plain, sizeof plain);
    }
    if (!ok) {
      // On failure the partly written output is wiped.
      OPENSSL_cleanse(out, needed);
      return PTKE_CRYPTO;
    }
    *length = needed;
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_UnwrapKey(PTK_MODULE module, PTK_HANDLE context,
                                  PTK_HANDLE unwrappingKey, const uint8_t* wrapped,
                                  uint32_t length, PTK_HANDLE* key) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    if (!wrapped || !key) return PTKE_ARGUMENT;
    CKey* kek = lib.Key(unwrappingKey);
    if (!kek) return PTKE_BAD_HANDLE;
    if (!(kek->usage & PTK_USAGE_UNWRAP)) return PTKE_BAD_KEY;
    if (length < kHeader) return PTKE_WRAPPED_KEY;
    const uint8_t* h = wrapped;
    // A format byte other than 1 makes mechanism 0, which matches neither wrapping type.
    uint32_t mechanism = h[0] == 1 ? h[1] : 0;
    uint32_t type = h[2];
    uint32_t ivLength = h[3];
    uint32_t bits = h[4] | (h[5] << 8);
    uint32_t sealed = h[6] | (h[7] << 8);
    uint32_t usage = h[8] | (h[9] << 8) | (h[10] << 16) | (static_cast<uint32_t>(h[11]) << 24);
    uint32_t cls = h[12];
    uint32_t keyBytes = KeyBytes(type, bits);
    // The header must name the unwrapping key's type, a supported key size, zero reserved bytes
    // and a secret or storage class, so no partition-class key can come out. The total must equal
    // header, IV and sealed lengths exactly, so trailing bytes are refused.
    if (mechanism != kek->type || !keyBytes || h[13] || h[14] || h[15] ||
        (cls != PTK_CLASS_SECRET_KEY && cls != PTK_CLASS_STORAGE_KEY) ||
        static_cast<uint64_t>(kHeader) + ivLength + sealed != length)
      return PTKE_WRAPPED_KEY;
    const uint8_t* iv = wrapped + kHeader;
    const uint8_t* src = iv + ivLength;

    // Fields come from a header that the tag or check value covers; if a later step fails, the
    // unique_ptr is dropped and ~CKey wipes whatever was decrypted.
    auto k = std::make_unique<CKey>();
    k->cls = cls;
    k->sensitive = 1;
    k->type = type;
    k->bits = bits;
    k->usage = usage;
    k->length = keyBytes;
    CCipherContext cc(lib);
    int n1 = 0, n2 = 0;
    if (mechanism == PTK_KEYTYPE_AES) {
      EVP_CIPHER* cipher = lib.ciphers.Gcm(kek->length);
      if (ivLength != 16 || sealed != keyBytes + kTag || !cipher) return PTKE_WRAPPED_KEY;
      // The expected tag, stored after the ciphertext, is set before DecryptFinal, which then
      // fails if the header, IV, sealed bytes or unwrapping key differ.
      if (!Gcm(cc.c, cipher, 0, *kek, iv, ivLength, h) ||
          EVP_DecryptUpdate(cc.c, k->bytes, &n1, src, static_cast<int>(keyBytes)) != 1 ||
          EVP_CIPHER_CTX_ctrl(cc.c, EVP_CTRL_GCM_SET_TAG, kTag,
                              const_cast<uint8_t*>(src + keyBytes)) != 1 ||
          EVP_DecryptFinal_ex(cc.c, k->bytes + n1, &n2) != 1)
        return PTKE_WRAPPED_KEY;
    } else if (mechanism == PTK_KEYTYPE_DES3) {
      if (!lib.ciphers.des3cbc || ivLength != 8 || sealed != Des3Sealed(keyBytes))
        return PTKE_WRAPPED_KEY;
      // Twice the largest padded plaintext; at most 48 sealed bytes reach this buffer.
      uint8_t plain[2 * (kMaxKey + kCheck)];
      uint8_t check[kCheck];
      bool ok = EVP_DecryptInit_ex(cc.c, lib.ciphers.des3cbc, nullptr, kek->bytes, iv) == 1 &&
                EVP_DecryptUpdate(cc.c, plain, &n1, src, static_cast<int>(sealed)) == 1 &&
                EVP_DecryptFinal_ex(cc.c, plain + n1, &n2) == 1 &&
                static_cast<uint32_t>(n1 + n2) == keyBytes + kCheck;
      if (ok) {
        Checksum(h, plain, keyBytes, check);
        // The check value is recomputed over the received header and recovered key, then compared
        // in constant time.
        ok = CRYPTO_memcmp(check, plain + keyBytes, kCheck) == 0;
      }
      // Key bytes are copied only after the check passes; the scratch buffer is wiped either way.
      if (ok) std::memcpy(k->bytes, plain, keyBytes);
      OPENSSL_cleanse(plain, sizeof plain);
      if (!ok) return PTKE_WRAPPED_KEY;
    } else {
      return PTKE_WRAPPED_KEY;
    }
    *key = lib.AddKey(std::move(k));
    return PTK_OK;
  });
}
