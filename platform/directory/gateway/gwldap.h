// One LDAP connection over TCP for the length of one gateway run: connect,
// simple bind, then searches and modifies one at a time. Network failures,
// time-outs and malformed responses are thrown as XGatewayError
// ("couldNotConnect" when the server is gone, "other" otherwise); LDAP
// results, whatever their code, are returned.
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

  // "ldap://HOST[:PORT][/]" with a numeric address or "localhost".
  void Connect(const std::string& uri, double timeoutSeconds);
  XLdapResult Bind(const std::string& dn, const std::string& password);
  XLdapResult Search(const std::string& base, int scope, const XLdapFilter& filter,
                     const std::vector<std::string>& attributes, std::vector<XLdapEntry>* entries);
  XLdapResult Modify(const std::string& dn, const std::vector<XLdapModification>& mods);
  // Over an open descriptor (tests speak through a socket pair).
  void Adopt(int fd, double timeoutSeconds);

 private:
  void Send(const std::string& message);
  // The next message for `msgid` (others are dropped).
  void Receive(int msgid, XLdapResponse* response);
  void Fill(size_t need);
  int NextId() { return ++m_lastId; }

  int m_fd = -1;
  int m_timeoutMs = 30000;
  int m_lastId = 0;
  std::string m_in;  // received bytes not yet taken
};
