// libptk2 called directly, as the crypto services shim calls it: the lock
// hand-off, the partition key file, key wrapping, the ciphers and objects.
#include <gtest/gtest.h>
#include <errno.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ptk/ptk2.h"
#include "ptk/ptk2_template.h"
#include "zubtest/zubtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives libptk2 through its PTKX_ entry points the way the crypto services shim does: each test
// attaches with PTKX_Hello, handing over an error-checking mutex, creates one context and detaches
// in TearDown. Every call except Hello and Goodbye runs through Call, which takes the mutex first
// and then uses the unlock result to check whether the library gave it back. Generate, DataKey,
// Partition, Wrap, Unwrap and Crypt build descriptors with CAlg and return handles or raw codes,
// so tests can compare exact errors. The tests share module_, ctx_, lock_ and the temporary root_
// where the partition key file lives.
const uint8_t kAes[] = PTK_OID_AES128_CBC;
const uint8_t kDesKeyGen[] = PTK_OID_DES3_KEYGEN;
const uint8_t kDesCbc[] = PTK_OID_DES3_CBC_PAD;
const uint8_t kWrapAes[] = PTK_OID_WRAP_AES;
const uint8_t kWrapDes[] = PTK_OID_WRAP_DES;

// An algorithm descriptor with an optional IV.
struct CAlg {
  // params points into iv_ and alg points at params, so a CAlg must outlive the call that uses
  // alg; a copy would still point at the original's members.
  CAlg(const uint8_t* oid, const Bytes& iv = {}) : iv_(iv) {
    alg.identifier = oid;
    // Without an IV, alg keeps the null parameters and zero length it got from
    // value-initialisation.
    if (!iv_.empty()) {
      params.count = 1;
      params.parameter.type = static_cast<uint32_t>(PTK_PARAM_IV);
      params.parameter.length = static_cast<uint32_t>(iv_.size());
      params.parameter.value = iv_.data();
      alg.parameters = &params;
      alg.parametersLength = sizeof params;
    }
  }
  // Declared before params and alg, so it is built before the constructor body takes its data
  // pointer.
  Bytes iv_;
  PTK_PARAMETERS params{};
  PTK_ALGORITHM alg{};
};

// A file that cannot be opened yields an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class PtkLibraryTest : public ::testing::Test {
 protected:
  // An error-checking mutex makes unlocking a mutex the caller does not hold return EPERM rather
  // than being undefined; Call relies on this to see that the library released the lock.
  void SetUp() override {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&lock_, &attr);
    pthread_mutexattr_destroy(&attr);
    ASSERT_EQ(PTK_OK, PTKX_Hello(module_, &lock_, 0));
    ASSERT_EQ(PTK_OK, Call([&] { return PTKX_CreateContext(module_, 0, &ctx_); }));
  }
  // Goodbye's result is ignored because some tests have already detached, and then it answers
  // PTKE_NOT_ATTACHED.
  void TearDown() override {
    PTKX_Goodbye(module_);
    pthread_mutex_destroy(&lock_);
  }

  // Calls into the library holding the lock, as the shim does, and checks
  // that the library released it unless it answered "not attached".
  int32_t Call(const std::function<int32_t()>& call) {
    // Example: on PTK_OK the library has unlocked, so our unlock gets EPERM; on PTKE_NOT_ATTACHED
    // it never touched the lock, so our unlock succeeds with 0.
    EXPECT_EQ(0, pthread_mutex_lock(&lock_));
    int32_t rc = call();
    int unlocked = pthread_mutex_unlock(&lock_);
    if (rc == PTKE_NOT_ATTACHED) {
      EXPECT_EQ(0, unlocked) << "the lock stays with the caller";
    } else {
      EXPECT_EQ(EPERM, unlocked) << "the library hands the lock back";
    }
    return rc;
  }

  // attributes is taken by value so data() stays valid inside the lambda; on failure a test
  // failure is recorded and 0 is returned.
  PTK_HANDLE Generate(const uint8_t* oid, std::vector<PTK_ATTRIBUTE> attributes) {
    CAlg a(oid);
    PTK_HANDLE key = 0;
    EXPECT_EQ(PTK_OK, Call([&] {
                return PTKX_GenerateKey(module_, ctx_, &a.alg, attributes.data(),
                                        static_cast<uint32_t>(attributes.size()), nullptr, &key,
                                        0xFFFFFFFF);
              }));
    return key;
  }
  // AES keys are generated with the CBC identifier itself, triple-DES ones with a separate
  // key-generation identifier.
  PTK_HANDLE DataKey(bool aes) {
    return Generate(aes ? kAes : kDesKeyGen,
                    {PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_ENCRYPT | PTK_USAGE_DECRYPT),
                     PTK_Attribute(PTK_ATTR_SENSITIVE, 1)});
  }
  // A caller's fingerprint buffer must hold 32 bytes, the length passed in; without one, the local
  // fp receives it.
  PTK_HANDLE Partition(uint8_t* fingerprint = nullptr) {
    uint8_t fp[32];
    uint32_t length = sizeof fp;
    PTK_HANDLE key = 0;
    EXPECT_EQ(PTK_OK, Call([&] {
                return PTKX_GetPartitionKey(module_, ctx_, 0, fingerprint ? fingerprint : fp,
                                            &length, &key);
              }));
    return key;
  }
  // The IV is ivLength bytes of 0x42, so tests can pass an IV of the wrong size; a failed wrap
  // leaves out empty.
  int32_t Wrap(const uint8_t* oid, size_t ivLength, PTK_HANDLE kek, PTK_HANDLE key, Bytes* out) {
    CAlg a(oid, Bytes(ivLength, 0x42));
    out->assign(256, 0);
    uint32_t length = 256;
    int32_t rc = Call([&] {
      return PTKX_WrapKey(module_, ctx_, &a.alg, 0, nullptr, kek, key, out->data(), &length);
    });
    out->resize(rc == PTK_OK ? length : 0);
    return rc;
  }
  // The length passed is exactly the vector's size, so the truncated inputs in the tests are seen
  // at their own length.
  int32_t Unwrap(PTK_HANDLE kek, const Bytes& wrapped, PTK_HANDLE* key) {
    Bytes exact(wrapped.begin(), wrapped.end());
    return Call([&] {
      return PTKX_UnwrapKey(module_, ctx_, kek, exact.data(), static_cast<uint32_t>(exact.size()),
                            key);
    });
  }
  // One whole encryption or decryption.
  int32_t Crypt(bool encrypt, const uint8_t* oid, const Bytes& iv, PTK_HANDLE key,
                const Bytes& in, Bytes* out) {
    // Two locked calls: Init starts the operation on the context, then one whole Encrypt or
    // Decrypt finishes it.
    CAlg a(oid, iv);
    int32_t rc = Call([&] {
      return encrypt ? PTKX_DataEncryptInit(module_, ctx_, &a.alg, key)
                     : PTKX_DataDecryptInit(module_, ctx_, &a.alg, key);
    });
    // A failed Init leaves no operation and out untouched, and its code is returned as is.
    if (rc != PTK_OK) return rc;
    // Room for one extra block of padding: 13 bytes of triple-DES input give a 29-byte buffer for
    // 16 bytes of output.
    out->assign(in.size() + 16, 0);
    uint32_t length = static_cast<uint32_t>(out->size());
    rc = Call([&] {
      return encrypt ? PTKX_Encrypt(module_, ctx_, in.data(), static_cast<uint32_t>(in.size()),
                                    out->data(), &length)
                     : PTKX_Decrypt(module_, ctx_, in.data(), static_cast<uint32_t>(in.size()),
                                    out->data(), &length);
    });
    out->resize(rc == PTK_OK ? length : 0);
    return rc;
  }

  // Tests place PTK_PARTITION_KEY_PATH under it with operator/.
  zubtest::TempRoot root_;
  pthread_mutex_t lock_;
  // Tests use module_ + 1 as a module that is not attached.
  PTK_MODULE module_ = 0x5151;
  PTK_HANDLE ctx_ = 0;
};

}  // namespace

TEST_F(PtkLibraryTest, LockHandOffAndAttachment) {
  PTK_HANDLE ctx = 0;
  // The unattached module is refused and, as Call checks, the lock stays with the caller.
  EXPECT_EQ(PTKE_NOT_ATTACHED, Call([&] { return PTKX_CreateContext(module_ + 1, 0, &ctx); }));
  // These entry points answer PTKE_NOT_SUPPORTED whatever their arguments, yet still hand the lock
  // back.
  EXPECT_EQ(PTKE_NOT_SUPPORTED, Call([&] { return PTKX_Sign(module_, 1, 2, 3, 4, 5); }));
  EXPECT_EQ(PTKE_NOT_SUPPORTED, Call([&] { return SSLX_ComputeKeys(module_, 1, 2, 3); }));
  EXPECT_EQ(PTKE_BAD_HANDLE, Call([&] { return PTKX_DestroyContext(module_, 12345); }));
  // While attached, Hello from another module is refused, a repeat from the same module succeeds,
  // and a null lock is an argument error.
  EXPECT_EQ(PTKE_ALREADY_ATTACHED, PTKX_Hello(module_ + 1, &lock_, 0));
  EXPECT_EQ(PTK_OK, PTKX_Hello(module_, &lock_, 0));
  EXPECT_EQ(PTKE_ARGUMENT, PTKX_Hello(module_, nullptr, 0));

  PTK_INFO info{};
  uint32_t length = sizeof info;
  EXPECT_EQ(PTK_OK, Call([&] { return PTKX_GetInfo(module_, PTK_INFO_LIBRARY, &info, &length); }));
  // One context, the one SetUp created; no lock errors so far.
  EXPECT_EQ(1u, info.contexts);
  EXPECT_EQ(0u, info.lockErrors);

  EXPECT_EQ(PTK_OK, PTKX_Goodbye(module_));
  // A second Goodbye finds nothing attached, and later calls are refused the same way.
  EXPECT_EQ(PTKE_NOT_ATTACHED, PTKX_Goodbye(module_));
  EXPECT_EQ(PTKE_NOT_ATTACHED, Call([&] { return PTKX_CreateContext(module_, 0, &ctx); }));
}

TEST_F(PtkLibraryTest, PartitionKeyIsMadeOnceAndReadBack) {
  const std::string file = root_ / PTK_PARTITION_KEY_PATH;
  // The key file exists only after the first PTKX_GetPartitionKey.
  EXPECT_NE(0, access(file.c_str(), F_OK)) << "nothing before first use";
  uint8_t fingerprint[32];
  PTK_HANDLE key = Partition(fingerprint);
  EXPECT_EQ(key, Partition()) << "one object per attachment";

  struct stat st;
  ASSERT_EQ(0, stat(file.c_str(), &st));
  // The key file must be 0600 and 32 bytes, its directory 0700.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(32, st.st_size);
  ASSERT_EQ(0, stat(file.substr(0, file.rfind('/')).c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  std::string bytes = ReadAll(file);
  uint8_t digest[32];
  // The fingerprint is the SHA-256 of the file's 32 bytes.
  SHA256(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  EXPECT_EQ(0, std::memcmp(digest, fingerprint, 32));

  PTK_ATTRIBUTE attrs[3] = {PTK_Attribute(PTK_ATTR_KEY_TYPE, 0), PTK_Attribute(PTK_ATTR_CLASS, 0),
                            PTK_Attribute(99, 0)};
  ASSERT_EQ(PTK_OK, Call([&] { return PTKX_GetAttributeValue(module_, ctx_, key, attrs, 3); }));
  EXPECT_EQ(PTK_KEYTYPE_AES, attrs[0].value);
  EXPECT_EQ(PTK_CLASS_PARTITION_KEY, attrs[1].value);
  // Attribute 99 is unknown: the call still succeeds but marks it without a value.
  EXPECT_EQ(0u, attrs[2].hasValue);

  // A new attachment reads the same file.
  PTKX_Goodbye(module_);
  ASSERT_EQ(PTK_OK, PTKX_Hello(module_, &lock_, 0));
  ASSERT_EQ(PTK_OK, Call([&] { return PTKX_CreateContext(module_, 0, &ctx_); }));
  uint8_t again[32];
  Partition(again);
  // An equal fingerprint after re-attaching shows the file was read back, not remade.
  EXPECT_EQ(0, std::memcmp(again, fingerprint, 32));

  uint32_t small = 16;
  // A 16-byte fingerprint buffer is refused and the length is set to the 32 bytes needed.
  EXPECT_EQ(PTKE_BUFFER_TOO_SMALL, Call([&] {
              return PTKX_GetPartitionKey(module_, ctx_, 0, again, &small, &key);
            }));
  EXPECT_EQ(32u, small);
}

TEST_F(PtkLibraryTest, UnfitPartitionKeyFilesAreRefused) {
  const std::string file = root_ / PTK_PARTITION_KEY_PATH;
  root_.MakeDirs("/etc/opt/tarvex/ptk2");
  auto write = [&](size_t n, mode_t mode) {
    // Unlinking first removes whatever the previous case left at the path, including a symlink.
    unlink(file.c_str());
    std::ofstream(file, std::ios::binary) << std::string(n, 'k');
    chmod(file.c_str(), mode);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"readable by others", [&] { write(32, 0644); }},
      {"too short", [&] { write(31, 0600); }},
      {"too long", [&] { write(33, 0600); }},
      {"a link", [&] {
         write(32, 0600);
         // The target has a fit size and mode, so only the link itself is refused.
         rename(file.c_str(), (file + ".real").c_str());
         symlink((file + ".real").c_str(), file.c_str());
       }},
  };
  zubtest::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    PTK_HANDLE key = 0;
    // Length 0 with no buffer would give PTKE_BUFFER_TOO_SMALL for a fit file, so PTKE_KEY_STORE
    // shows the file check comes first.
    uint32_t length = 0;
    EXPECT_EQ(PTKE_KEY_STORE, Call([&] {
                return PTKX_GetPartitionKey(module_, ctx_, 0, nullptr, &length, &key);
              }));
  }
  EXPECT_FALSE(log.lines().empty()) << "each refusal says why";
}

TEST_F(PtkLibraryTest, WrappedKeysOpenOnlyUnderTheirKeyAndUnchanged) {
  PTK_HANDLE partition = Partition();
  PTK_HANDLE storageAes =
      Generate(kAes, {PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY),
                      PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_WRAP | PTK_USAGE_UNWRAP)});
  PTK_HANDLE storageDes =
      Generate(kDesKeyGen, {PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY),
                            PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_WRAP | PTK_USAGE_UNWRAP)});
  struct Case {
    const char* what;
    PTK_HANDLE kek;
    const uint8_t* oid;
    size_t iv;
    bool aesData;
    PTK_HANDLE wrongKek;
  } cases[] = {
      {"AES key under the partition key", partition, kWrapAes, 16, true, storageAes},
      {"triple-DES key under the partition key", partition, kWrapAes, 16, false, storageAes},
      {"AES key under a triple-DES key", storageDes, kDesCbc, 8, true, partition},
  };
  // 32 bytes is a whole number of blocks for both ciphers, as AES input is not padded here.
  const Bytes plain(32, 0x33), iv16(16, 1), iv8(8, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PTK_HANDLE data = DataKey(c.aesData);
    Bytes wrapped;
    ASSERT_EQ(PTK_OK, Wrap(c.oid, c.iv, c.kek, data, &wrapped));
    PTK_HANDLE opened = 0;
    ASSERT_EQ(PTK_OK, Unwrap(c.kek, wrapped, &opened));
    const uint8_t* cipher = c.aesData ? kAes : kDesCbc;
    const Bytes& iv = c.aesData ? iv16 : iv8;
    Bytes encrypted, decrypted;
    ASSERT_EQ(PTK_OK, Crypt(true, cipher, iv, data, plain, &encrypted));
    // Decrypting with the unwrapped handle what the original key encrypted proves the unwrapped
    // key is unchanged.
    ASSERT_EQ(PTK_OK, Crypt(false, cipher, iv, opened, encrypted, &decrypted));
    EXPECT_EQ(plain, decrypted);

    PTK_HANDLE none = 0;
    EXPECT_NE(PTK_OK, Unwrap(c.wrongKek, wrapped, &none));
    // Flipping one bit in each byte in turn must be detected, so every byte of the wrapped key is
    // checked.
    for (size_t i = 0; i < wrapped.size(); ++i) {
      Bytes bad = wrapped;
      bad[i] ^= 0x04;
      EXPECT_EQ(PTKE_WRAPPED_KEY, Unwrap(c.kek, bad, &none)) << "byte " << i;
    }
    // Every truncation, from 1 byte to one short of the whole, is refused.
    for (size_t n = 1; n < wrapped.size(); ++n) {
      Bytes cut(wrapped.begin(), wrapped.begin() + static_cast<long>(n));
      EXPECT_EQ(PTKE_WRAPPED_KEY, Unwrap(c.kek, cut, &none)) << n << " bytes";
    }
  }
  PTK_HANDLE data = DataKey(true);
  Bytes out;
  // The partition key is an AES key: an 8-byte IV, a triple-DES mechanism, or the DES wrap
  // identifier are each refused, as is a kek without wrap usage.
  EXPECT_EQ(PTKE_ARGUMENT, Wrap(kWrapAes, 8, partition, data, &out)) << "IV of the wrong size";
  EXPECT_EQ(PTKE_BAD_KEY, Wrap(kDesCbc, 8, partition, data, &out)) << "mechanism of another key";
  EXPECT_EQ(PTKE_BAD_ALGORITHM, Wrap(kWrapDes, 8, partition, data, &out));
  EXPECT_EQ(PTKE_BAD_KEY, Wrap(kWrapAes, 16, data, partition, &out)) << "no wrap usage";
}

TEST_F(PtkLibraryTest, CiphersCheckLengthsKeysAndOperations) {
  PTK_HANDLE aes = DataKey(true), des = DataKey(false);
  const Bytes iv16(16, 7), iv8(8, 9);
  Bytes out;
  // 15 bytes is not a whole AES block.
  EXPECT_EQ(PTKE_DATA_LENGTH, Crypt(true, kAes, iv16, aes, Bytes(15, 1), &out))
      << "AES is not padded by the library";
  ASSERT_EQ(PTK_OK, Crypt(true, kAes, iv16, aes, Bytes(32, 1), &out));
  EXPECT_EQ(32u, out.size());
  // 13 bytes pad to two 8-byte blocks.
  ASSERT_EQ(PTK_OK, Crypt(true, kDesCbc, iv8, des, Bytes(13, 1), &out));
  EXPECT_EQ(16u, out.size()) << "triple-DES is padded";
  Bytes back;
  ASSERT_EQ(PTK_OK, Crypt(false, kDesCbc, iv8, des, out, &back));
  EXPECT_EQ(Bytes(13, 1), back);

  // A triple-DES key with the AES mechanism, then an 8-byte IV for AES; both fail at Init, so no
  // operation is left.
  EXPECT_EQ(PTKE_BAD_KEY, Crypt(true, kAes, iv16, des, Bytes(16, 1), &out));
  EXPECT_EQ(PTKE_ARGUMENT, Crypt(true, kAes, iv8, aes, Bytes(16, 1), &out));
  uint8_t buffer[64];
  uint32_t length = sizeof buffer;
  // With no operation started, Encrypt is refused.
  EXPECT_EQ(PTKE_OPERATION, Call([&] {
              return PTKX_Encrypt(module_, ctx_, buffer, 16, buffer, &length);
            }));

  // A short output buffer reports the size and keeps the operation.
  CAlg a(kAes, iv16);
  ASSERT_EQ(PTK_OK, Call([&] { return PTKX_DataEncryptInit(module_, ctx_, &a.alg, aes); }));
  // 32 input bytes need 32 output bytes; 31 is refused, the needed length is reported, and the
  // operation stays usable.
  length = 31;
  Bytes in(32, 5);
  EXPECT_EQ(PTKE_BUFFER_TOO_SMALL, Call([&] {
              return PTKX_EncryptUpdate(module_, ctx_, in.data(), 32, buffer, &length);
            }));
  EXPECT_EQ(32u, length);
  length = sizeof buffer;
  EXPECT_EQ(PTK_OK, Call([&] {
              // Of 20 bytes, one 16-byte block is output and 4 are held, so Final cannot finish
              // without padding.
              return PTKX_EncryptUpdate(module_, ctx_, in.data(), 20, buffer, &length);
            }));
  EXPECT_EQ(16u, length);
  length = sizeof buffer;
  EXPECT_EQ(PTKE_DATA_LENGTH, Call([&] { return PTKX_EncryptFinal(module_, ctx_, buffer, &length); }))
      << "4 bytes left over";
}

TEST_F(PtkLibraryTest, ObjectsAreFoundByAttributesAndDestroyed) {
  PTK_HANDLE storage = Generate(kAes, {PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY),
                                       PTK_Attribute(PTK_ATTR_SENSITIVE, 1),
                                       PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_WRAP)});
  DataKey(true);
  // Returns at most 4 handles; t is taken by value so its data stays valid during the call.
  auto find = [&](std::vector<PTK_ATTRIBUTE> t) {
    EXPECT_EQ(PTK_OK, Call([&] {
                return PTKX_FindObjectsInit(module_, ctx_, t.data(),
                                            static_cast<uint32_t>(t.size()));
              }));
    PTK_HANDLE found[4] = {};
    uint32_t count = 4;
    EXPECT_EQ(PTK_OK, Call([&] { return PTKX_FindObjects(module_, ctx_, found, &count); }));
    return std::vector<PTK_HANDLE>(found, found + count);
  };
  // The data key is sensitive but not a storage key, so only the storage key matches both.
  EXPECT_EQ(std::vector<PTK_HANDLE>{storage},
            find({PTK_Attribute(PTK_ATTR_SENSITIVE, 1),
                  PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY)}));
  // The storage key and the data key; this test never creates the partition key.
  EXPECT_EQ(2u, find({PTK_Attribute(PTK_ATTR_KEY_TYPE, PTK_KEYTYPE_AES)}).size());
  EXPECT_TRUE(find({PTK_Attribute(PTK_ATTR_CLASS, 5)}).empty());
  EXPECT_EQ(PTK_OK, Call([&] { return PTKX_DestroyObject(module_, ctx_, storage); }));
  // A destroyed handle is gone, so destroying it again fails.
  EXPECT_EQ(PTKE_BAD_HANDLE, Call([&] { return PTKX_DestroyObject(module_, ctx_, storage); }));
  EXPECT_TRUE(find({PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY)}).empty());

  CAlg bad(kAes);
  std::vector<PTK_ATTRIBUTE> t = {PTK_Attribute(PTK_ATTR_KEY_BITS, 256)};
  PTK_HANDLE key;
  // A 256-bit template contradicts the AES-128 mechanism.
  EXPECT_EQ(PTKE_BAD_TEMPLATE, Call([&] {
              return PTKX_GenerateKey(module_, ctx_, &bad.alg, t.data(), 1, nullptr, &key, 0);
            }));
  PTK_ALGORITHM_INFO info{};
  EXPECT_EQ(PTK_OK, Call([&] { return PTKX_GetAlgorithmInfo(module_, kAes, &info); }));
  EXPECT_EQ(16u, info.blockSize);
  // The DES wrap identifier is unknown here too.
  EXPECT_EQ(PTKE_BAD_ALGORITHM, Call([&] { return PTKX_GetAlgorithmInfo(module_, kWrapDes, &info); }));
}
