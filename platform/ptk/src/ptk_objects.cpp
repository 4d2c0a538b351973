// Contexts, key generation, attributes, object search and random bytes.
#include <openssl/rand.h>

#include <algorithm>

#include "ptk_internal.h"

using namespace ptk;

namespace {
// Every usage bit a generation template may set; a USAGE value with any other bit gives
// PTKE_BAD_TEMPLATE, so WRAP|ENCRYPT passes and an unknown high bit does not.
constexpr uint32_t kAllUsage =
    PTK_USAGE_WRAP | PTK_USAGE_UNWRAP | PTK_USAGE_ENCRYPT | PTK_USAGE_DECRYPT;

// Applies a generation template to `key`; PTK_OK or PTKE_BAD_TEMPLATE.
int32_t ApplyTemplate(CKey& key, const PTK_ATTRIBUTE* attributes, uint32_t count,
                      uint32_t* requestedBits, uint32_t* requestedType) {
  for (uint32_t i = 0; i < count; ++i) {
    const PTK_ATTRIBUTE& a = attributes[i];
    // Entries with hasValue 0 are ignored, and a later entry of the same type overwrites an
    // earlier one; KEY_BITS and KEY_TYPE are only recorded, so the caller must compare them with
    // what the algorithm fixes.
    if (!a.hasValue) continue;
    switch (a.type) {
      case PTK_ATTR_CLASS:
        if (a.value != PTK_CLASS_SECRET_KEY && a.value != PTK_CLASS_STORAGE_KEY)
          return PTKE_BAD_TEMPLATE;
        key.cls = a.value;
        break;
      case PTK_ATTR_SENSITIVE:
        if (a.value > 1) return PTKE_BAD_TEMPLATE;
        key.sensitive = a.value;
        break;
      case PTK_ATTR_KEY_BITS: *requestedBits = a.value; break;
      case PTK_ATTR_KEY_TYPE: *requestedType = a.value; break;
      case PTK_ATTR_USAGE:
        if (a.value & ~kAllUsage) return PTKE_BAD_TEMPLATE;
        key.usage = a.value;
        break;
      default: return PTKE_BAD_TEMPLATE;
    }
  }
  return PTK_OK;
}

// Every wanted attribute must be reported by CKey::Attribute with an equal value; an empty list
// matches every key, and a type Attribute does not know matches none.
bool Matches(const CKey& key, const std::vector<PTK_ATTRIBUTE>& wanted) {
  for (const PTK_ATTRIBUTE& a : wanted) {
    uint32_t v;
    if (!key.Attribute(a.type, &v) || v != a.value) return false;
  }
  return true;
}
}  // namespace

extern "C" int32_t PTKX_CreateContext(PTK_MODULE module, uint32_t flags, PTK_HANDLE* context) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!context) return PTKE_ARGUMENT;
    *context = lib.AddContext(std::make_unique<CContext>());
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_DestroyContext(PTK_MODULE module, PTK_HANDLE context) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    CContext* c = lib.Context(context);
    if (!c) return PTKE_BAD_HANDLE;
    // The running operation is ended first so its EVP cipher context goes back to the library's
    // pool before the CContext is erased.
    lib.EndOperation(*c);
    lib.contexts.erase(context);
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_GenerateKey(PTK_MODULE module, PTK_HANDLE context,
                                    const PTK_ALGORITHM* algorithm, PTK_ATTRIBUTE* attributes,
                                    uint32_t count, uint32_t* keyBits, PTK_HANDLE* key,
                                    uint32_t policy) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    if (!algorithm || !key || (count && !attributes)) return PTKE_ARGUMENT;
    auto k = std::make_unique<CKey>();
    // Default usage when the template names none; a USAGE entry replaces these bits rather than
    // adding to them.
    k->usage = PTK_USAGE_ENCRYPT | PTK_USAGE_DECRYPT;
    uint32_t bits = 0, type = 0;
    int32_t rc = ApplyTemplate(*k, attributes, count, &bits, &type);
    if (rc != PTK_OK) return rc;
    switch (Identify(algorithm->identifier)) {
      case EAlgorithm::Aes128Cbc:
        k->type = PTK_KEYTYPE_AES;
        k->bits = 128;
        break;
      case EAlgorithm::Des3KeyGen:
        if (!lib.ciphers.des3cbc) return PTKE_BAD_ALGORITHM;
        k->type = PTK_KEYTYPE_DES3;
        k->bits = 168;
        break;
      default: return PTKE_BAD_ALGORITHM;
    }
    // A requested size or type of 0 counts as no request; otherwise it must equal what the
    // algorithm fixed, so KEY_BITS 256 with the AES-128 generator gives PTKE_BAD_TEMPLATE.
    if ((bits && bits != k->bits) || (type && type != k->type)) return PTKE_BAD_TEMPLATE;
    // Triple-DES keys carry 8 parity bits per 56 key bits: 24 bytes.
    k->length = k->type == PTK_KEYTYPE_AES ? k->bits / 8 : 24;
    // On failure the unique_ptr drops the unfinished key, and ~CKey wipes its buffer.
    if (RAND_priv_bytes(k->bytes, static_cast<int>(k->length)) != 1) return PTKE_RANDOM;
    if (keyBits) *keyBits = k->bits;
    *key = lib.AddKey(std::move(k));
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_GetAttributeValue(PTK_MODULE module, PTK_HANDLE context,
                                          PTK_HANDLE object, PTK_ATTRIBUTE* attributes,
                                          uint32_t count) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    CKey* k = lib.Key(object);
    if (!k) return PTKE_BAD_HANDLE;
    if (count && !attributes) return PTKE_ARGUMENT;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t v = 0;
      // Each entry is answered on its own: an unknown type comes back with hasValue 0 and value 0
      // instead of failing the call, and the key bytes are never among the answers.
      bool has = k->Attribute(attributes[i].type, &v);
      attributes[i].hasValue = has ? 1 : 0;
      attributes[i].value = has ? v : 0;
    }
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_FindObjectsInit(PTK_MODULE module, PTK_HANDLE context,
                                        const PTK_ATTRIBUTE* attributes, uint32_t count) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    CContext* c = lib.Context(context);
    if (!c) return PTKE_BAD_HANDLE;
    if (count && !attributes) return PTKE_ARGUMENT;
    // Only entries with a value constrain the search, so a template whose entries all have
    // hasValue 0 finds every key.
    std::vector<PTK_ATTRIBUTE> wanted;
    for (uint32_t i = 0; i < count; ++i)
      if (attributes[i].hasValue) wanted.push_back(attributes[i]);
    c->found.clear();
    c->next = 0;
    for (const auto& entry : lib.keys)
      if (Matches(*entry.second, wanted)) c->found.push_back(entry.first);
    // Object handles share one tag and take their low bits from an increasing counter, so
    // ascending order is creation order.
    std::sort(c->found.begin(), c->found.end());  // oldest object first
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_FindObjects(PTK_MODULE module, PTK_HANDLE context, PTK_HANDLE* objects,
                                    uint32_t* count) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    CContext* c = lib.Context(context);
    if (!c) return PTKE_BAD_HANDLE;
    // *count is in and out: capacity on entry, handles written on return; a capacity of 0 with
    // null objects is accepted.
    if (!count || (*count && !objects)) return PTKE_ARGUMENT;
    uint32_t n = 0;
    // Skipped handles still use up their position, so with found A, B, C, B destroyed and capacity
    // 2, the call returns A and C; after the last one it returns *count 0.
    while (n < *count && c->next < c->found.size()) {
      // An object destroyed since the search started is skipped.
      PTK_HANDLE h = c->found[c->next++];
      if (lib.Key(h)) objects[n++] = h;
    }
    *count = n;
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_DestroyObject(PTK_MODULE module, PTK_HANDLE context, PTK_HANDLE object) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    // erase returns how many entries it removed, so an unknown handle, including a context handle,
    // gives PTKE_BAD_HANDLE.
    if (!lib.keys.erase(object)) return PTKE_BAD_HANDLE;
    // Forgetting the cached handle makes the next PTKX_GetPartitionKey load the key from its file
    // again.
    if (object == lib.partition) lib.partition = 0;
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_GetRandom(PTK_MODULE module, PTK_HANDLE context, uint8_t* buffer,
                                  uint32_t length) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    if (!length) return PTK_OK;
    // RAND_bytes takes an int length, so requests are capped at INT_MAX; a zero length has already
    // succeeded above, even with a null buffer.
    if (!buffer || length > 0x7FFFFFFF) return PTKE_ARGUMENT;
    return RAND_bytes(buffer, static_cast<int>(length)) == 1 ? PTK_OK : PTKE_RANDOM;
  });
}
