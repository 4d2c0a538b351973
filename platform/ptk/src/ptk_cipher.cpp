// Data encryption and decryption: AES-128 CBC without padding (the caller
// pads) and triple-DES CBC with padding. Output sizes are checked before any
// byte is written; a call refused for a short buffer reports the size it
// needs and leaves the operation as it was.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "ptk_internal.h"

using namespace ptk;

namespace {

// Refusals before EndOperation leave any running operation on the context as it was. Once the
// checks pass, the old operation is ended and a fresh cipher context is set up. If OpenSSL rejects
// that setup, the context is ended again and op is never set to the new operation.
int32_t Init(CLibrary& lib, PTK_HANDLE context, const PTK_ALGORITHM* algorithm, PTK_HANDLE key,
             EOperation op) {
  CContext* c = lib.Context(context);
  CKey* k = lib.Key(key);
  if (!c || !k) return PTKE_BAD_HANDLE;
  if (!algorithm) return PTKE_ARGUMENT;
  const uint8_t* iv;
  uint32_t ivLength;
  int32_t rc = FindIv(algorithm, &iv, &ivLength);
  if (rc != PTK_OK) return rc;
  const EVP_CIPHER* cipher;
  bool padded;
  uint32_t blockSize;
  switch (Identify(algorithm->identifier)) {
    case EAlgorithm::Aes128Cbc:
      // AES accepts only a 128-bit key of type PTK_KEYTYPE_AES. Its input is never padded, so
      // every length must be a multiple of 16.
      if (k->type != PTK_KEYTYPE_AES || k->bits != 128) return PTKE_BAD_KEY;
      cipher = lib.ciphers.aes128cbc;
      padded = false;
      blockSize = 16;
      break;
    case EAlgorithm::Des3CbcPad:
      // The triple-DES cipher in lib.ciphers can be null, which is reported as an unknown
      // algorithm before the key is examined.
      if (!lib.ciphers.des3cbc) return PTKE_BAD_ALGORITHM;
      if (k->type != PTK_KEYTYPE_DES3) return PTKE_BAD_KEY;
      cipher = lib.ciphers.des3cbc;
      padded = true;
      blockSize = 8;
      break;
    default: return PTKE_BAD_ALGORITHM;
  }
  uint32_t usage = op == EOperation::Encrypt ? PTK_USAGE_ENCRYPT : PTK_USAGE_DECRYPT;
  // The key's usage bits must include the direction asked for, so a key with only
  // PTK_USAGE_ENCRYPT is refused for decryption.
  if (!(k->usage & usage)) return PTKE_BAD_KEY;
  // The IV must be exactly one block: 16 bytes for AES, 8 for triple-DES.
  if (ivLength != blockSize) return PTKE_ARGUMENT;
  lib.EndOperation(*c);
  c->cipher = lib.TakeCipherContext();
  if (EVP_CipherInit_ex2(c->cipher, cipher, k->bytes, iv, op == EOperation::Encrypt ? 1 : 0,
                         nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(c->cipher, padded ? 1 : 0) != 1) {
    lib.EndOperation(*c);
    return PTKE_CRYPTO;
  }
  c->op = op;
  c->padded = padded;
  c->blockSize = blockSize;
  return PTK_OK;
}

// Common checks of the data calls; the context in *out.
int32_t Begin(CLibrary& lib, PTK_HANDLE context, EOperation op, const uint8_t* in,
              uint32_t inLength, uint32_t* outLength, CContext** out) {
  // The context must be running the operation that Init started, so EncryptUpdate on a decryption
  // context fails with PTKE_OPERATION. The length cap keeps inLength within int for the OpenSSL
  // calls.
  CContext* c = lib.Context(context);
  if (!c) return PTKE_BAD_HANDLE;
  if (c->op != op) return PTKE_OPERATION;
  if (!outLength || (inLength && !in) || inLength > 0x7FFFFFF0) return PTKE_ARGUMENT;
  *out = c;
  return PTK_OK;
}

// Counts the bytes that make whole blocks from the held-over input plus the new input. For
// example, pending 5, inLength 20 and block 8 give 25 / 8 * 8 = 24.
uint32_t WholeBlocks(const CContext& c, uint32_t inLength) {
  return (c.pending + inLength) / c.blockSize * c.blockSize;
}

// One whole operation (Encrypt, Decrypt) in one call.
int32_t OneShot(CLibrary& lib, PTK_HANDLE context, EOperation op, const uint8_t* in,
                uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  CContext* c;
  int32_t rc = Begin(lib, context, op, in, inLength, outLength, &c);
  if (rc != PTK_OK) return rc;
  // A one-shot call is refused once Update has been called in this operation.
  if (c->updated) return PTKE_OPERATION;
  bool enc = op == EOperation::Encrypt;
  // Unpadded ciphers and padded decryption need whole blocks, and padded decryption needs at least
  // one; padded encryption takes any length. AES encryption of 20 bytes fails here, and a length
  // error ends the operation.
  if ((!c->padded || !enc) && (inLength % c->blockSize || (c->padded && !inLength))) {
    lib.EndOperation(*c);
    return PTKE_DATA_LENGTH;
  }
  // Decrypting never yields more than went in.
  uint32_t needed = enc && c->padded ? (inLength / c->blockSize + 1) * c->blockSize : inLength;
  // Padded encryption always adds padding: 20 bytes give (20 / 8 + 1) * 8 = 24, and so do 16
  // bytes. A short buffer reports needed and returns without ending the operation. When needed is
  // 0, no buffer is required.
  if (needed && (!out || *outLength < needed)) {
    *outLength = needed;
    return PTKE_BUFFER_TOO_SMALL;
  }
  int n1 = 0, n2 = 0;
  // This is the scratch target when out is null, which only passes the check above when needed is
  // 0, so nothing is written to it.
  uint8_t none[1];
  uint8_t* dst = out ? out : none;
  // Update is skipped for empty input, but Final always runs; Final is where padding is added or
  // checked.
  bool ok = (!inLength || EVP_CipherUpdate(c->cipher, dst, &n1, in, static_cast<int>(inLength)) ==
                              1) &&
            EVP_CipherFinal_ex(c->cipher, dst + n1, &n2) == 1;
  // The operation ends whether the cipher calls succeeded or not.
  lib.EndOperation(*c);
  if (!ok) {
    // On failure, the n1 bytes already written are wiped. A failed decryption, such as one with
    // bad padding, is reported as PTKE_DATA_INVALID.
    if (out) OPENSSL_cleanse(out, static_cast<size_t>(n1));
    return enc ? PTKE_CRYPTO : PTKE_DATA_INVALID;
  }
  *outLength = static_cast<uint32_t>(n1 + n2);
  return PTK_OK;
}

int32_t Update(CLibrary& lib, PTK_HANDLE context, EOperation op, const uint8_t* in,
               uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  CContext* c;
  int32_t rc = Begin(lib, context, op, in, inLength, outLength, &c);
  if (rc != PTK_OK) return rc;
  // A padded decryption holds its last block back until the final call, and
  // may give it out here instead.
  uint32_t needed = WholeBlocks(*c, inLength) + (c->padded && op == EOperation::Decrypt
                                                     ? c->blockSize
                                                     : 0);
  // Triple-DES decryption with pending 0 and 16 bytes in needs 16 + 8 = 24 bytes of room.
  // Triple-DES encryption with pending 5 and 4 bytes in needs 8.
  if (needed && (!out || *outLength < needed)) {
    *outLength = needed;
    return PTKE_BUFFER_TOO_SMALL;
  }
  int n = 0;
  // If out is null, needed was 0, so the input does not complete a block and nothing is written. A
  // cipher failure ends the operation.
  if (inLength && EVP_CipherUpdate(c->cipher, out, &n, in, static_cast<int>(inLength)) != 1) {
    lib.EndOperation(*c);
    return PTKE_CRYPTO;
  }
  // Set even when inLength is 0, so an empty Update still rules out Encrypt and Decrypt for this
  // operation.
  c->updated = true;
  // For example, pending 5 plus 20 new bytes with 8-byte blocks leaves 25 % 8 = 1.
  c->pending = (c->pending + inLength) % c->blockSize;
  *outLength = static_cast<uint32_t>(n);
  return PTK_OK;
}

int32_t Final(CLibrary& lib, PTK_HANDLE context, EOperation op, uint8_t* out,
              uint32_t* outLength) {
  CContext* c;
  int32_t rc = Begin(lib, context, op, nullptr, 0, outLength, &c);
  if (rc != PTK_OK) return rc;
  // Leftover bytes are an error for AES and for any decryption, and this error ends the operation.
  // Padded encryption fills the leftover bytes with padding instead.
  if ((!c->padded || op == EOperation::Decrypt) && c->pending) {
    lib.EndOperation(*c);
    return PTKE_DATA_LENGTH;
  }
  // Padded final output is at most one block: the padded last block when encrypting, or the
  // held-back block minus its padding when decrypting.
  uint32_t needed = c->padded ? c->blockSize : 0;
  if (needed && (!out || *outLength < needed)) {
    *outLength = needed;
    return PTKE_BUFFER_TOO_SMALL;
  }
  uint8_t none[1];
  int n = 0;
  bool ok = EVP_CipherFinal_ex(c->cipher, out ? out : none, &n) == 1;
  lib.EndOperation(*c);
  // The operation has already ended above, on success or failure.
  if (!ok) return op == EOperation::Encrypt ? PTKE_CRYPTO : PTKE_DATA_INVALID;
  *outLength = static_cast<uint32_t>(n);
  return PTK_OK;
}

}  // namespace

// Each exported call runs its helper through Run, which checks the module and holds the library
// mutex while the body runs.
extern "C" int32_t PTKX_DataEncryptInit(PTK_MODULE module, PTK_HANDLE context,
                                        const PTK_ALGORITHM* algorithm, PTK_HANDLE key) {
  return Run(module, [&](CLibrary& lib) {
    return Init(lib, context, algorithm, key, EOperation::Encrypt);
  });
}

extern "C" int32_t PTKX_DataDecryptInit(PTK_MODULE module, PTK_HANDLE context,
                                        const PTK_ALGORITHM* algorithm, PTK_HANDLE key) {
  return Run(module, [&](CLibrary& lib) {
    return Init(lib, context, algorithm, key, EOperation::Decrypt);
  });
}

extern "C" int32_t PTKX_Encrypt(PTK_MODULE module, PTK_HANDLE context, const uint8_t* in,
                                uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return OneShot(lib, context, EOperation::Encrypt, in, inLength, out, outLength);
  });
}

extern "C" int32_t PTKX_Decrypt(PTK_MODULE module, PTK_HANDLE context, const uint8_t* in,
                                uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return OneShot(lib, context, EOperation::Decrypt, in, inLength, out, outLength);
  });
}

extern "C" int32_t PTKX_EncryptUpdate(PTK_MODULE module, PTK_HANDLE context, const uint8_t* in,
                                      uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return Update(lib, context, EOperation::Encrypt, in, inLength, out, outLength);
  });
}

extern "C" int32_t PTKX_DecryptUpdate(PTK_MODULE module, PTK_HANDLE context, const uint8_t* in,
                                      uint32_t inLength, uint8_t* out, uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return Update(lib, context, EOperation::Decrypt, in, inLength, out, outLength);
  });
}

extern "C" int32_t PTKX_EncryptFinal(PTK_MODULE module, PTK_HANDLE context, uint8_t* out,
                                     uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return Final(lib, context, EOperation::Encrypt, out, outLength);
  });
}

extern "C" int32_t PTKX_DecryptFinal(PTK_MODULE module, PTK_HANDLE context, uint8_t* out,
                                     uint32_t* outLength) {
  return Run(module, [&](CLibrary& lib) {
    return Final(lib, context, EOperation::Decrypt, out, outLength);
  });
}
