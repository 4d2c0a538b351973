// Checking Basic credentials. The object manager asks one authenticator,
// chosen by its configuration: the directory (an LDAP simple bind of the
// user's entry) or, in tests only, a fixed table of users.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config.h"

class CAuthenticator {
 public:
  enum EResult { AUTH_OK, AUTH_REFUSED, AUTH_UNAVAILABLE };
  virtual ~CAuthenticator() {}
  // On AUTH_OK `principal` is the user's name as the user table or the
  // directory holds it, whatever letter case or spacing the caller typed:
  // providers tell users apart by it. On AUTH_REFUSED `why`, when given,
  // may say why (the directory's words); the caller logs it.
  virtual EResult Authenticate(const std::string& user, const std::string& password, std::string& principal,
                               std::string* why = nullptr) = 0;
};

// Binds as the user's entry: the DN is the template with the user name,
// escaped for a DN, in place of its one "%s". Empty passwords are refused
// without asking (an LDAP bind with an empty password would be anonymous).
// The principal is the value of the entry's own first RDN, read back after
// the bind.
class CLdapAuthenticator : public CAuthenticator {
 public:
  CLdapAuthenticator(const std::string& uri, const std::string& dnTemplate, const std::string& caFile,
                     bool startTls, int timeoutSeconds);
  EResult Authenticate(const std::string& user, const std::string& password, std::string& principal,
                       std::string* why = nullptr) override;
  // The template starts with "<attribute name>=%s" as its whole first RDN
  // and holds no other '%'.
  static bool ValidTemplate(const std::string& t);
  // RFC 4514 escaping of an attribute value.
  static std::string EscapeDnValue(const std::string& v);

 private:
  // The first RDN's value of attribute `m_attribute` in `dn`; false when
  // the DN has no such value.
  bool NameFromDn(const char* dn, std::string& name) const;

  std::string m_uri, m_template, m_caFile;
  std::string m_attribute;  // naming attribute of the users' entries
  bool m_startTls;
  int m_timeout;
};

// For tests only: users from a file of "name sha256-hex-of-password" lines.
class CTestUserAuthenticator : public CAuthenticator {
 public:
  // Throws std::runtime_error when the file cannot be read or is malformed.
  explicit CTestUserAuthenticator(const std::string& file);
  EResult Authenticate(const std::string& user, const std::string& password, std::string& principal,
                       std::string* why = nullptr) override;
  static std::string Sha256Hex(const std::string& text);

 private:
  std::vector<std::pair<std::string, std::string>> m_users;
};

// The authenticator the configuration names; throws std::runtime_error.
std::unique_ptr<CAuthenticator> MakeAuthenticator(const XCIMOMCONFIG& cfg);
