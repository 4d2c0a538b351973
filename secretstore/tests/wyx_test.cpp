// Protect and unprotect: round trips, sizes, the store's error codes, blobs
// that were tampered with or cut short, and the AES padding checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>

#include "ptk/ptk2_template.h"
#include "secret_testing.h"
#include "secretstore/ptkshim.h"
#include "zubtest/zubtest.h"

using namespace secrettest;

namespace {

// Each test ends with WyxShutdown in TearDown, so no attachment carries over from one test to the
// next; KeyFile is where the partition key file sits under this test's own temporary root.
class WyxTest : public ::testing::Test {
 protected:
  void TearDown() override { WyxShutdown(); }
  std::string KeyFile() const { return root_ / PTK_PARTITION_KEY_PATH; }
  zubtest::TempRoot root_;
};

// The algorithm it returns points into `*p` and `iv`, so both must outlive every use of it; with a
// null `iv` no parameters are set and `p` is never touched, which is why a null `p` is allowed
// then.
PTK_ALGORITHM Algorithm(const uint8_t* oid, PTK_PARAMETERS* p, const uint8_t* iv, uint32_t n) {
  PTK_ALGORITHM a{};
  a.identifier = oid;
  if (iv) {
    *p = PTK_PARAMETERS{};
    p->count = 1;
    p->parameter.type = static_cast<uint32_t>(PTK_PARAM_IV);
    p->parameter.length = n;
    p->parameter.value = iv;
    a.parameters = p;
    a.parametersLength = sizeof *p;
  }
  return a;
}

// Builds an AES blob around a plaintext of whole blocks chosen by the test
// (padding included), through the library as the store would.
Bytes CraftAesBlob(const Bytes& padded) {
  // Both key and wrap go through the library directly, so the store must already be attached
  // (AesPaddingIsChecked protects once first).
  static const uint8_t kAes[] = PTK_OID_AES128_CBC;
  static const uint8_t kWrap[] = PTK_OID_WRAP_AES;
  PTK_HANDLE ctx = 0, partition = 0, dataKey = 0;
  EXPECT_EQ(0, PTK_CreateContext(0, &ctx));
  uint8_t fingerprint[32];
  uint32_t length = sizeof fingerprint;
  EXPECT_EQ(0, PTK_GetPartitionKey(ctx, 0, fingerprint, &length, &partition));
  PTK_ALGORITHM keygen = Algorithm(kAes, nullptr, nullptr, 0);
  PTK_ATTRIBUTE t[3] = {PTK_Attribute(PTK_ATTR_USAGE, 0x110000),
                        PTK_Attribute(PTK_ATTR_KEY_BITS, 128),
                        PTK_Attribute(PTK_ATTR_SENSITIVE, 1)};
  uint32_t bits;
  EXPECT_EQ(0, PTK_GenerateKey(ctx, &keygen, t, 3, &bits, &dataKey, 0xFFFFFFFF));
  uint8_t wrapIv[16], iv[16];
  EXPECT_EQ(0, PTK_GetRandom(ctx, wrapIv, 16));
  EXPECT_EQ(0, PTK_GetRandom(ctx, iv, 16));
  PTK_PARAMETERS p1, p2;
  PTK_ALGORITHM wrap = Algorithm(kWrap, &p1, wrapIv, 16);
  uint8_t wrapped[256];
  uint32_t w = sizeof wrapped;
  EXPECT_EQ(0, PTK_WrapKey(ctx, &wrap, 0, nullptr, partition, dataKey, wrapped, &w));
  PTK_ALGORITHM enc = Algorithm(kAes, &p2, iv, 16);
  EXPECT_EQ(0, PTK_DataEncryptInit(ctx, &enc, dataKey));
  // Sized one block larger than the input as spare room; `c` comes back as the length actually
  // written and is the only length used afterwards.
  Bytes cipher(padded.size() + 16);
  uint32_t c = static_cast<uint32_t>(cipher.size());
  EXPECT_EQ(0, PTK_Encrypt(ctx, padded.data(), static_cast<uint32_t>(padded.size()),
                           cipher.data(), &c));
  // Only the wrapped copy of the data key survives, so unprotecting this blob has to unwrap it
  // with the partition key.
  PTK_DestroyObject(ctx, dataKey);
  PTK_DestroyContext(ctx);

  // Word order here is the one SetWord indexes in the other tests: 0 magic, 1 version, 2 name
  // length, 3 wrapped key length, 4 ciphertext length, 5 IV length, 6 key source, 7 cipher.
  WyxBlobHeader h{WYX_MAGIC, 1, kBagNameLength, w, c, 16, WYX_KEY_SOURCE_PARTITION,
                  WYX_CIPHER_AES};
  // Laid out as header, bag name, wrapped key, IV, ciphertext, the order the size check in
  // RoundTripsWithAesAndTripleDes adds up.
  Bytes blob(sizeof h);
  std::memcpy(blob.data(), &h, sizeof h);
  blob.insert(blob.end(), BagName(), BagName() + kBagNameLength);
  blob.insert(blob.end(), wrapped, wrapped + w);
  blob.insert(blob.end(), iv, iv + 16);
  blob.insert(blob.end(), cipher.begin(), cipher.begin() + c);
  return blob;
}

}  // namespace

// The ciphertext length is the plaintext rounded up to the next whole block, with a full block
// added when already aligned: AES 15 gives 16 and 32 gives 48; triple-DES 13 gives 16 and 0 gives
// 8.
TEST_F(WyxTest, RoundTripsWithAesAndTripleDes) {
  struct Case {
    int32_t mode;
    uint32_t cipher, iv;
    size_t length;
    uint32_t cipherLength;
  } cases[] = {
      {WYX_MODE_PARTITION, WYX_CIPHER_AES, 16, 0, 16},
      {WYX_MODE_PARTITION, WYX_CIPHER_AES, 16, 15, 16},
      {WYX_MODE_PARTITION, WYX_CIPHER_AES, 16, 32, 48},  // a whole block of padding
      {WYX_MODE_PARTITION, WYX_CIPHER_AES, 16, 1024, 1040},
      {WYX_MODE_PARTITION_DES, WYX_CIPHER_DES3, 8, 0, 8},
      {WYX_MODE_PARTITION_DES, WYX_CIPHER_DES3, 8, 13, 16},
      {WYX_MODE_PARTITION_DES, WYX_CIPHER_DES3, 8, 1024, 1032},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.length) + " bytes");
    Bytes data = Pattern(c.length);
    int32_t rc;
    Bytes blob = Protect(data, c.mode, &rc);
    ASSERT_EQ(WYX_OK, rc);
    WyxBlobHeader h = Header(blob);
    EXPECT_EQ(WYX_MAGIC, h.magic);
    EXPECT_EQ(1u, h.version);
    EXPECT_EQ(kBagNameLength, h.nameLength);
    EXPECT_EQ(c.cipher, h.cipher);
    EXPECT_EQ(c.iv, h.ivLength);
    EXPECT_EQ(WYX_KEY_SOURCE_PARTITION, h.keySource);
    EXPECT_EQ(c.cipherLength, h.cipherTextLength);
    EXPECT_LE(h.wrappedKeyLength, 256u);
    // Size is a 32-byte header, then name, wrapped key, IV and ciphertext, e.g. AES with 15 bytes
    // is 32 + 13 + w + 16 + 16.
    EXPECT_EQ(blob.size(), 32 + h.nameLength + h.wrappedKeyLength + h.ivLength + c.cipherLength);
    EXPECT_EQ(0, std::memcmp(blob.data() + 32, BagName(), kBagNameLength));

    // A null output buffer makes this a size query: it reports the ciphertext length, and only a
    // real unprotect narrows it to the plaintext length.
    uint32_t size = 0;
    EXPECT_EQ(WYX_OK, WyxUnprotect(BagName(), kBagNameLength, blob.data(),
                                   static_cast<uint32_t>(blob.size()), nullptr, &size));
    EXPECT_EQ(c.cipherLength, size);  // an upper bound of the plaintext
    EXPECT_EQ(data, Unprotect(blob, &rc, &size));
    EXPECT_EQ(WYX_OK, rc);
    EXPECT_EQ(c.length, size);
  }
  // The key file exists only once the library has been used, and the check requires mode 0600.
  struct stat st;
  ASSERT_EQ(0, stat(KeyFile().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

// The size of a 40-byte secret under a 13-byte name must be 13 + 1 + 32 + 320 = 366, found without
// touching the library, which the missing key file confirms.
TEST_F(WyxTest, SizeQueryNeedsNoLibraryAndShortCapacityFails) {
  Bytes data = Pattern(40);
  int32_t size = 0;
  ASSERT_EQ(WYX_OK, WyxProtect(BagName(), 13, WYX_MODE_PARTITION, data.data(), 40, nullptr,
                               &size));
  EXPECT_EQ(13 + 1 + 32 + 320, size);
  struct stat st;
  EXPECT_NE(0, stat(KeyFile().c_str(), &st)) << "the size query touched the library";

  // One byte short fails before the library is used, again leaving no key file, and leaves the
  // caller's size as given.
  Bytes out(static_cast<size_t>(size) - 1);
  int32_t capacity = size - 1;
  EXPECT_EQ(WYX_ERR_CAPACITY, WyxProtect(BagName(), 13, WYX_MODE_PARTITION, data.data(), 40,
                                         out.data(), &capacity));
  EXPECT_EQ(size - 1, capacity) << "a failed protect leaves size unchanged";
  EXPECT_NE(0, stat(KeyFile().c_str(), &st));
}

TEST_F(WyxTest, ProtectRefusesBadArguments) {
  Bytes data = Pattern(8);
  Bytes out(1024);
  int32_t size = 1024;
  // Modes 3 and 0 are both refused, and storage-key mode fails while no storage key exists.
  EXPECT_EQ(WYX_ERR_MODE, WyxProtect(BagName(), 13, 3, data.data(), 8, out.data(), &size));
  EXPECT_EQ(WYX_ERR_MODE, WyxProtect(BagName(), 13, 0, data.data(), 8, out.data(), &size));
  EXPECT_EQ(WYX_ERR_NO_STORAGE_KEY,
            WyxProtect(BagName(), 13, WYX_MODE_STORAGE_KEY, data.data(), 8, out.data(), &size));
  // A negative length, null data and a null size pointer are each argument errors, even for a size
  // query.
  EXPECT_EQ(WYX_ERR_ARGUMENT,
            WyxProtect(BagName(), 13, WYX_MODE_PARTITION, data.data(), -1, nullptr, &size));
  EXPECT_EQ(WYX_ERR_ARGUMENT,
            WyxProtect(BagName(), 13, WYX_MODE_PARTITION, nullptr, 8, nullptr, &size));
  EXPECT_EQ(WYX_ERR_ARGUMENT,
            WyxProtect(BagName(), 13, WYX_MODE_PARTITION, data.data(), 8, nullptr, nullptr));
  // None of the failed calls changed `size`.
  EXPECT_EQ(1024, size);
}

TEST_F(WyxTest, StoredKeyObjectWrapsWhenOneExists) {
  // The library offers a stored key object once a storage key exists.
  uint64_t id = 1;
  // The test attaches to the library itself to create a storage-class key, then detaches with
  // PTK_Shutdown at the end.
  ASSERT_EQ(0, PTK_Init(&id));
  static const uint8_t kAes[] = PTK_OID_AES128_CBC;
  PTK_ALGORITHM keygen{};
  keygen.identifier = kAes;
  PTK_ATTRIBUTE t[3] = {PTK_Attribute(PTK_ATTR_CLASS, PTK_CLASS_STORAGE_KEY),
                        PTK_Attribute(PTK_ATTR_SENSITIVE, 1),
                        PTK_Attribute(PTK_ATTR_USAGE, PTK_USAGE_WRAP | PTK_USAGE_UNWRAP)};
  PTK_HANDLE ctx, storage;
  ASSERT_EQ(0, PTK_CreateContext(0, &ctx));
  ASSERT_EQ(0, PTK_GenerateKey(ctx, &keygen, t, 3, nullptr, &storage, 0xFFFFFFFF));
  PTK_DestroyContext(ctx);

  Bytes data = Pattern(20);
  int32_t rc;
  uint32_t size;
  Bytes blob = Protect(data, WYX_MODE_STORAGE_KEY, &rc);
  ASSERT_EQ(WYX_OK, rc);
  EXPECT_EQ(WYX_KEY_SOURCE_STORAGE, Header(blob).keySource);
  EXPECT_EQ(data, Unprotect(blob, &rc, &size));
  // The partition key does not open it.
  Bytes other = blob;
  // Word 6 is the key source; relabelling the blob as partition-wrapped makes the unwrap fail, and
  // the library's code is passed through unchanged.
  SetWord(other, 6, WYX_KEY_SOURCE_PARTITION);
  Unprotect(other, &rc, &size);
  EXPECT_EQ(PTKE_WRAPPED_KEY, rc);
  PTK_Shutdown();
}

// Every case changes one header word and expects its own error code, with `size` forced to 0
// whatever capacity was passed.
TEST_F(WyxTest, UnprotectReportsEachFaultWithSizeZero) {
  int32_t rc;
  Bytes good = Protect(Pattern(40), WYX_MODE_PARTITION, &rc);
  ASSERT_EQ(WYX_OK, rc);
  const WyxBlobHeader h = Header(good);
  struct Case {
    const char* what;
    size_t word;  // header word to set, or 8 for none
    uint32_t value;
    int32_t expected;
  } cases[] = {
      {"magic 0xA12C", 0, 0xA12C, WYX_ERR_FORMAT},
      {"byte-swapped magic", 0, 0x2BA10000, WYX_ERR_FORMAT},
      {"version 2", 1, 2, WYX_ERR_VERSION},
      {"name length beyond the blob", 2, 0x7FFFFFFF, WYX_ERR_BLOB_LENGTH},
      {"wrapped key above 256", 3, 257, WYX_ERR_BLOB_LENGTH},
      {"wrapped key length wrapping around", 3, 0xFFFFFFF0, WYX_ERR_BLOB_LENGTH},
      {"ciphertext beyond the blob", 4, h.cipherTextLength + 1, WYX_ERR_BLOB_LENGTH},
      {"IV length of triple-DES on AES", 5, 8, WYX_ERR_BLOB_LENGTH},
      {"key source 3", 6, 3, WYX_ERR_MODE},
      {"cipher 3", 7, 3, WYX_ERR_FORMAT},
      {"wrapped key one byte short", 3, h.wrappedKeyLength - 1, PTKE_WRAPPED_KEY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes blob = good;
    SetWord(blob, c.word, c.value);
    uint32_t size = 99;
    Bytes out(4096);
    size = static_cast<uint32_t>(out.size());
    EXPECT_EQ(c.expected, WyxUnprotect(BagName(), 13, blob.data(),
                                       static_cast<uint32_t>(blob.size()), out.data(), &size));
    EXPECT_EQ(0u, size);
  }
  // A version other than 1 fails the size query as well.
  Bytes v2 = good;
  // The version is checked even on a size query, which also zeroes size (7 becomes 0).
  SetWord(v2, 1, 2);
  uint32_t size = 7;
  EXPECT_EQ(WYX_ERR_VERSION, WyxUnprotect(BagName(), 13, v2.data(),
                                          static_cast<uint32_t>(v2.size()), nullptr, &size));
  EXPECT_EQ(0u, size);

  // The bag name must match in length and bytes; the capacity must hold C.
  Unprotect(good, &rc, &size, BagName(), 12);
  EXPECT_EQ(WYX_ERR_NAME, rc);
  EXPECT_EQ(0u, size);
  Unprotect(good, &rc, &size, "QorUPProtecT", 13);
  EXPECT_EQ(WYX_ERR_NAME, rc);
  // 40 bytes of AES plaintext give 48 bytes of ciphertext; a 47-byte buffer is refused although
  // the plaintext would fit, because the capacity must hold the whole ciphertext.
  Bytes out(h.cipherTextLength - 1);
  size = static_cast<uint32_t>(out.size());
  EXPECT_EQ(WYX_ERR_CAPACITY, WyxUnprotect(BagName(), 13, good.data(),
                                           static_cast<uint32_t>(good.size()), out.data(), &size));
  EXPECT_EQ(0u, size);
}

TEST_F(WyxTest, TruncatedAndTamperedBlobsFailWithoutStrayReads) {
  for (int32_t mode : {WYX_MODE_PARTITION, WYX_MODE_PARTITION_DES}) {
    int32_t rc;
    Bytes good = Protect(Pattern(40), mode, &rc);
    ASSERT_EQ(WYX_OK, rc);
    // Every prefix, each in a buffer of exactly its own length.
    for (size_t n = 0; n < good.size(); ++n) {
      Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
      uint32_t size;
      Unprotect(cut, &rc, &size);
      EXPECT_LT(rc, 0) << n << " bytes";
      EXPECT_EQ(0u, size);
    }
    // Every byte of the header, the name and the wrapped key is checked:
    // the wrap is authenticated.
    const WyxBlobHeader h = Header(good);
    // Header, name and wrapped key: a flip of bit 0 anywhere here must fail.
    const size_t checked = 32 + h.nameLength + h.wrappedKeyLength;
    for (size_t i = 0; i < checked; ++i) {
      Bytes bad = good;
      bad[i] ^= 0x01;
      uint32_t size;
      Unprotect(bad, &rc, &size);
      EXPECT_LT(rc, 0) << "byte " << i;
      EXPECT_EQ(0u, size);
    }
    // The IV and ciphertext carry no check of their own; a change there
    // must still stay inside the buffers.
    for (size_t i = checked; i < good.size(); ++i) {
      Bytes bad = good;
      bad[i] ^= 0x80;
      uint32_t size;
      Bytes out = Unprotect(bad, &rc, &size);
      if (rc != WYX_OK) {
        EXPECT_EQ(0u, size);
      }
    }
  }
}

TEST_F(WyxTest, AesPaddingIsChecked) {
  int32_t rc;
  // Attaches the store so CraftAesBlob can create a library context.
  Protect(Pattern(1), WYX_MODE_PARTITION, &rc);  // attaches the store
  ASSERT_EQ(WYX_OK, rc);
  // Sixteen bytes of 0x41 whose last bytes are `tail`.
  auto block = [](std::initializer_list<uint8_t> tail) {
    Bytes b(16, 0x41);
    std::copy(tail.begin(), tail.end(), b.end() - static_cast<long>(tail.size()));
    return b;
  };
  struct Case {
    const char* what;
    Bytes plain;
    int32_t expected;
    uint32_t length;
  } cases[] = {
      {"last byte 17", block({17}), WYX_ERR_BAG, 0},
      {"padding 4 4 3 4", block({4, 4, 3, 4}), WYX_ERR_BAG, 0},
      {"padding of 2", block({2, 2}), WYX_OK, 14},
      {"a last byte of 0 removes nothing", block({0}), WYX_OK, 16},
      {"no blocks at all", Bytes(), WYX_ERR_AES_LENGTH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes blob = CraftAesBlob(c.plain);
    uint32_t size;
    Bytes out = Unprotect(blob, &rc, &size);
    EXPECT_EQ(c.expected, rc);
    EXPECT_EQ(c.length, size);
    if (rc == WYX_OK) {
      EXPECT_EQ(Bytes(c.plain.begin(), c.plain.begin() + c.length), out);
    }
  }
}

TEST_F(WyxTest, ShutdownThenProtectAttachesAgainAndBagsStoreNothing) {
  int32_t rc;
  Bytes data = Pattern(5);
  Bytes first = Protect(data, WYX_MODE_PARTITION, &rc);
  ASSERT_EQ(WYX_OK, rc);
  // WyxInit on an already attached store still returns WYX_OK.
  EXPECT_EQ(WYX_OK, WyxInit());
  EXPECT_EQ(WYX_OK, WyxShutdown());
  PTK_HANDLE ctx;
  // After WyxShutdown no context can be created, yet the next unprotect attaches again and opens
  // the blob made before.
  EXPECT_EQ(PTKE_NOT_ATTACHED, PTK_CreateContext(0, &ctx));
  uint32_t size;
  EXPECT_EQ(data, Unprotect(first, &rc, &size));
  EXPECT_EQ(WYX_OK, rc);

  uint32_t count = 0;
  // Each bag call returns WYX_ERR_BAG instead of storing or listing anything.
  EXPECT_EQ(WYX_ERR_BAG, WyxPut("a", 1, "b", 1));
  EXPECT_EQ(WYX_ERR_BAG, WyxGet("a", 1, nullptr, &count));
  EXPECT_EQ(WYX_ERR_BAG, WyxDeleteBag("a", 1));
  EXPECT_EQ(WYX_ERR_BAG, WyxDeleteAllBags());
  EXPECT_EQ(WYX_ERR_BAG, WyxBagCount(&count));
  EXPECT_EQ(WYX_ERR_BAG, WyxBagList(nullptr, &count));
}

TEST_F(WyxTest, ThreadsProtectAndUnprotectAtOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Six threads make 40 round trips each, lengths t * 13 + i from 0 to 104, with even i using AES
  // and odd i triple-DES; failures are counted atomically and checked only after every thread has
  // joined.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        Bytes data = Pattern(static_cast<size_t>(t * 13 + i));
        int32_t rc;
        uint32_t size;
        Bytes blob = Protect(data, (i & 1) ? WYX_MODE_PARTITION_DES : WYX_MODE_PARTITION, &rc);
        if (rc != WYX_OK || Unprotect(blob, &rc, &size) != data || rc != WYX_OK) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}
