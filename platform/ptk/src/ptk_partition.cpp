// The machine ("partition") key: 32 bytes from the CSPRNG in a 0600 file
// under the installation root. The first process that needs it makes the
// file; a lab gives every node and monitor of one cluster a copy of the same
// file, so that a blob protected on one node opens on the others.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <climits>
#include <cstring>
#include <string>

#include "ptk_internal.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"

namespace ptk {
namespace {

// Creates the missing directories above `file`; the key's own folder is
// private to its owner.
bool MakeParents(const std::string& file) {
  size_t last = file.rfind('/');
  if (last == std::string::npos || last == 0) return true;
  std::string dir = file.substr(0, last);
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    mode_t mode = pos == dir.size() ? 0700 : 0755;
    if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Reads an existing key file. PTK_OK, PTKE_KEY_STORE, or ENOENT through
// *missing when there is none.
int32_t ReadKeyFile(const std::string& path, uint8_t* key, bool* missing) {
  *missing = false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      *missing = true;
      return PTKE_KEY_STORE;
    }
    ZUBLIB_Log(LOG_ERR, "libptk2: cannot open the partition key file %s: %s\n", path.c_str(),
               strerror(errno));
    return PTKE_KEY_STORE;
  }
  struct stat st;
  int32_t rc = PTKE_KEY_STORE;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ZUBLIB_Log(LOG_ERR, "libptk2: %s is not a regular file\n", path.c_str());
  } else if (st.st_mode & 077) {
    ZUBLIB_Log(LOG_ERR, "libptk2: the partition key file %s is open to group or others; "
                        "it must have mode 0600\n", path.c_str());
  } else if (st.st_size != PTK_PARTITION_KEY_LENGTH) {
    ZUBLIB_Log(LOG_ERR, "libptk2: the partition key file %s does not hold a key\n",
               path.c_str());
  } else {
    if (zub::ReadUpTo(fd, key, PTK_PARTITION_KEY_LENGTH) == PTK_PARTITION_KEY_LENGTH) rc = PTK_OK;
  }
  close(fd);
  return rc;
}

// Makes a new key file. Written under a temporary name and linked into
// place, so that of two processes that start at once one key wins and both
// use it.
int32_t CreateKeyFile(const std::string& path, uint8_t* key, bool* lost) {
  *lost = false;
  if (!MakeParents(path)) {
    ZUBLIB_Log(LOG_ERR, "libptk2: cannot create the folder of %s: %s\n", path.c_str(),
               strerror(errno));
    return PTKE_KEY_STORE;
  }
  if (RAND_priv_bytes(key, PTK_PARTITION_KEY_LENGTH) != 1) return PTKE_RANDOM;
  std::string tmpl = path + ".XXXXXX";
  int fd = mkostemp(&tmpl[0], O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    ZUBLIB_Log(LOG_ERR, "libptk2: cannot create %s: %s\n", tmpl.c_str(), strerror(errno));
    return PTKE_KEY_STORE;
  }
  bool ok = fchmod(fd, 0600) == 0 && zub::WriteAll(fd, key, PTK_PARTITION_KEY_LENGTH) &&
            fsync(fd) == 0;
  close(fd);
  int32_t rc = PTKE_KEY_STORE;
  if (ok) {
    if (link(tmpl.c_str(), path.c_str()) == 0) {
      rc = PTK_OK;
    } else if (errno == EEXIST) {
      *lost = true;
    } else {
      ZUBLIB_Log(LOG_ERR, "libptk2: cannot create %s: %s\n", path.c_str(), strerror(errno));
    }
  }
  unlink(tmpl.c_str());
  if (rc != PTK_OK) OPENSSL_cleanse(key, PTK_PARTITION_KEY_LENGTH);
  return rc;
}

}  // namespace

int32_t LoadPartitionKey(CKey& key) {
  char buf[PATH_MAX];
  if (!ZUBLIB_RootPath(PTK_PARTITION_KEY_PATH, buf, sizeof buf)) return PTKE_KEY_STORE;
  std::string path = buf;
  bool missing = false;
  int32_t rc = ReadKeyFile(path, key.bytes, &missing);
  if (missing) {
    bool lost = false;
    rc = CreateKeyFile(path, key.bytes, &lost);
    if (lost) rc = ReadKeyFile(path, key.bytes, &missing);
  }
  if (rc != PTK_OK) return rc;
  key.cls = PTK_CLASS_PARTITION_KEY;
  key.sensitive = 1;
  key.bits = 256;
  key.type = PTK_KEYTYPE_AES;
  key.usage = PTK_USAGE_WRAP | PTK_USAGE_UNWRAP;
  key.length = PTK_PARTITION_KEY_LENGTH;
  SHA256(key.bytes, key.length, key.fingerprint);
  return PTK_OK;
}

}  // namespace ptk

using namespace ptk;

extern "C" int32_t PTKX_GetPartitionKey(PTK_MODULE module, PTK_HANDLE context, uint32_t flags,
                                        uint8_t* fingerprint, uint32_t* length,
                                        PTK_HANDLE* key) {
  return Run(module, [&](CLibrary& lib) -> int32_t {
    if (!lib.Context(context)) return PTKE_BAD_HANDLE;
    if (!key || (fingerprint && !length)) return PTKE_ARGUMENT;
    if (fingerprint && *length < PTK_FINGERPRINT_LENGTH) {
      *length = PTK_FINGERPRINT_LENGTH;
      return PTKE_BUFFER_TOO_SMALL;
    }
    CKey* k = lib.Key(lib.partition);
    if (!k) {
      auto loaded = std::make_unique<CKey>();
      int32_t rc = LoadPartitionKey(*loaded);
      if (rc != PTK_OK) return rc;
      k = loaded.get();
      lib.partition = lib.AddKey(std::move(loaded));
    }
    if (fingerprint) {
      std::memcpy(fingerprint, k->fingerprint, PTK_FINGERPRINT_LENGTH);
      *length = PTK_FINGERPRINT_LENGTH;
    }
    *key = lib.partition;
    return PTK_OK;
  });
}
