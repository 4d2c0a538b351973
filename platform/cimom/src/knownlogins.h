// Credentials that the directory accepted lately, kept only as a keyed hash
// (HMAC-SHA-256): a caller who presents them again does not wait for a turn
// of the login throttle, so a flood of wrong passwords from its address or
// for its name does not slow it. The directory still checks them every
// time, and credentials it refuses are forgotten at once: a changed or
// removed password is never let in by this memory.
//
// With a folder, the memory outlives the process: the key lies in a 0600
// file there, made from the CSPRNG by the first process that needs it, and
// the hashes in a second 0600 file, so that the object manager started
// after a restart or a master change (possibly on the other node, with the
// other installation root) knows the cluster's peers at once. The cluster's
// nodes share the folder; processes change its files one at a time under a
// lock of the folder. Without a folder, or when it cannot be used (logged),
// the memory and its key are this process's only.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CKnownLogins {
 public:
  // (Not copied: it holds its mutex.)
  explicit CKnownLogins(const std::string& folder = "");
  ~CKnownLogins();
  bool Known(const std::string& user, const std::string& password);
  void Remember(const std::string& user, const std::string& password);
  // After the directory refused them (a changed password).
  void Forget(const std::string& user, const std::string& password);

 private:
  std::string Digest(const std::string& user, const std::string& password) const;
  // Reads or makes the key, and reads the hashes; false with `error`.
  bool Open(std::string& error);
  // Adds (moves to the newest use) or removes one hash: in the folder's
  // file as it is now, which then becomes this process's memory.
  void Change(const std::string& digest, bool add);

  unsigned char m_key[32];
  std::string m_folder;  // empty: this process only
  std::mutex m_mutex;
  // Digest -> when it was last used, in uses; the least used goes first.
  std::map<std::string, uint64_t> m_known;
  uint64_t m_uses = 0;
};
