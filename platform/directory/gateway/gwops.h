// The requests the gateway serves, each turned into LDAP operations on one
// connection that is opened at the first request that needs it: search,
// modify, and the effective-privileges extended operation (answered from the
// directory's own data, see the README).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gwldap.h"
#include "gwrequest.h"

extern bool g_bGatewayVerbose;
// "dsmlv2: TEXT" on standard error with -v; GatewayWarn writes it always.
void GatewayDiag(const std::string& text);
void GatewayWarn(const std::string& text);

// The run's deadline starts with this object: `timeout` seconds (default
// 30) for the connect, the bind and every operation of the batch together;
// `maxresponse` bytes (default CLdapConnection::kDefaultMaxResponse, 64 MiB)
// for all the server's responses.
class CGatewayDirectory {
 public:
  // Throws XGatewayError for a configuration that cannot be used.
  explicit CGatewayDirectory(std::map<std::string, std::string> conf);
  // Connected and bound; throws XGatewayError when it cannot be.
  CLdapConnection& Connection();

 private:
  std::map<std::string, std::string> m_conf;
  double m_timeout = 30;
  double m_startSeconds = 0;  // monotonic clock
  size_t m_maxResponse = CLdapConnection::kDefaultMaxResponse;
  std::unique_ptr<CLdapConnection> m_connection;
};

// Each gives the response element; XGatewayError for a bad request or a
// failure outside LDAP.
std::string GatewaySearch(CGatewayDirectory& directory, const XRequestNode& request);
std::string GatewayModify(CGatewayDirectory& directory, const XRequestNode& request);
std::string GatewayExtended(CGatewayDirectory& directory, const XRequestNode& request);

// A DN as LDAP takes it: the cluster services' dotted form ("cn=a.ou=b.o=c")
// becomes "cn=a,ou=b,o=c"; anything else stays.
std::string GatewayLdapDn(const std::string& dn);
