// The library's state: attached module, key objects, contexts and the
// ciphers it fetched. Every forwarded call runs through Run(), which checks
// the module, serialises on the library's own mutex and hands the caller's
// lock back at the end.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "ptk/ptk2.h"

namespace ptk {

// A key object. Key bytes never leave the library except wrapped.
struct CKey {
  uint32_t cls = PTK_CLASS_SECRET_KEY;
  uint32_t sensitive = 0;
  uint32_t bits = 0;
  uint32_t type = 0;
  uint32_t usage = 0;
  uint8_t bytes[32] = {};
  uint32_t length = 0;
  uint8_t fingerprint[PTK_FINGERPRINT_LENGTH] = {};  // partition key only
  CKey() = default;
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;
  ~CKey();
  // The attribute's value, or false when the key has no such attribute.
  bool Attribute(uint32_t type, uint32_t* value) const;
};

enum class EOperation { None, Encrypt, Decrypt };

struct CContext {
  EOperation op = EOperation::None;
  EVP_CIPHER_CTX* cipher = nullptr;
  bool padded = false;
  bool updated = false;   // an Update call was made in this operation
  uint32_t blockSize = 0;
  uint32_t pending = 0;   // input bytes not yet a whole block
  std::vector<PTK_HANDLE> found;
  size_t next = 0;
};

struct CCiphers {
  EVP_CIPHER* aes128cbc = nullptr;
  EVP_CIPHER* des3cbc = nullptr;
  EVP_CIPHER* gcm[3] = {nullptr, nullptr, nullptr};  // AES-128, -192, -256
  // The GCM cipher for an AES key of `bytes` bytes, or null.
  EVP_CIPHER* Gcm(uint32_t bytes) const;
  bool Fetch();
  void Free();
};

struct CLibrary {
  std::mutex mutex;
  bool attached = false;
  PTK_MODULE module = 0;
  pthread_mutex_t* lock = nullptr;
  uint32_t flags = 0;
  std::unordered_map<PTK_HANDLE, std::unique_ptr<CKey>> keys;
  std::unordered_map<PTK_HANDLE, std::unique_ptr<CContext>> contexts;
  uint64_t nextHandle = 1;
  PTK_HANDLE partition = 0;
  std::vector<EVP_CIPHER_CTX*> spare;  // reset cipher contexts kept for reuse
  CCiphers ciphers;

  CContext* Context(PTK_HANDLE h);
  CKey* Key(PTK_HANDLE h);
  PTK_HANDLE AddKey(std::unique_ptr<CKey> key);
  PTK_HANDLE AddContext(std::unique_ptr<CContext> context);
  EVP_CIPHER_CTX* TakeCipherContext();
  void ReturnCipherContext(EVP_CIPHER_CTX* c);
  void EndOperation(CContext& c);
  void Clear();
};

CLibrary& Lib();

// Counters that PTKX_GetInfo reports.
extern std::atomic<uint32_t> g_nInside;
extern std::atomic<uint32_t> g_nMaxInside;
extern std::atomic<uint64_t> g_nCalls;
extern std::atomic<uint32_t> g_nLockErrors;

// Releases the caller's lock at the end of a forwarded call.
void HandBack(pthread_mutex_t* lock);

template <class F>
int32_t Run(PTK_MODULE module, F&& body) {
  uint32_t inside = g_nInside.fetch_add(1) + 1;
  uint32_t max = g_nMaxInside.load();
  while (inside > max && !g_nMaxInside.compare_exchange_weak(max, inside)) {
  }
  CLibrary& lib = Lib();
  std::unique_lock<std::mutex> guard(lib.mutex);
  if (!lib.attached || lib.module != module) {
    g_nInside.fetch_sub(1);
    return PTKE_NOT_ATTACHED;  // the lock stays with the caller
  }
  g_nCalls.fetch_add(1);
  int32_t rc;
  try {
    rc = body(lib);
  } catch (const std::bad_alloc&) {
    rc = PTKE_NO_MEMORY;
  } catch (...) {
    rc = PTKE_CRYPTO;
  }
  pthread_mutex_t* lock = lib.lock;
  g_nInside.fetch_sub(1);
  guard.unlock();
  HandBack(lock);
  return rc;
}

// Algorithm identifiers the library knows.
enum class EAlgorithm { Unknown, Aes128Cbc, Des3KeyGen, Des3CbcPad, WrapDes, WrapAes };
EAlgorithm Identify(const uint8_t* der);
// The IV parameter of an algorithm descriptor: PTK_OK with *iv null when the
// descriptor has no parameters, PTKE_ARGUMENT for a malformed list.
int32_t FindIv(const PTK_ALGORITHM* algorithm, const uint8_t** iv, uint32_t* length);

// Loads the partition key from its file, making the file on first use.
int32_t LoadPartitionKey(CKey& key);

}  // namespace ptk
