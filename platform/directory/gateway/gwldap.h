// One LDAP connection over TCP for the length of one gateway run: connect,
// simple bind, then searches and modifies one at a time. Network failures,
// time-outs and malformed responses are thrown as XGatewayError
// ("couldNotConnect" when the server is gone, "other" otherwise); LDAP
// results, whatever their code, are returned.
//
// The time-out given at Connect (or Adopt) is one deadline for everything
// the connection does after it, so a server that answers slowly, drips
// entries or talks about other message ids cannot stretch a run; the bytes
// of all responses taken together are bounded as well.
#pragma once

#include <string>
#include <vector>

#include "gwber.h"

class CLdapConnection {
 public:
  // Largest response message taken (a whole search entry).
  static const size_t kMaxMessage = 64u << 20;

  CLdapConnection() = default;
  ~CLdapConnection();
  CLdapConnection(const CLdapConnection&) = delete;
  CLdapConnection& operator=(const CLdapConnection&) = delete;

  // Bytes of all response messages of one connection, unless told otherwise.
  static const size_t kDefaultMaxResponse = 64u << 20;

  // "ldap://HOST[:PORT][/]" with a numeric address or "localhost"; every
  // later operation must end within `timeoutSeconds` of this call.
  void Connect(const std::string& uri, double timeoutSeconds);
  XLdapResult Bind(const std::string& dn, const std::string& password);
  XLdapResult Search(const std::string& base, int scope, const XLdapFilter& filter,
                     const std::vector<std::string>& attributes, std::vector<XLdapEntry>* entries);
  XLdapResult Modify(const std::string& dn, const std::vector<XLdapModification>& mods);
  // Over an open descriptor (tests speak through a socket pair).
  void Adopt(int fd, double timeoutSeconds);
  // Bound on the bytes of all responses; more ends the run with "other".
  void SetMaxResponse(size_t bytes) { m_maxResponse = bytes; }

 private:
  void Send(const std::string& message);
  // The next message for `msgid` (others are dropped).
  void Receive(int msgid, XLdapResponse* response);
  void Fill(size_t need);
  int NextId() { return ++m_lastId; }
  // Milliseconds left before the deadline; throws "Timed out" when none.
  int Left() const;

  int m_fd = -1;
  long m_deadlineMs = 0;  // monotonic clock
  size_t m_maxResponse = kDefaultMaxResponse;
  size_t m_taken = 0;  // bytes of the response messages so far
  int m_lastId = 0;
  std::string m_in;  // received bytes; those from m_pos on are not yet taken
  size_t m_pos = 0;
};
