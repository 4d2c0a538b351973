#include "knownlogins.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Sets of credentials remembered at most: a cluster's peers, monitors and
// administrators are far fewer.
const size_t kMaxKnown = 1024;

}  // namespace

CKnownLogins::CKnownLogins() {
  if (RAND_bytes(m_key, sizeof m_key) != 1) throw std::runtime_error("no random bytes for the login memory");
}

CKnownLogins::~CKnownLogins() { OPENSSL_cleanse(m_key, sizeof m_key); }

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
  it->second = ++m_uses;
  return true;
}

void CKnownLogins::Remember(const std::string& user, const std::string& password) {
  std::string d = Digest(user, password);
  std::lock_guard<std::mutex> l(m_mutex);
  if (m_known.size() >= kMaxKnown && !m_known.count(d)) {
    auto oldest = std::min_element(m_known.begin(), m_known.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; });
    m_known.erase(oldest);
  }
  m_known[d] = ++m_uses;
}

void CKnownLogins::Forget(const std::string& user, const std::string& password) {
  std::string d = Digest(user, password);
  std::lock_guard<std::mutex> l(m_mutex);
  m_known.erase(d);
}
