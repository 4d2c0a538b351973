// The object manager under floods from a client without rights, against
// one cimomd on loopback that the bench starts for each run:
//
//   idle    4,000 TCP connects to the HTTPS port that send nothing,
//           renewed when the server closes them
//   drip    300 TLS handshakes dripped at one byte a second
//   guest   300 logged-in bodies of a user without rights (15 MiB each,
//           one byte a second)
//   wrongpw 8 connections sending wrong passwords back to back
//
// The floods come from 127.0.0.2 (another machine, as far as the server
// can tell); the wrong passwords from 127.0.0.1. During each of the first
// three a logged-in caller asks for instance names every 2 s on a new HTTPS
// connection: every answer must come within 2 s. The server's threads and
// resident memory are sampled (the peak is printed). For wrongpw the
// answers a second and the growth of the server's log are printed; point
// ZUB_BUILD_DIR at another build to compare its cimomd.
//
//   flood_bench [seconds per flood (default 20)] [runs (default 3)] [which ...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "cimomclient.h"
#include "zubbench/spread.h"
#include "zubtest/zubsocket.h"

using namespace CimXml;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// A user who logs in and has no rights; a wrong password.
const std::string kGuestAuth = cimomtest::BasicAuthLine("other", "other");
const std::string kBadAuth = cimomtest::BasicAuthLine("tester", "wrong");
const char* const kNs = "root/cimv2";

long ProcField(pid_t pid, const char* field) {
  std::string status = cimomtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find(field);
  return at == std::string::npos ? -1 : atol(status.c_str() + at + strlen(field));
}

long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

// Holds `count` connections, renewing each when the server closes it; each
// sends `start` once connected, then one byte of `drip` a second (none
// when empty).
void Flood(int port, int count, const std::string& start, const std::string& drip, const std::atomic<bool>& stop,
           std::atomic<long>& made) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  struct XSock {
    int fd = -1;
    size_t dripped = 0;
    bool started = false;
  };
  std::vector<XSock> socks(static_cast<size_t>(count));
  auto open = [&](size_t i) {
    socks[i] = XSock();
    // From 127.0.0.2, without waiting for the connect.
    int fd = zubtest::ConnectLoopback(port, true, 0x7f000002);
    if (fd < 0) return;
    socks[i].fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
    ev.data.u64 = i;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    ++made;
  };
  for (size_t i = 0; i < socks.size(); ++i) open(i);
  auto nextDrip = Clock::now() + std::chrono::seconds(1);
  std::vector<epoll_event> evs(1024);
  while (!stop) {
    int n = epoll_wait(ep, evs.data(), static_cast<int>(evs.size()), 100);
    for (int k = 0; k < n; ++k) {
      size_t i = evs[k].data.u64;
      XSock& s = socks[i];
      if (s.fd < 0) continue;
      char b[4096];
      bool ended = (evs[k].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) ||
                   ((evs[k].events & EPOLLIN) && recv(s.fd, b, sizeof b, MSG_DONTWAIT) <= 0);
      if (ended) {
        close(s.fd);
        open(i);
        continue;
      }
      if ((evs[k].events & EPOLLOUT) && !s.started) {
        s.started = true;
        if (!start.empty()) send(s.fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
      }
    }
    // Sockets that could not be made (out of ports a moment): again.
    for (size_t i = 0; i < socks.size(); ++i)
      if (socks[i].fd < 0) open(i);
    if (!drip.empty() && Clock::now() >= nextDrip) {
      nextDrip += std::chrono::seconds(1);
      for (auto& s : socks) {
        if (s.fd < 0 || !s.started) continue;
        send(s.fd, &drip[s.dripped % drip.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        ++s.dripped;
      }
    }
  }
  for (auto& s : socks)
    if (s.fd >= 0) close(s.fd);
  close(ep);
}

struct XRun {
  int requests = 0, failures = 0;
  double worstMs = 0;
  long threads = 0, rssKiB = 0;
  long made = 0;
};

XRun FloodRun(const std::string& which, int seconds) {
  zubtest::TempDir dir{"floodbench"};
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());
  cimomtest::Cimomd server(dir.path(), pki);
  XRun run;
  std::atomic<bool> stop{false};
  std::atomic<long> made{0};
  std::thread flood;
  if (which == "idle") {
    flood = std::thread([&] { Flood(server.HttpsPort(), 4000, "", "", stop, made); });
  } else if (which == "drip") {
    // A TLS record header, then its body a byte a second.
    std::string hello("\x16\x03\x01\x02\x00", 5);
    std::string drip = hello + std::string(512, '\x01');
    flood = std::thread([&, drip] { Flood(server.HttpsPort(), 300, "", drip, stop, made); });
  } else {
    std::string head = cimomtest::PostHead(kGuestAuth, 15u << 20);
    flood = std::thread([&, head] { Flood(server.HttpPort(), 300, head, "<", stop, made); });
  }
  // The caller, every 2 s on a new connection.
  auto end = Clock::now() + std::chrono::seconds(seconds);
  auto next = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < end) {
    while (Clock::now() < next) {
      run.threads = std::max(run.threads, ProcField(server.Pid(), "Threads:"));
      run.rssKiB = std::max(run.rssKiB, ProcField(server.Pid(), "VmRSS:"));
      std::this_thread::sleep_for(milliseconds(100));
    }
    next += std::chrono::seconds(2);
    auto start = Clock::now();
    bool ok = false;
    try {
      auto client = cimomtest::Client(server.HttpsUrl(), pki.ca);
      ok = client->enumInstanceNames(kNs, "Test_Widget").numberOfElements() == 3u;
    } catch (const Exception& e) {
      fprintf(stderr, "  %s: request failed: %s\n", which.c_str(), e.what());
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    ++run.requests;
    if (!ok || ms > 2000) ++run.failures;
    run.worstMs = std::max(run.worstMs, ms);
  }
  stop = true;
  flood.join();
  run.made = made;
  return run;
}

struct XWrong {
  double perSecond = 0, logBytesPerSecond = 0;
};

XWrong WrongPasswordRun(int seconds) {
  zubtest::TempDir dir{"floodbench"};
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());
  cimomtest::Cimomd server(dir.path(), pki);
  std::string log = dir.path() + "/cimomd.log";
  long before = FileSize(log);
  std::atomic<bool> stop{false};
  std::atomic<long> answers{0};
  std::string request = cimomtest::PostHead(kBadAuth, 0);
  std::vector<std::thread> clients;
  auto start = Clock::now();
  for (int t = 0; t < 8; ++t) {
    clients.emplace_back([&] {
      int fd = -1;
      std::string in;
      while (!stop) {
        if (fd < 0) {
          fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_in a{};
          a.sin_family = AF_INET;
          a.sin_port = htons(static_cast<uint16_t>(server.HttpPort()));
          a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          timeval tv{0, 200000};
          setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
          if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
            continue;
          }
          in.clear();
        }
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) {
          close(fd);
          fd = -1;
          continue;
        }
        // The answer: its head and Content-Length bytes.
        bool ok = false;
        while (!stop) {
          size_t end = in.find("\r\n\r\n");
          if (end != std::string::npos) {
            size_t cl = 0;
            size_t at = in.find("Content-Length: ");
            if (at != std::string::npos && at < end) cl = strtoul(in.c_str() + at + 16, nullptr, 10);
            if (in.size() >= end + 4 + cl) {
              ok = in.compare(0, 12, "HTTP/1.1 401") == 0;
              in.erase(0, end + 4 + cl);
              break;
            }
          }
          char b[4096];
          ssize_t n = recv(fd, b, sizeof b, 0);
          if (n > 0) in.append(b, static_cast<size_t>(n));
          else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
        if (ok) ++answers;
        else {
          close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) close(fd);
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : clients) t.join();
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  server.Stop();
  XWrong w;
  w.perSecond = answers / took;
  w.logBytesPerSecond = (FileSize(log) - before) / took;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 20;
  int runs = argc > 2 ? atoi(argv[2]) : 3;
  std::vector<std::string> which;
  for (int i = 3; i < argc; ++i) which.push_back(argv[i]);
  if (which.empty()) which = {"idle", "drip", "guest", "wrongpw"};
  if (seconds < 4 || runs < 1) {
    fprintf(stderr, "usage: flood_bench [seconds >= 4] [runs] [idle|drip|guest|wrongpw ...]\n");
    return 1;
  }
  // 4,000 connections need their descriptors here too.
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  signal(SIGPIPE, SIG_IGN);

  bool held = true;
  for (const auto& w : which) {
    if (w == "wrongpw") {
      std::vector<double> rate, log;
      for (int r = 0; r < runs; ++r) {
        XWrong x = WrongPasswordRun(std::min(seconds, 10));
        rate.push_back(x.perSecond);
        log.push_back(x.logBytesPerSecond);
      }
      zubbench::PrintSpread(40, "wrongpw: 401 answers per second", rate);
      zubbench::PrintSpread(40, "wrongpw: log bytes per second", log);
      continue;
    }
    std::vector<double> worst, threads, rss, made;
    int requests = 0, failures = 0;
    for (int r = 0; r < runs; ++r) {
      XRun x = FloodRun(w, seconds);
      requests += x.requests;
      failures += x.failures;
      worst.push_back(x.worstMs);
      threads.push_back(static_cast<double>(x.threads));
      rss.push_back(x.rssKiB / 1024.0);
      made.push_back(static_cast<double>(x.made));
    }
    printf("%s: %d of %d requests within 2 s\n", w.c_str(), requests - failures, requests);
    zubbench::PrintSpread(40, (w + ": slowest request (ms)").c_str(), worst);
    zubbench::PrintSpread(40, (w + ": server threads at most").c_str(), threads);
    zubbench::PrintSpread(40, (w + ": server RSS at most (MiB)").c_str(), rss);
    zubbench::PrintSpread(40, (w + ": flood connections made").c_str(), made);
    if (failures) held = false;
  }
  return held ? 0 : 1;
}
