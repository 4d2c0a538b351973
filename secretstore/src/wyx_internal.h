// Steps of the secret store shared by protect and unprotect.
#pragma once

#include <cstdint>

#include "secretstore/ptkshim.h"
#include "secretstore/wyx.h"

namespace wyx {

extern const uint8_t kAes128Cbc[];
extern const uint8_t kDes3KeyGen[];
extern const uint8_t kDes3CbcPad[];
extern const uint8_t kWrapDes[];
extern const uint8_t kWrapAes[];

// Attaches to the crypto services on first use; 0 or the shim's code.
int32_t EnsureInit();
// Whether the library offered AES-128 CBC when the store initialised.
bool AesAvailable();

// A library context for the length of one step.
class CPtkContext {
 public:
  CPtkContext() { rc_ = PTK_CreateContext(0, &handle_); }
  ~CPtkContext() {
    if (rc_ == PTK_OK) PTK_DestroyContext(handle_);
  }
  CPtkContext(const CPtkContext&) = delete;
  CPtkContext& operator=(const CPtkContext&) = delete;
  int32_t rc() const { return rc_; }
  PTK_HANDLE get() const { return handle_; }

 private:
  PTK_HANDLE handle_ = 0;
  int32_t rc_;
};

// An algorithm descriptor, with an IV parameter when one is given.
class CAlgorithm {
 public:
  explicit CAlgorithm(const uint8_t* identifier, const uint8_t* iv = nullptr,
                      uint32_t ivLength = 0) {
    descriptor_.identifier = identifier;
    if (iv) {
      parameters_.count = 1;
      parameters_.parameter.type = static_cast<uint32_t>(PTK_PARAM_IV);
      parameters_.parameter.length = ivLength;
      parameters_.parameter.value = iv;
      descriptor_.parameters = &parameters_;
      descriptor_.parametersLength = sizeof parameters_;
    }
  }
  CAlgorithm(const CAlgorithm&) = delete;
  CAlgorithm& operator=(const CAlgorithm&) = delete;
  const PTK_ALGORITHM* get() const { return &descriptor_; }

 private:
  PTK_PARAMETERS parameters_{};
  PTK_ALGORITHM descriptor_{};
};

// The wrapping key of a key source: the stored key object (-4 when there is
// none) or the partition key.
int32_t FindStorageKey(PTK_HANDLE* key);
int32_t GetPartitionKey(PTK_HANDLE* key);
// A fresh data key for AES-128 or triple-DES.
int32_t GenerateDataKey(bool aes, PTK_HANDLE* key);
// Wraps `key` under `wrappingKey` into out (WYX_MAX_WRAPPED_KEY bytes).
int32_t WrapKey(PTK_HANDLE wrappingKey, PTK_HANDLE key, uint8_t* out, uint32_t* length);
void DestroyKey(PTK_HANDLE key);

}  // namespace wyx
