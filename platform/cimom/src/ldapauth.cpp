/*
 * Checks a user name and password by a simple bind to a directory over LDAP, at an entry whose DN
 * is built from a template with the escaped name as the value of its first RDN. ValidTemplate
 * keeps templates to the shape that the constructor, Authenticate's substitution and NameFromDn's
 * read-back rely on. After a bind succeeds, Authenticate reads the entry back with a base search
 * and returns that attribute's value from the stored DN as the principal. The result tells a
 * refusal (wrong credentials or name) apart from a directory that could not be asked.
 */
#include <lber.h>
#include <ldap.h>

#include <strings.h>

#include <cctype>
#include <cstring>

#include "auth.h"
#include "cimomlog.h"

// m_attribute is the template's text before its first '=': for "uid=%s,ou=people" it is "uid".
// This assumes the template passed ValidTemplate; without an '=', find gives npos and the whole
// template would be taken.
CLdapAuthenticator::CLdapAuthenticator(const std::string& uri, const std::string& dnTemplate,
                                       const std::string& caFile, bool startTls, int timeoutSeconds)
    : m_uri(uri),
      m_template(dnTemplate),
      m_caFile(caFile),
      m_attribute(dnTemplate.substr(0, dnTemplate.find('='))),
      m_startTls(startTls),
      m_timeout(timeoutSeconds) {}

bool CLdapAuthenticator::ValidTemplate(const std::string& t) {
  // The user's name must be the whole value of the first RDN: that value,
  // read back from the entry, is the principal. The attribute goes by its
  // name (the directory answers with names, not object identifiers).
  size_t eq = t.find('=');
  // Rejects an empty attribute name, a missing '=', and a template where "%s" does not follow the
  // '=' at once.
  if (eq == 0 || eq == std::string::npos || t.compare(eq + 1, 2, "%s") != 0) return false;
  // The attribute name starts with a letter, then letters, digits or hyphens only.
  if (!isalpha(static_cast<unsigned char>(t[0]))) return false;
  for (size_t i = 0; i < eq; ++i)
    if (!isalnum(static_cast<unsigned char>(t[i])) && t[i] != '-') return false;
  size_t after = eq + 3;
  // after is the index just past "%s", which must end the RDN: "cn=%s,dc=x" gives eq=2, after=5,
  // t[5]==',' and passes, while "cn=%s+sn=x" or "cn=%sx" fail. No '%' may follow, so "%s" is the
  // only placeholder Authenticate fills.
  return (after == t.size() || t[after] == ',') && t.find('%', after) == std::string::npos;
}

bool CLdapAuthenticator::NameFromDn(const char* dn, std::string& name) const {
  LDAPDN parsed = nullptr;
  // A null dn (nothing read back) or an unparsable one returns false and leaves name unchanged.
  if (!dn || ldap_str2dn(dn, &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS || !parsed) return false;
  bool found = false;
  // Only the first RDN is searched. AVAs held in binary form are skipped, and the name must match
  // in length and ignoring case, so "uid" does not match "uidNumber". The first match wins.
  if (parsed[0]) {
    for (LDAPAVA** ava = parsed[0]; *ava && !found; ++ava) {
      const berval& attr = (*ava)->la_attr;
      if ((*ava)->la_flags & LDAP_AVA_BINARY) continue;
      if (attr.bv_len == m_attribute.size() && strncasecmp(attr.bv_val, m_attribute.c_str(), attr.bv_len) == 0) {
        name.assign((*ava)->la_value.bv_val, (*ava)->la_value.bv_len);
        found = true;
      }
    }
  }
  // The parsed DN is freed on every path once parsing has succeeded.
  ldap_dnfree(parsed);
  return found;
}

std::string CLdapAuthenticator::EscapeDnValue(const std::string& v) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    bool special = strchr(",+\"\\<>;=", c) != nullptr || (i == 0 && (c == ' ' || c == '#')) ||
                   (i + 1 == v.size() && c == ' ');
    if (c < 0x20 || c == 0x7F) {
      out += '\\';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      if (special) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

CAuthenticator::EResult CLdapAuthenticator::Authenticate(const std::string& user, const std::string& password,
                                                         std::string& principal, std::string* why) {
  // A simple bind with an empty password is an unauthenticated bind, which a directory may answer
  // with success. Refusing it here means no such bind is ever sent.
  if (user.empty() || password.empty()) return AUTH_REFUSED;
  size_t at = m_template.find("%s");
  // The template passed ValidTemplate, so at is never npos. Example: "uid=%s,ou=people" with user
  // "a,b" gives "uid=a\,b,ou=people".
  std::string dn = m_template.substr(0, at) + EscapeDnValue(user) + m_template.substr(at + 2);

  LDAP* ld = nullptr;
  // A failure here comes from a bad URI, not from the network: ldap_initialize does not connect.
  if (ldap_initialize(&ld, m_uri.c_str()) != LDAP_SUCCESS || !ld) {
    CimomLog(CIMOMLOG_ERROR, "directory %s: bad URI", m_uri.c_str());
    return AUTH_UNAVAILABLE;
  }
  int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval tv{m_timeout, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
  int demand = LDAP_OPT_X_TLS_DEMAND;
  ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand);
  if (!m_caFile.empty()) ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, m_caFile.c_str());
  int zero = 0;
  // A new TLS context must be made after the TLS options above, so that this handle uses the
  // demanded certificate check and the CA file.
  ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &zero);

  // Stays unavailable unless a branch below sets it.
  EResult result = AUTH_UNAVAILABLE;
  int rc = LDAP_SUCCESS;
  if (m_startTls) rc = ldap_start_tls_s(ld, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) {
    CimomLog(CIMOMLOG_ERROR, "directory %s: StartTLS failed: %s", m_uri.c_str(), ldap_err2string(rc));
  } else {
    berval cred;
    cred.bv_val = const_cast<char*>(password.data());
    cred.bv_len = password.size();
    // The password goes as a berval with its length, so the bind sends its bytes as they are.
    rc = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc == LDAP_SUCCESS) {
      // The directory matched the typed name by its own rules (letter case,
      // spaces): the entry's DN as stored names the user.
      char* attrs[] = {const_cast<char*>(LDAP_NO_ATTRS), nullptr};
      LDAPMessage* res = nullptr;
      // Base scope on the bound DN, no attributes, at most one entry, and the same timeout as the
      // bind.
      rc = ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", attrs, 0, nullptr, nullptr, &tv, 1,
                             &res);
      LDAPMessage* entry = rc == LDAP_SUCCESS ? ldap_first_entry(ld, res) : nullptr;
      char* stored = entry ? ldap_get_dn(ld, entry) : nullptr;
      // The principal is set only when the stored DN yields the name; a bind that succeeds alone
      // is not enough.
      if (NameFromDn(stored, principal)) {
        result = AUTH_OK;
      } else {
        CimomLog(CIMOMLOG_ERROR, "directory %s: the entry %s cannot be read back after its bind: %s", m_uri.c_str(),
                 LogText(dn).c_str(), rc == LDAP_SUCCESS ? "no entry or no name in it" : ldap_err2string(rc));
      }
      if (stored) ldap_memfree(stored);
      if (res) ldap_msgfree(res);
    } else if (rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_INVALID_DN_SYNTAX || rc == LDAP_NO_SUCH_OBJECT ||
               rc == LDAP_UNWILLING_TO_PERFORM || rc == LDAP_INAPPROPRIATE_AUTH) {
      // Logged by the caller, with the address, or counted in its summary.
      result = AUTH_REFUSED;
      // why gets the DN that was tried and the directory's message, for the caller to log.
      if (why) *why = "directory refused the bind of " + dn + ": " + ldap_err2string(rc);
    } else {
      // Any other code (server down, timeout, TLS failure) leaves the result unavailable.
      CimomLog(CIMOMLOG_ERROR, "directory %s: bind failed: %s", m_uri.c_str(), ldap_err2string(rc));
    }
  }
  // Frees the handle and closes the connection on every path after ldap_initialize succeeds.
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return result;
}
