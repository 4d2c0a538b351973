/*
 * Provides a test-user authenticator that loads user and SHA-256 password-hash pairs from a file
 * and checks a password by hashing it and comparing in constant time. Also provides
 * MakeAuthenticator, which picks the LDAP authenticator when the configuration says "ldap" and the
 * test table otherwise.
 */
#include "auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cimomlog.h"

// Lowercase hex of the digest, 64 characters, so a stored hash in uppercase never matches.
std::string CTestUserAuthenticator::Sha256Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha256(), nullptr);
  static const char* const hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

CTestUserAuthenticator::CTestUserAuthenticator(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read test users " + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string user, hash;
    // Each line must hold a user and a 64-character hash; anything after them is ignored, and one
    // bad line stops the whole load.
    if (!(ls >> user >> hash) || hash.size() != 64) throw std::runtime_error("bad test user line in " + file);
    m_users.emplace_back(user, hash);
  }
  CimomLog(CIMOMLOG_WARNING, "test user table %s in use: not for production", file.c_str());
}

CAuthenticator::EResult CTestUserAuthenticator::Authenticate(const std::string& user, const std::string& password,
                                                             std::string& principal, std::string*) {
  // An empty password is refused before any hashing.
  if (password.empty()) return AUTH_REFUSED;
  std::string h = Sha256Hex(password);
  for (const auto& u : m_users) {
    // CRYPTO_memcmp compares all 64 characters in time that does not depend on where they differ.
    if (u.first == user && CRYPTO_memcmp(u.second.data(), h.data(), h.size()) == 0) {
      principal = u.first;
      return AUTH_OK;
    }
  }
  return AUTH_REFUSED;
}

std::unique_ptr<CAuthenticator> MakeAuthenticator(const XCIMOMCONFIG& cfg) {
  if (cfg.auth == "ldap") {
    if (!CLdapAuthenticator::ValidTemplate(cfg.ldapUserDn))
      throw std::runtime_error("ldap_user_dn must start with <attribute>=%s as its first RDN and hold no other %");
    return std::make_unique<CLdapAuthenticator>(cfg.ldapUri, cfg.ldapUserDn, cfg.ldapCaFile, cfg.ldapStartTls,
                                                cfg.ldapTimeout);
  }
  // Any value other than "ldap" selects the test table.
  return std::make_unique<CTestUserAuthenticator>(cfg.testUsers);
}
