// Protect and unprotect of 64 bytes, against the same work done
// directly with EVP: a fresh AES-128 data key wrapped (AES-256-GCM, 16-byte
// IV, 16-byte header as additional data) under a machine key, the data
// encrypted with AES-128-CBC and a padding block, then unwrapped and
// decrypted. The two cases run interleaved (zubbench/interleave.h), so one
// run gives a stable ratio. Runs under a private installation root of its own.
//   bench_secret [rounds [batch]]
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "secretstore/wyx.h"
#include "zubbench/interleave.h"

namespace {

// sizeof counts the terminating null, so the length passed to the store includes it.
const char kName[] = "QorUPProtect";

bool ProtectUnprotect64(const std::vector<uint8_t>& data) {
  int32_t size = 0;
  // A first call with no output buffer reports the blob size, which then sizes the buffer for the
  // real call.
  WyxProtect(kName, sizeof kName, WYX_MODE_PARTITION, data.data(), 64, nullptr, &size);
  std::vector<uint8_t> blob(static_cast<size_t>(size));
  if (WyxProtect(kName, sizeof kName, WYX_MODE_PARTITION, data.data(), 64, blob.data(), &size) != 0)
    return false;
  uint32_t plainSize = 0;
  // Same two-call pattern: the size query, then the decrypt into a buffer of the reported size.
  WyxUnprotect(kName, sizeof kName, blob.data(), static_cast<uint32_t>(size), nullptr, &plainSize);
  std::vector<uint8_t> plain(plainSize);
  if (WyxUnprotect(kName, sizeof kName, blob.data(), static_cast<uint32_t>(size), plain.data(),
                   &plainSize) != 0 ||
      plainSize != 64)
    return false;
  plain.resize(plainSize);
  return plain == data;
}

// Holds both ciphers, one context reused for every step and a random machine key made once, so the
// direct case pays no fetch or allocation per round.
struct CDirect {
  EVP_CIPHER* cbc = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  uint8_t machineKey[32];
  CDirect() { RAND_priv_bytes(machineKey, sizeof machineKey); }
  ~CDirect() {
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cbc);
    EVP_CIPHER_free(gcm);
  }
  // Sets the context up for AES-256-GCM under the machine key with a 16-byte IV, then feeds the 16
  // header bytes as additional data; enc 1 wraps and 0 unwraps.
  bool Gcm(int enc, const uint8_t* iv, const uint8_t* aad) {
    int n;
    return EVP_CipherInit_ex(ctx, gcm, nullptr, nullptr, nullptr, enc) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1 &&
           EVP_CipherInit_ex(ctx, nullptr, nullptr, machineKey, iv, enc) == 1 &&
           EVP_CipherUpdate(ctx, nullptr, &n, aad, 16) == 1;
  }
};

bool DirectEvp64(CDirect& d, const std::vector<uint8_t>& data) {
  // wrapped holds the 16-byte wrapped key and then the 16-byte tag; cipher fits 64 data bytes plus
  // a padding block.
  uint8_t key[16], wrapIv[16], header[16] = {1, 12, 12, 16}, wrapped[32], iv[16];
  uint8_t cipher[80], plain[96], unwrapped[16];
  int n1 = 0, n2 = 0;
  bool ok = RAND_priv_bytes(key, 16) == 1 && RAND_bytes(wrapIv, 16) == 1 &&
            d.Gcm(1, wrapIv, header) && EVP_EncryptUpdate(d.ctx, wrapped, &n1, key, 16) == 1 &&
            EVP_EncryptFinal_ex(d.ctx, wrapped + n1, &n2) == 1 &&
            EVP_CIPHER_CTX_ctrl(d.ctx, EVP_CTRL_GCM_GET_TAG, 16, wrapped + 16) == 1;
  ok = ok && RAND_bytes(iv, 16) == 1 && EVP_EncryptInit_ex2(d.ctx, d.cbc, key, iv, nullptr) == 1 &&
       EVP_EncryptUpdate(d.ctx, cipher, &n1, data.data(), 64) == 1 &&
       EVP_EncryptFinal_ex(d.ctx, cipher + n1, &n2) == 1;
  // 64 bytes are a whole number of AES blocks, so the padding adds a full block and c is 80.
  int c = n1 + n2;
  // The tag is set before the final call, so a wrong tag makes DecryptFinal fail and ok false.
  ok = ok && d.Gcm(0, wrapIv, header) &&
       EVP_DecryptUpdate(d.ctx, unwrapped, &n1, wrapped, 16) == 1 &&
       EVP_CIPHER_CTX_ctrl(d.ctx, EVP_CTRL_GCM_SET_TAG, 16, wrapped + 16) == 1 &&
       EVP_DecryptFinal_ex(d.ctx, unwrapped + n1, &n2) == 1;
  // Decrypts with the unwrapped key and the same IV; padding removal must give back exactly 64
  // bytes.
  ok = ok && EVP_DecryptInit_ex2(d.ctx, d.cbc, unwrapped, iv, nullptr) == 1 &&
       EVP_DecryptUpdate(d.ctx, plain, &n1, cipher, c) == 1 &&
       EVP_DecryptFinal_ex(d.ctx, plain + n1, &n2) == 1 && n1 + n2 == 64;
  return ok && std::memcmp(plain, data.data(), 64) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  const int batch = argc > 2 ? std::atoi(argv[2]) : 500;
  // mkdtemp replaces the X's with a unique suffix in place and creates the directory.
  char root[] = "/tmp/bench_secret.XXXXXX";
  if (!mkdtemp(root)) return 1;
  // The store works under this private root; the cleanup below removes the key file it leaves
  // there.
  setenv("ZUB_ROOT", root, 1);
  long failures = 0;
  {
    const std::vector<uint8_t> data(64, 0x5a);
    CDirect direct;
    zubbench::CInterleaved bench;
    const size_t store = bench.Add("protect+unprotect", [&] { return ProtectUnprotect64(data); });
    const size_t evp = bench.Add("direct EVP", [&] { return DirectEvp64(direct, data); });
    bench.Run(rounds, batch, batch);
    std::printf("%d rounds of %d, interleaved; 64 bytes\n", rounds, batch);
    // Adds the count that Report returns, and a nonzero total makes the exit status 1.
    failures += bench.Report({store, evp}, 18);
    bench.ReportRatio("protect+unprotect / direct EVP", store, evp);
  }
  // The store is shut down before its key file and directories are removed.
  WyxShutdown();
  std::string key = std::string(root) + "/etc/opt/tarvex/ptk2/partition.key";
  unlink(key.c_str());
  // Deepest directory first, ending with the root itself through the empty suffix; rmdir removes
  // only empty directories, so any other leftover keeps them in place.
  for (const char* d : {"/etc/opt/tarvex/ptk2", "/etc/opt/tarvex", "/etc/opt", "/etc", ""})
    rmdir((std::string(root) + d).c_str());
  return failures ? 1 : 0;
}
