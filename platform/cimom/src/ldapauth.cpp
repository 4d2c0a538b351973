#include <lber.h>
#include <ldap.h>

#include <cstring>

#include "auth.h"
#include "cimomlog.h"

CLdapAuthenticator::CLdapAuthenticator(const std::string& uri, const std::string& dnTemplate,
                                       const std::string& caFile, bool startTls, int timeoutSeconds)
    : m_uri(uri), m_template(dnTemplate), m_caFile(caFile), m_startTls(startTls), m_timeout(timeoutSeconds) {}

bool CLdapAuthenticator::ValidTemplate(const std::string& t) {
  size_t first = t.find('%');
  return first != std::string::npos && t.compare(first, 2, "%s") == 0 &&
         t.find('%', first + 2) == std::string::npos;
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

CAuthenticator::EResult CLdapAuthenticator::Authenticate(const std::string& user, const std::string& password) {
  if (user.empty() || password.empty()) return AUTH_REFUSED;
  size_t at = m_template.find("%s");
  std::string dn = m_template.substr(0, at) + EscapeDnValue(user) + m_template.substr(at + 2);

  LDAP* ld = nullptr;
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
  ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &zero);

  EResult result = AUTH_UNAVAILABLE;
  int rc = LDAP_SUCCESS;
  if (m_startTls) rc = ldap_start_tls_s(ld, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) {
    CimomLog(CIMOMLOG_ERROR, "directory %s: StartTLS failed: %s", m_uri.c_str(), ldap_err2string(rc));
  } else {
    berval cred;
    cred.bv_val = const_cast<char*>(password.data());
    cred.bv_len = password.size();
    rc = ldap_sasl_bind_s(ld, dn.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc == LDAP_SUCCESS) {
      result = AUTH_OK;
    } else if (rc == LDAP_INVALID_CREDENTIALS || rc == LDAP_INVALID_DN_SYNTAX || rc == LDAP_NO_SUCH_OBJECT ||
               rc == LDAP_UNWILLING_TO_PERFORM || rc == LDAP_INAPPROPRIATE_AUTH) {
      result = AUTH_REFUSED;
      CimomLog(CIMOMLOG_INFO, "directory refused the bind of %s: %s", dn.c_str(), ldap_err2string(rc));
    } else {
      CimomLog(CIMOMLOG_ERROR, "directory %s: bind failed: %s", m_uri.c_str(), ldap_err2string(rc));
    }
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);
  return result;
}
