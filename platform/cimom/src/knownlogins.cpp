/*
 * Remembers which user and password pairs logged in before, as HMAC-SHA256 digests under a secret
 * key, never the passwords themselves. With a folder, the key and the list live in two owner-only
 * files shared by the cluster's processes, each read and rewrite made under an exclusive flock on
 * the folder. Without one, or when the folder cannot be used, a random key lives in this process
 * only. Each digest carries a use counter taken from m_uses: Known raises it, and Change merges
 * the file's entries with these counters, drops the least used beyond kMaxKnown and writes the
 * list back.
 */
#include "knownlogins.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cimomlog.h"
#include "zub/zubdurable.h"
#include "zub/zubproc.h"

namespace {

// Sets of credentials remembered at most: a cluster's peers, monitors and
// administrators are far fewer.
const size_t kMaxKnown = 1024;
// Hex characters of one SHA-256 digest (32 bytes).
const size_t kDigestHex = 64;
const char kKeyFile[] = "/knownlogins.key";
const char kListFile[] = "/knownlogins";

// Makes the missing folders down to `dir`; the last is private to its owner.
bool MakeFolder(const std::string& dir) {
  // Makes each prefix ending at a '/' and then the whole path: "/a/b" makes "/a" with 0755, then
  // "/a/b" with 0700. Folders that exist already pass, and their modes are left as they are.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    if (mkdir(dir.substr(0, pos).c_str(), pos == dir.size() ? 0700 : 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// The folder's lock, held while a process reads and rewrites its files.
class CFolderLock {
 public:
  explicit CFolderLock(const std::string& dir) : m_fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    // When the lock cannot be taken, the descriptor is closed and Held() is false, so callers do
    // not touch the files unlocked.
    if (m_fd >= 0 && flock(m_fd, LOCK_EX) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~CFolderLock() {
    if (m_fd >= 0) close(m_fd);
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// A file of the folder, which only its owner may read: its bytes, or
// `missing`; false with `error` when it cannot be trusted or read.
bool ReadPrivate(const std::string& path, size_t limit, std::string& bytes, bool& missing, std::string& error) {
  missing = false;
  // O_NOFOLLOW makes a symbolic link at the path fail to open instead of being followed.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    missing = errno == ENOENT;
    if (!missing) error = "cannot open " + path + ": " + strerror(errno);
    // A missing file is a success with `missing` set and no bytes; any other failure to open
    // returns false.
    return missing;
  }
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
  } else if (st.st_mode & 077) {
    error = path + " is open to group or others; it must have mode 0600";
  } else if (static_cast<size_t>(st.st_size) > limit) {
    error = path + " is larger than it can be";
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    // A short read, such as from a file that shrank after fstat, fails.
    ok = zub::ReadUpTo(fd, &bytes[0], bytes.size()) == bytes.size();
    if (!ok) error = "cannot read " + path;
  }
  close(fd);
  return ok;
}

std::string Hex(const std::string& bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Only lowercase digits are taken, as Hex writes them; a line in uppercase is skipped.
int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The hashes of the list file, least used first; lines that are no hash
// are skipped.
std::vector<std::string> ParseList(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string digest;
    // Only lines of exactly 64 characters are decoded. A bad character stops the loop early,
    // leaving the digest short, so the size check below drops the line: a 'G' at index 10 leaves 5
    // bytes.
    if (end - pos == kDigestHex) {
      for (size_t i = pos; i < end; i += 2) {
        int hi = Nibble(text[i]), lo = Nibble(text[i + 1]);
        if (hi < 0 || lo < 0) break;
        digest += static_cast<char>(hi << 4 | lo);
      }
    }
    if (digest.size() == kDigestHex / 2) out.push_back(digest);
    // Steps past the newline; after a last line with no newline, pos passes the end and the loop
    // stops.
    pos = end + 1;
  }
  return out;
}

}  // namespace

CKnownLogins::CKnownLogins(const std::string& folder) {
  if (folder.empty()) {
    if (RAND_bytes(m_key, sizeof m_key) != 1) throw std::runtime_error("no random bytes for the login memory");
    return;
  }
  m_folder = folder;
  // A relative folder is made absolute against the working directory, so a later chdir does not
  // move it; if getcwd fails, it stays relative.
  if (m_folder[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) m_folder = std::string(cwd) + "/" + m_folder;
  }
  std::string error;
  if (Open(error)) {
    CimomLog(CIMOMLOG_INFO, "login memory %s: %zu logins remembered", m_folder.c_str(), m_known.size());
    return;
  }
  CimomLog(CIMOMLOG_ERROR, "login memory %s: %s; logins are remembered by this process only", m_folder.c_str(),
           error.c_str());
  // With the folder cleared, Change never touches the files, and a fresh key is made because Open
  // wiped the one it read.
  m_folder.clear();
  m_known.clear();
  if (RAND_bytes(m_key, sizeof m_key) != 1) throw std::runtime_error("no random bytes for the login memory");
}

CKnownLogins::~CKnownLogins() { OPENSSL_cleanse(m_key, sizeof m_key); }

bool CKnownLogins::Open(std::string& error) {
  if (!MakeFolder(m_folder)) {
    error = std::string("cannot create the folder: ") + strerror(errno);
    return false;
  }
  CFolderLock lock(m_folder);
  if (!lock.Held()) {
    error = std::string("cannot lock the folder: ") + strerror(errno);
    return false;
  }
  std::string key, list;
  bool missing = false, ok = ReadPrivate(m_folder + kKeyFile, sizeof m_key, key, missing, error);
  // The key is made and written while the folder lock is held, so processes that start together
  // end up with one key.
  if (ok && missing) {
    // The first process of the cluster makes the key.
    key.resize(sizeof m_key);
    ok = RAND_priv_bytes(reinterpret_cast<unsigned char*>(&key[0]), sizeof m_key) == 1 &&
         zub::WriteFileDurably(m_folder + kKeyFile, key, 0600);
    if (!ok) error = "cannot make the key " + m_folder + kKeyFile + ": " + strerror(errno);
  } else if (ok && key.size() != sizeof m_key) {
    ok = false;
    error = m_folder + kKeyFile + " does not hold a key";
  }
  if (ok) memcpy(m_key, key.data(), sizeof m_key);
  if (!key.empty()) OPENSSL_cleanse(&key[0], key.size());
  // A missing list is fine: it leaves the text empty and nothing remembered.
  if (ok) ok = ReadPrivate(m_folder + kListFile, kMaxKnown * (kDigestHex + 1), list, missing, error);
  if (!ok) {
    OPENSSL_cleanse(m_key, sizeof m_key);
    return false;
  }
  // Counters follow the file's order, 1 for its first line, so its first line counts as the least
  // used.
  for (const std::string& d : ParseList(list)) m_known[d] = ++m_uses;
  return true;
}

std::string CKnownLogins::Digest(const std::string& user, const std::string& password) const {
  // The user's name with its length first: no two pairs share a text.
  std::string text = std::to_string(user.size()) + ":" + user + password;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), m_key, sizeof m_key, reinterpret_cast<const unsigned char*>(text.data()), text.size(), md, &len);
  OPENSSL_cleanse(&text[0], text.size());
  return std::string(reinterpret_cast<char*>(md), len);
}

bool CKnownLogins::Known(const std::string& user, const std::string& password) {
  std::string d = Digest(user, password);
  std::lock_guard<std::mutex> l(m_mutex);
  auto it = m_known.find(d);
  if (it == m_known.end()) return false;
  // Only the memory's counter moves; the file's order follows at the next Change.
  it->second = ++m_uses;
  return true;
}

void CKnownLogins::Remember(const std::string& user, const std::string& password) {
  Change(Digest(user, password), true);
}

void CKnownLogins::Forget(const std::string& user, const std::string& password) {
  Change(Digest(user, password), false);
}

void CKnownLogins::Change(const std::string& digest, bool add) {
  std::lock_guard<std::mutex> l(m_mutex);
  // What the file holds now (another process of the cluster may have
  // changed it), in its order; this process's uses order what it used.
  std::vector<std::pair<uint64_t, std::string>> list;
  std::unique_ptr<CFolderLock> lock;
  bool inFile = false;
  if (!m_folder.empty()) {
    lock.reset(new CFolderLock(m_folder));
    std::string text, error;
    bool missing = false;
    // The file is read again under the folder lock, so digests added by other processes since the
    // last read are not lost.
    inFile = lock->Held() && ReadPrivate(m_folder + kListFile, kMaxKnown * (kDigestHex + 1), text, missing, error);
    if (inFile) {
      for (const std::string& d : ParseList(text)) {
        auto it = m_known.find(d);
        // Digests this process has not seen get 0, so they sort first and are the first dropped
        // when the list is trimmed.
        list.emplace_back(it == m_known.end() ? 0 : it->second, d);
      }
    } else {
      // This process still goes by what it holds.
      if (error.empty()) error = std::string("cannot lock the folder: ") + strerror(errno);
      CimomLog(CIMOMLOG_ERROR, "login memory %s: %s", m_folder.c_str(), error.c_str());
    }
  }
  // Without a readable file, the list is built from this process's memory alone.
  if (!inFile)
    for (const auto& k : m_known) list.emplace_back(k.second, k.first);
  // The digest is taken out first: Remember then puts it back at the end with the newest counter,
  // and Forget leaves it out.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.second == digest; }),
             list.end());
  if (add) list.emplace_back(++m_uses, digest);
  // The sort is stable, so entries with equal counters, such as the zeros, keep the file's order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Drops the oldest beyond the bound: 1025 entries lose their first one.
  if (list.size() > kMaxKnown) list.erase(list.begin(), list.end() - kMaxKnown);
  // The file is written only when it was read under the lock; otherwise only memory changes.
  if (inFile) {
    std::string text;
    for (const auto& e : list) text += Hex(e.second) + "\n";
    if (!zub::WriteFileDurably(m_folder + kListFile, text, 0600))
      CimomLog(CIMOMLOG_ERROR, "login memory %s: cannot write %s: %s", m_folder.c_str(), kListFile + 1,
               strerror(errno));
  }
  m_known.clear();
  // Memory is rebuilt from the merged list, so digests other processes added become known here
  // too.
  for (const auto& e : list) m_known.emplace(e.second, e.first);
}
