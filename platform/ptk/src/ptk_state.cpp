// Attaching and detaching, handles, cipher contexts and the lock hand-off.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "ptk_internal.h"
#include "zub/zublog.h"

namespace ptk {

// PTKX_GetInfo reports g_nCalls, g_nMaxInside and g_nLockErrors; HandBack increments
// g_nLockErrors.
std::atomic<uint32_t> g_nInside{0};
std::atomic<uint32_t> g_nMaxInside{0};
std::atomic<uint64_t> g_nCalls{0};
std::atomic<uint32_t> g_nLockErrors{0};

namespace {
// Handles carry their kind in the top byte so that a context handle is never
// taken for an object and the other way round.
constexpr uint64_t kContextTag = 0xC1ull << 56;
// Both tags sit above the low 56 bits, which AddKey and AddContext fill from one shared counter,
// nextHandle.
constexpr uint64_t kObjectTag = 0x0Bull << 56;
// At most this many idle EVP cipher contexts are kept; ReturnCipherContext frees any context
// returned beyond that.
constexpr size_t kSpareContexts = 16;
}  // namespace

CKey::~CKey() {
  // Wipes the key material whenever a key is destroyed: by DestroyObject, by Clear, or when a
  // half-built key is dropped on an error path before it gets a handle.
  OPENSSL_cleanse(bytes, sizeof bytes);
}

// Any other type returns false and leaves *value untouched; GetAttributeValue turns that into
// hasValue 0 and Matches into no match.
bool CKey::Attribute(uint32_t attribute, uint32_t* value) const {
  switch (attribute) {
    case PTK_ATTR_CLASS: *value = cls; return true;
    case PTK_ATTR_SENSITIVE: *value = sensitive; return true;
    case PTK_ATTR_KEY_BITS: *value = bits; return true;
    case PTK_ATTR_KEY_TYPE: *value = type; return true;
    case PTK_ATTR_USAGE: *value = usage; return true;
    default: return false;
  }
}

// Chooses the GCM cipher by wrapping-key length in bytes, so a 32-byte key gets AES-256-GCM; any
// other length yields nullptr, which wrap and unwrap treat as failure.
EVP_CIPHER* CCiphers::Gcm(uint32_t bytes) const {
  switch (bytes) {
    case 16: return gcm[0];
    case 24: return gcm[1];
    case 32: return gcm[2];
    default: return nullptr;
  }
}

bool CCiphers::Fetch() {
  aes128cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  // Triple-DES is optional: a system that has switched it off still offers
  // AES, and the triple-DES identifiers then answer "not offered".
  des3cbc = EVP_CIPHER_fetch(nullptr, "DES-EDE3-CBC", nullptr);
  gcm[0] = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  gcm[1] = EVP_CIPHER_fetch(nullptr, "AES-192-GCM", nullptr);
  gcm[2] = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return aes128cbc && gcm[0] && gcm[1] && gcm[2];
}

// EVP_CIPHER_free ignores null, and resetting the pointers lets Free follow a partly failed Fetch
// or run twice without freeing anything twice.
void CCiphers::Free() {
  EVP_CIPHER_free(aes128cbc);
  EVP_CIPHER_free(des3cbc);
  for (auto*& c : gcm) {
    EVP_CIPHER_free(c);
    c = nullptr;
  }
  aes128cbc = des3cbc = nullptr;
}

CContext* CLibrary::Context(PTK_HANDLE h) {
  auto it = contexts.find(h);
  return it == contexts.end() ? nullptr : it->second.get();
}

CKey* CLibrary::Key(PTK_HANDLE h) {
  auto it = keys.find(h);
  return it == keys.end() ? nullptr : it->second.get();
}

PTK_HANDLE CLibrary::AddKey(std::unique_ptr<CKey> key) {
  PTK_HANDLE h = kObjectTag | nextHandle++;
  keys.emplace(h, std::move(key));
  return h;
}

PTK_HANDLE CLibrary::AddContext(std::unique_ptr<CContext> context) {
  PTK_HANDLE h = kContextTag | nextHandle++;
  contexts.emplace(h, std::move(context));
  return h;
}

// An idle pooled context is reused if there is one; a failed allocation throws std::bad_alloc
// instead of returning null, so CCipherContext never holds a null context.
EVP_CIPHER_CTX* CLibrary::TakeCipherContext() {
  if (!spare.empty()) {
    EVP_CIPHER_CTX* c = spare.back();
    spare.pop_back();
    return c;
  }
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  if (!c) throw std::bad_alloc();
  return c;
}

void CLibrary::ReturnCipherContext(EVP_CIPHER_CTX* c) {
  // Null is accepted because EndOperation and Clear pass whatever cipher a context holds, which
  // may be none.
  if (!c) return;
  EVP_CIPHER_CTX_reset(c);  // wipes the key schedule
  if (spare.size() < kSpareContexts) {
    spare.push_back(c);
  } else {
    EVP_CIPHER_CTX_free(c);
  }
}

void CLibrary::EndOperation(CContext& c) {
  ReturnCipherContext(c.cipher);
  c.cipher = nullptr;
  c.op = EOperation::None;
  c.updated = false;
  c.pending = 0;
}

void CLibrary::Clear() {
  // Cipher contexts go back to the pool first and are freed below with the rest of it; clearing
  // keys runs ~CKey on each, and resetting partition makes the partition key load again on the
  // next request.
  for (auto& entry : contexts) ReturnCipherContext(entry.second->cipher);
  contexts.clear();
  keys.clear();
  partition = 0;
  for (EVP_CIPHER_CTX* c : spare) EVP_CIPHER_CTX_free(c);
  spare.clear();
}

CLibrary& Lib() {
  // Never destroyed: a call that arrives during process exit still finds it.
  static CLibrary* lib = new CLibrary;
  return *lib;
}

void HandBack(pthread_mutex_t* lock) {
  // A failure is counted and logged; HandBack returns nothing, so callers never see it.
  int e = pthread_mutex_unlock(lock);
  if (e != 0) {
    g_nLockErrors.fetch_add(1);
    ZUBLIB_Log(LOG_ERR, "libptk2: releasing the caller's lock failed: %d\n", e);
  }
}

namespace {
const uint8_t kAes128Cbc[] = PTK_OID_AES128_CBC;
const uint8_t kDes3KeyGen[] = PTK_OID_DES3_KEYGEN;
const uint8_t kDes3CbcPad[] = PTK_OID_DES3_CBC_PAD;
const uint8_t kWrapDes[] = PTK_OID_WRAP_DES;
const uint8_t kWrapAes[] = PTK_OID_WRAP_AES;

bool Same(const uint8_t* der, const uint8_t* known, size_t knownLength) {
  // Compare the tag and length first: they bound how far `der` is read.
  if (der[0] != known[0] || der[1] != known[1]) return false;
  return std::memcmp(der + 2, known + 2, knownLength - 2) == 0;
}
}  // namespace

// Tries each known identifier in turn; null or any other encoding is Unknown. WrapDes is
// recognized, but PTKX_GetAlgorithmInfo and both wrap calls answer PTKE_BAD_ALGORITHM for it.
EAlgorithm Identify(const uint8_t* der) {
  if (!der) return EAlgorithm::Unknown;
  if (Same(der, kAes128Cbc, sizeof kAes128Cbc)) return EAlgorithm::Aes128Cbc;
  if (Same(der, kDes3KeyGen, sizeof kDes3KeyGen)) return EAlgorithm::Des3KeyGen;
  if (Same(der, kDes3CbcPad, sizeof kDes3CbcPad)) return EAlgorithm::Des3CbcPad;
  if (Same(der, kWrapDes, sizeof kWrapDes)) return EAlgorithm::WrapDes;
  if (Same(der, kWrapAes, sizeof kWrapAes)) return EAlgorithm::WrapAes;
  return EAlgorithm::Unknown;
}

// Returns the first PTK_PARAM_IV entry; no parameters, or a list without an IV, gives a null IV of
// length 0 and PTK_OK.
int32_t FindIv(const PTK_ALGORITHM* algorithm, const uint8_t** iv, uint32_t* length) {
  *iv = nullptr;
  *length = 0;
  if (algorithm->parametersLength == 0) return PTK_OK;
  if (!algorithm->parameters || algorithm->parametersLength < sizeof(PTK_PARAMETERS))
    return PTKE_ARGUMENT;
  const auto* list = static_cast<const PTK_PARAMETERS*>(algorithm->parameters);
  uint64_t count = list->count;
  // The entries follow 8 leading bytes holding the count and must fill parametersLength exactly:
  // two entries need 8 plus twice sizeof(PTK_PARAMETER). More than 16 entries is refused.
  if (count == 0 || count > 16 ||
      algorithm->parametersLength != 8 + count * sizeof(PTK_PARAMETER))
    return PTKE_ARGUMENT;
  const PTK_PARAMETER* p = &list->parameter;
  for (uint64_t i = 0; i < count; ++i) {
    if (p[i].type == static_cast<uint32_t>(PTK_PARAM_IV)) {
      // A null value is allowed only with length 0.
      if (!p[i].value && p[i].length) return PTKE_ARGUMENT;
      *iv = p[i].value;
      *length = p[i].length;
      return PTK_OK;
    }
  }
  return PTK_OK;
}

}  // namespace ptk

using namespace ptk;

extern "C" int32_t PTKX_Hello(PTK_MODULE module, pthread_mutex_t* lock, uint32_t flags) {
  if (module == 0 || !lock) return PTKE_ARGUMENT;
  CLibrary& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  // A repeated Hello from the attached module succeeds without fetching again; any other module
  // gets PTKE_ALREADY_ATTACHED until Goodbye.
  if (lib.attached) return lib.module == module ? PTK_OK : PTKE_ALREADY_ATTACHED;
  OPENSSL_init_crypto(0, nullptr);
  // On failure nothing is marked attached and whatever was fetched is released, so Hello can be
  // tried again.
  if (!lib.ciphers.Fetch()) {
    lib.ciphers.Free();
    ZUBLIB_Log(LOG_ERR, "libptk2: the AES ciphers are not available\n");
    return PTKE_CRYPTO;
  }
  lib.attached = true;
  lib.module = module;
  lib.lock = lock;
  lib.flags = flags;
  return PTK_OK;
}

extern "C" int32_t PTKX_Goodbye(PTK_MODULE module) {
  CLibrary& lib = Lib();
  std::lock_guard<std::mutex> guard(lib.mutex);
  // Only the attached module may detach; every context and key is cleared before the ciphers are
  // freed.
  if (!lib.attached || lib.module != module) return PTKE_NOT_ATTACHED;
  lib.Clear();
  lib.ciphers.Free();
  lib.attached = false;
  lib.module = 0;
  lib.lock = nullptr;
  lib.flags = 0;
  return PTK_OK;
}

extern "C" int32_t PTKX_GetInfo(PTK_MODULE module, uint32_t infoType, void* buffer,
                                uint32_t* length) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (infoType != PTK_INFO_LIBRARY) return PTKE_ARGUMENT;
    if (!length) return PTKE_ARGUMENT;
    // A null buffer, or one shorter than PTK_INFO, gets the needed length back with
    // PTKE_BUFFER_TOO_SMALL.
    if (!buffer || *length < sizeof(PTK_INFO)) {
      *length = sizeof(PTK_INFO);
      return PTKE_BUFFER_TOO_SMALL;
    }
    PTK_INFO info{};
    info.version = 2;
    info.attached = lib.attached ? 1 : 0;
    info.objects = static_cast<uint32_t>(lib.keys.size());
    info.contexts = static_cast<uint32_t>(lib.contexts.size());
    info.calls = g_nCalls.load();
    info.maxInside = g_nMaxInside.load();
    info.lockErrors = g_nLockErrors.load();
    std::memcpy(buffer, &info, sizeof info);
    *length = sizeof info;
    return PTK_OK;
  });
}

extern "C" int32_t PTKX_GetAlgorithmInfo(PTK_MODULE module, const uint8_t* identifier,
                                         PTK_ALGORITHM_INFO* info) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!identifier) return PTKE_ARGUMENT;
    PTK_ALGORITHM_INFO i{};
    switch (Identify(identifier)) {
      case EAlgorithm::Aes128Cbc: i = {PTK_KEYTYPE_AES, 128, 128, 16, 16, 0, {0, 0}}; break;
      case EAlgorithm::WrapAes: i = {PTK_KEYTYPE_AES, 128, 256, 16, 16, 0, {0, 0}}; break;
      case EAlgorithm::Des3KeyGen:
        if (!lib.ciphers.des3cbc) return PTKE_BAD_ALGORITHM;
        i = {PTK_KEYTYPE_DES3, 168, 168, 8, 0, 0, {0, 0}};
        break;
      case EAlgorithm::Des3CbcPad:
        if (!lib.ciphers.des3cbc) return PTKE_BAD_ALGORITHM;
        i = {PTK_KEYTYPE_DES3, 168, 168, 8, 8, 1, {0, 0}};
        break;
      default: return PTKE_BAD_ALGORITHM;
    }
    // info may be null, so the call can just ask whether an identifier is offered; the triple-DES
    // identifiers fail when Fetch found no DES-EDE3-CBC.
    if (info) *info = i;
    return PTK_OK;
  });
}
