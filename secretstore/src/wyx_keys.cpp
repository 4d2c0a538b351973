// Wrapping keys, data keys and the wrap of a data key.
#include "ptk/ptk2_template.h"
#include "wyx_internal.h"

namespace wyx {

// Searches for sensitive objects of the storage-key class and asks for at most one handle. The
// handle outlives the context, which is destroyed on return.
int32_t FindStorageKey(PTK_HANDLE* key) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  PTK_ATTRIBUTE search[2] = {PTK_Attribute(PTK_ATTR_SENSITIVE, 1),
                             PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY)};
  int32_t rc = PTK_FindObjectsInit(c.get(), search, 2);
  if (rc != PTK_OK) return rc;
  PTK_HANDLE found = 0;
  // In/out count: one slot on entry, the number found on return. Zero found gives
  // WYX_ERR_NO_STORAGE_KEY and leaves *key untouched.
  uint32_t count = 1;
  rc = PTK_FindObjects(c.get(), &found, &count);
  if (rc != PTK_OK) return rc;
  if (count == 0) return WYX_ERR_NO_STORAGE_KEY;
  *key = found;
  return WYX_OK;
}

int32_t GetPartitionKey(PTK_HANDLE* key) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  // Receives data that is discarded; only the handle written to *key is returned to the caller.
  uint8_t scratch[32];
  uint32_t length = sizeof scratch;
  return PTK_GetPartitionKey(c.get(), 0, scratch, &length, key);
}

int32_t GenerateDataKey(bool aes, PTK_HANDLE* key) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  CAlgorithm algorithm(aes ? kAes128Cbc : kDes3KeyGen);
  // Key size follows the cipher: 128 bits for AES, 168 for triple-DES.
  PTK_ATTRIBUTE attributes[3] = {
      PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_ENCRYPT | PTK_USAGE_DECRYPT),
      PTK_Attribute(PTK_ATTR_KEY_BITS, aes ? 128 : 168), PTK_Attribute(PTK_ATTR_SENSITIVE, 1)};
  uint32_t bits = 0;
  return PTK_GenerateKey(c.get(), algorithm.get(), attributes, 3, &bits, key, 0xFFFFFFFFu);
}

int32_t WrapKey(PTK_HANDLE wrappingKey, PTK_HANDLE key, uint8_t* out, uint32_t* length) {
  CPtkContext c;
  if (c.rc() != PTK_OK) return c.rc();
  PTK_ATTRIBUTE type{};
  type.type = PTK_ATTR_KEY_TYPE;
  int32_t rc = PTK_GetAttributeValue(c.get(), wrappingKey, &type, 1);
  if (rc != PTK_OK) return rc;
  if (!type.hasValue) return WYX_ERR_KEY_ATTRIBUTE;
  const uint8_t* identifier;
  uint32_t ivLength;
  // The wrapping key's type picks the wrap algorithm and IV size. Triple-DES and DES use an 8-byte
  // IV, AES a 16-byte IV, and any other type is refused.
  switch (type.value) {
    case PTK_KEYTYPE_DES3: identifier = kDes3CbcPad; ivLength = 8; break;
    case PTK_KEYTYPE_DES: identifier = kWrapDes; ivLength = 8; break;
    case PTK_KEYTYPE_AES: identifier = kWrapAes; ivLength = 16; break;
    default: return WYX_ERR_KEY_TYPE;
  }
  // Sized for the largest IV. Only ivLength random bytes are drawn into it.
  uint8_t iv[16];
  rc = PTK_GetRandom(c.get(), iv, ivLength);
  if (rc != PTK_OK) return rc;
  CAlgorithm algorithm(identifier, iv, ivLength);
  *length = WYX_MAX_WRAPPED_KEY;
  rc = PTK_WrapKey(c.get(), algorithm.get(), 0, nullptr, wrappingKey, key, out, length);
  // A success that reports more than the capacity is still turned into WYX_ERR_CAPACITY.
  if (rc == PTK_OK && *length > WYX_MAX_WRAPPED_KEY) return WYX_ERR_CAPACITY;
  return rc;
}

// Errors from creating the context or destroying the object are not reported.
void DestroyKey(PTK_HANDLE key) {
  CPtkContext c;
  if (c.rc() == PTK_OK) PTK_DestroyObject(c.get(), key);
}

}  // namespace wyx
