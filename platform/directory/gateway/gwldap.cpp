#include "gwldap.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "gwerror.h"

namespace {

// What the server's side looks like to a caller when it is gone.
const char kServerDown[] = "Can't contact LDAP server";

long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Address of "ldap://HOST[:PORT][/...]"; the host is a numeric address
// (IPv6 in brackets) or "localhost". No name service is asked, so that the
// program stays free of its libraries.
bool ParseUri(const std::string& uri, sockaddr_storage* addr, socklen_t* len, std::string* why) {
  const std::string scheme = "ldap://";
  if (uri.compare(0, scheme.size(), scheme) != 0) {
    *why = uri.compare(0, 8, "ldaps://") == 0 ? "ldaps is not supported: " + uri : "bad uri " + uri;
    return false;
  }
  std::string rest = uri.substr(scheme.size());
  rest = rest.substr(0, rest.find('/'));
  std::string host, port = "389";
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close == std::string::npos) return *why = "bad uri " + uri, false;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return *why = "bad uri " + uri, false;
      port = rest.substr(close + 2);
    }
  } else {
    size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  char* end = nullptr;
  long p = strtol(port.c_str(), &end, 10);
  if (port.empty() || *end || p < 1 || p > 65535) return *why = "bad port in " + uri, false;
  if (host.empty() || host == "localhost") host = "127.0.0.1";
  memset(addr, 0, sizeof *addr);
  auto* v4 = reinterpret_cast<sockaddr_in*>(addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(p));
    *len = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(p));
    *len = sizeof *v6;
  } else {
    *why = "the directory's address must be numeric: " + uri;
    return false;
  }
  return true;
}

}  // namespace

CLdapConnection::~CLdapConnection() {
  if (m_fd < 0) return;
  // A polite end; nothing waits for it.
  std::string unbind;
  if (LdapEncodeUnbind(NextId(), &unbind)) (void)send(m_fd, unbind.data(), unbind.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close(m_fd);
}

void CLdapConnection::Adopt(int fd, double timeoutSeconds) {
  m_fd = fd;
  m_deadlineMs = NowMs() + static_cast<long>(timeoutSeconds * 1000);
}

int CLdapConnection::Left() const {
  long left = m_deadlineMs - NowMs();
  if (left <= 0) GatewayFail("other", "Timed out");
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void CLdapConnection::Connect(const std::string& uri, double timeoutSeconds) {
  m_deadlineMs = NowMs() + static_cast<long>(timeoutSeconds * 1000);
  sockaddr_storage addr;
  socklen_t len;
  std::string why;
  if (!ParseUri(uri, &addr, &len, &why)) GatewayFail("couldNotConnect", why);
  int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) GatewayFail("couldNotConnect", kServerDown);
  int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p = {fd, POLLOUT, 0};
    int err = 0;
    socklen_t errLen = sizeof err;
    do {
      long left = m_deadlineMs - NowMs();
      rc = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    } while (rc < 0 && errno == EINTR);
    if (rc == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 && err == 0) rc = 0;
    else rc = -1;
  }
  if (rc != 0) {
    close(fd);
    GatewayFail("couldNotConnect", kServerDown);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  m_fd = fd;
}

void CLdapConnection::Send(const std::string& message) {
  size_t done = 0;
  while (done < message.size()) {
    ssize_t n = send(m_fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p = {m_fd, POLLOUT, 0};
      if (poll(&p, 1, Left()) == 0) GatewayFail("other", "Timed out");
    } else {
      GatewayFail("couldNotConnect", kServerDown);
    }
  }
}

// Reads until m_in holds at least `need` bytes not yet taken.
void CLdapConnection::Fill(size_t need) {
  char buf[65536];
  while (m_in.size() - m_pos < need) {
    Left();  // a server that always has a little more to say runs out of time too
    ssize_t n = recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      m_in.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      GatewayFail("couldNotConnect", kServerDown);
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p = {m_fd, POLLIN, 0};
      if (poll(&p, 1, Left()) == 0) GatewayFail("other", "Timed out");
    } else {
      GatewayFail("couldNotConnect", kServerDown);
    }
  }
}

void CLdapConnection::Receive(int msgid, XLdapResponse* response) {
  for (;;) {
    long total;
    size_t need = 2;
    auto head = [this] { return reinterpret_cast<const unsigned char*>(m_in.data()) + m_pos; };
    while ((total = LdapMessageLength(head(), m_in.size() - m_pos, kMaxMessage)) == 0) {
      Fill(need);
      need = m_in.size() - m_pos + 1;
    }
    if (total < 0) GatewayFail("other", "Decoding error: a response too long or not an LDAP message");
    // Counted before it is read: messages of other ids count too.
    if (static_cast<size_t>(total) > m_maxResponse - m_taken)
      GatewayFail("other", "Size limit exceeded: the responses pass " + std::to_string(m_maxResponse) + " bytes");
    m_taken += static_cast<size_t>(total);
    Fill(static_cast<size_t>(total));
    *response = XLdapResponse();
    std::string why;
    bool ok = LdapDecodeResponse(head(), static_cast<size_t>(total), response, &why);
    // Taken bytes go in bulk, not one message at a time.
    m_pos += static_cast<size_t>(total);
    if (m_pos == m_in.size()) {
      m_in.clear();
      m_pos = 0;
    } else if (m_pos > 65536 && m_pos > m_in.size() / 2) {
      m_in.erase(0, m_pos);
      m_pos = 0;
    }
    if (!ok) GatewayFail("other", "Decoding error: " + why);
    // Message id 0 is the server's own notice, in practice that it hangs up.
    if (response->msgid == 0) GatewayFail("couldNotConnect", kServerDown);
    if (response->msgid == msgid) return;
  }
}

XLdapResult CLdapConnection::Bind(const std::string& dn, const std::string& password) {
  std::string message;
  int id = NextId();
  if (!LdapEncodeBind(id, dn, password, &message)) GatewayFail("other", "Encoding error");
  Send(message);
  XLdapResponse r;
  Receive(id, &r);
  if (r.tag != LDAPTAG_BIND_RESPONSE) GatewayFail("other", "Decoding error: not a bind response");
  return r.result;
}

XLdapResult CLdapConnection::Search(const std::string& base, int scope, const XLdapFilter& filter,
                                    const std::vector<std::string>& attributes,
                                    std::vector<XLdapEntry>* entries) {
  std::string message;
  int id = NextId();
  if (!LdapEncodeSearch(id, base, scope, filter, attributes, &message)) GatewayFail("other", "Encoding error");
  Send(message);
  for (;;) {
    XLdapResponse r;
    Receive(id, &r);
    if (r.tag == LDAPTAG_SEARCH_ENTRY) {
      entries->push_back(std::move(r.entry));
    } else if (r.tag == LDAPTAG_SEARCH_DONE) {
      return r.result;
    } else if (r.tag != LDAPTAG_SEARCH_REFERENCE) {
      GatewayFail("other", "Decoding error: not a search response");
    }
  }
}

XLdapResult CLdapConnection::Modify(const std::string& dn, const std::vector<XLdapModification>& mods) {
  std::string message;
  int id = NextId();
  if (!LdapEncodeModify(id, dn, mods, &message)) GatewayFail("other", "Encoding error");
  Send(message);
  XLdapResponse r;
  Receive(id, &r);
  if (r.tag != LDAPTAG_MODIFY_RESPONSE) GatewayFail("other", "Decoding error: not a modify response");
  return r.result;
}
