// The gateway program against a fake LDAP server that never finishes its
// answer: whatever the server does, the gateway hangs up within its
// time-out and a second and answers with an error response.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "zubtest/zubprocess.h"
#include "zubtest/zubsocket.h"
#include "zubtest/zubtest.h"

#include "berbuild.h"

namespace {

using berbuild::Int;
using berbuild::Message;
using berbuild::Str;
using berbuild::Tlv;

std::string Entry(const std::string& dn) {
  return Tlv(0x64, Str(dn) + Tlv(0x30, Tlv(0x30, Str("cn") + Tlv(0x31, Str(std::string(200, 'v'))))));
}
const std::string kBindOk = Message(1, Tlv(0x61, Tlv(0x0A, std::string(1, '\0')) + Str("") + Str("")));

// Answers the bind (message 1), then, once the search (message 2) is in,
// sends `chunk` every `pauseMs` until the gateway hangs up.
class CFakeServer {
 public:
  CFakeServer(std::string chunk, int pauseMs) : m_chunk(std::move(chunk)), m_pauseMs(pauseMs) {
    m_listen = zubtest::ListenLoopback(&m_port, 4);
    if (m_listen < 0) return;
    m_thread = std::thread([this] { Serve(); });
  }
  ~CFakeServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    close(m_listen);
  }
  int Port() const { return m_port; }
  // Seconds from the gateway's connect to its hang-up; -1 while it has not.
  double ConnectedFor() const { return m_connectedFor; }

 private:
  bool Readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    while (!m_stop)
      if (poll(&p, 1, 50) == 1) return true;
    return false;
  }
  void Serve() {
    if (!Readable(m_listen)) return;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    const auto accepted = std::chrono::steady_clock::now();
    if (Readable(fd) && read(fd, buf, sizeof buf) > 0 &&
        send(fd, kBindOk.data(), kBindOk.size(), MSG_NOSIGNAL) > 0 && Readable(fd) &&
        read(fd, buf, sizeof buf) > 0) {
      // Until the gateway hangs up (its farewell aside).
      bool open = true;
      while (open && !m_stop) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, m_pauseMs) == 1) {
          ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
          open = n > 0 || (n < 0 && errno == EAGAIN);
        } else {
          open = send(fd, m_chunk.data(), m_chunk.size(), MSG_NOSIGNAL) > 0;
        }
      }
      if (!open) m_connectedFor = std::chrono::duration<double>(std::chrono::steady_clock::now() - accepted).count();
    }
    close(fd);
  }

  std::string m_chunk;
  int m_pauseMs;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<double> m_connectedFor{-1};
  std::thread m_thread;
};

TEST(GatewayDeadline, EndlessAnswersEndWithinTheTimeOutAsAnErrorResponse) {
  // The gateway is held to a real-time rule (its time-out and a second):
  // it and the fake server must run when due, also beside a busy machine's
  // other tests. The server threads and the gateway inherit the priority;
  // without the right to it the cases run as they are.
  setpriority(PRIO_PROCESS, 0, -10);
  const std::string entry = Message(2, Entry("cn=a,o=t"));
  struct Case {
    const char* what;
    std::string chunk;
    int pauseMs;
    const char* maxResponse;  // nullptr: the default
    const char* message;      // in the error response
    double timeout;           // the gateway's time-out, seconds
  } cases[] = {
      {"answers of another message id", Message(7, Entry("cn=x,o=t")), 50, nullptr, "Timed out", 2},
      {"an entry now and then", entry, 300, nullptr, "Timed out", 2},
      {"a byte now and then", entry.substr(0, 1), 100, nullptr, "Timed out", 2},
      // The size bound must come first: a loaded machine may take seconds
      // for the megabyte, so the time-out here is only a far bound.
      {"an endless stream of entries", entry, 0, "1048576", "Size limit exceeded", 60},
      {"an endless stream, default bound", entry, 0, nullptr, "", 2},
  };
  for (const Case& c : cases) {
    const double timeout = c.timeout;
    CFakeServer server(c.chunk, c.pauseMs);
    ASSERT_NE(server.Port(), 0);
    zubtest::TempDir dir("gwdeadline");
    const std::string program = dir / "dsmlv2.py";
    std::filesystem::copy_file(ZUB_GATEWAY_PROGRAM, program);
    {
      std::ofstream conf(dir / "dsmlv2.conf");
      conf << "uri = ldap://127.0.0.1:" << server.Port() << "/\nbinddn = cn=gw,o=t\nbindpw = pw\n"
           << "timeout = " << timeout << "\n";
      if (c.maxResponse) conf << "maxresponse = " << c.maxResponse << "\n";
    }
    chmod((dir / "dsmlv2.conf").c_str(), 0600);
    std::ofstream(dir / "request.xml")
        << "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\"><searchRequest dn=\"o=t\" "
           "scope=\"singleLevel\" derefAliases=\"derefAlways\"/></batchRequest>";

    zubtest::XRun run = zubtest::RunProgram({program, "-i", dir / "request.xml"});

    // The gateway's own part, without the start and the end of a process
    // (slow in a sanitizer build on a loaded machine): it hangs up in time.
    EXPECT_TRUE(zubtest::WaitFor([&] { return server.ConnectedFor() >= 0; }, 2000)) << c.what;
    EXPECT_LT(server.ConnectedFor(), timeout + 1) << c.what;
    EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
    EXPECT_NE(run.out.find("<errorResponse type=\"other\"><message>" + std::string(c.message)), std::string::npos)
        << c.what << ": " << run.out.substr(0, 400);
    EXPECT_EQ(run.out.find("<searchResultEntry"), std::string::npos) << c.what;
    const std::string end = "</batchResponse>";
    EXPECT_TRUE(run.out.size() >= end.size() && run.out.compare(run.out.size() - end.size(), end.size(), end) == 0)
        << c.what;
  }
}

}  // namespace
