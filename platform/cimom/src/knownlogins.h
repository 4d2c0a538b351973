// Credentials that the directory accepted lately, kept only as a keyed hash
// (HMAC-SHA-256 under a random key of this process, never written out):
// a caller who presents them again does not wait for a turn of the login
// throttle, so a flood of wrong passwords from its address or for its name
// does not slow it. The directory still checks them every time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CKnownLogins {
 public:
  // (Not copied: it holds its mutex.)
  CKnownLogins();
  ~CKnownLogins();
  bool Known(const std::string& user, const std::string& password);
  void Remember(const std::string& user, const std::string& password);
  // After the directory refused them (a changed password).
  void Forget(const std::string& user, const std::string& password);

 private:
  std::string Digest(const std::string& user, const std::string& password) const;

  unsigned char m_key[32];
  std::mutex m_mutex;
  // Digest -> when it was last used, in uses; the least used goes first.
  std::map<std::string, uint64_t> m_known;
  uint64_t m_uses = 0;
};
