// The object manager under floods from a client without rights, against
// one cimomd on loopback that the bench starts for each run:
//
//   idle    4,000 TCP connects to the HTTPS port that send nothing,
//           renewed when the server closes them
//   drip    300 TLS handshakes dripped at one byte a second
//   guest   300 logged-in bodies of a user without rights (15 MiB each,
//           one byte a second)
//   chunked 300 logged-in chunked bodies of a user without rights that
//           never end: 16 KiB chunks as fast as the server takes them,
//           made anew when the server refuses or cuts one
//   wrongpw 200 connections sending wrong passwords back to back
//
// The floods come from 127.0.0.2 (another machine, as far as the server
// can tell); the wrong passwords from 127.0.0.1, the caller's own address.
// During each a logged-in caller asks for instance names every 2 s on a new
// HTTPS connection: every answer must come within 2 s. The server's threads
// and resident memory are sampled (the peak is printed). For wrongpw the
// passwords checked a second (answered 401), the attempts turned away
// unchecked (503) and the growth of the server's log are printed too; point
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
// when empty), or with `stream` set `drip` whole whenever the connection
// takes more.
void Flood(int port, int count, const std::string& start, const std::string& drip, const std::atomic<bool>& stop,
           std::atomic<long>& made, bool stream = false) {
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
      if ((evs[k].events & EPOLLOUT) && s.started && stream) {
        send(s.fd, drip.data(), drip.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      } else if ((evs[k].events & EPOLLOUT) && !s.started) {
        s.started = true;
        if (!start.empty()) send(s.fd, start.data(), start.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | (stream ? EPOLLOUT : 0u);
        ev.data.u64 = i;
        epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
      }
    }
    // Sockets that could not be made (out of ports a moment): again.
    for (size_t i = 0; i < socks.size(); ++i)
      if (socks[i].fd < 0) open(i);
    if (!stream && !drip.empty() && Clock::now() >= nextDrip) {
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
  double checked = 0, turnedAway = 0, logBytes = 0;  // a second (wrongpw)
};

// `count` connections from 127.0.0.1 sending wrong passwords back to back,
// each on a connection of its own, made anew after a close; counts the
// answers by status.
void WrongPasswords(int port, int count, const std::atomic<bool>& stop, std::atomic<long>& checked,
                    std::atomic<long>& turnedAway) {
  std::string request = cimomtest::PostHead(kBadAuth, 0);
  std::vector<std::thread> clients;
  for (int t = 0; t < count; ++t) {
    clients.emplace_back([&] {
      int fd = -1;
      std::string in;
      while (!stop) {
        if (fd < 0) {
          fd = zubtest::ConnectLoopback(port);
          if (fd < 0) continue;
          timeval tv{0, 200000};
          setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
          in.clear();
        }
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) <= 0) {
          close(fd);
          fd = -1;
          continue;
        }
        // The answer: its head and Content-Length bytes.
        int status = 0;
        while (!stop) {
          size_t end = in.find("\r\n\r\n");
          if (end != std::string::npos) {
            size_t cl = 0;
            size_t at = in.find("Content-Length: ");
            if (at != std::string::npos && at < end) cl = strtoul(in.c_str() + at + 16, nullptr, 10);
            if (in.size() >= end + 4 + cl) {
              status = atoi(in.c_str() + 9);
              in.erase(0, end + 4 + cl);
              break;
            }
          }
          char b[4096];
          ssize_t n = recv(fd, b, sizeof b, 0);
          if (n > 0) in.append(b, static_cast<size_t>(n));
          else if (n == 0 || (errno != EAGAIN && errno != EINTR)) break;
        }
        if (status == 401) ++checked;
        if (status == 503) ++turnedAway;
        if (status != 401) {
          close(fd);
          fd = -1;
        }
      }
      if (fd >= 0) close(fd);
    });
  }
  for (auto& t : clients) t.join();
}

XRun FloodRun(const std::string& which, int seconds) {
  zubtest::TempDir dir{"floodbench"};
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());
  cimomtest::Cimomd server(dir.path(), pki);
  const std::string log = dir.path() + "/cimomd.log";
  const long logBefore = FileSize(log);
  XRun run;
  std::atomic<bool> stop{false};
  std::atomic<long> made{0}, checked{0}, turnedAway{0};
  std::thread flood;
  const auto started = Clock::now();
  if (which == "wrongpw") {
    // The caller's credentials succeeded once before the flood, as a
    // peer's would have.
    if (cimomtest::Client(server.HttpsUrl(), pki.ca)->enumInstanceNames(kNs, "Test_Widget").numberOfElements() != 3u)
      ++run.failures;
    flood = std::thread([&] { WrongPasswords(server.HttpPort(), 200, stop, checked, turnedAway); });
  } else if (which == "chunked") {
    std::string head = cimomtest::PostHead(kGuestAuth, 0, "Transfer-Encoding: chunked\r\n");
    head.replace(head.find("Content-Length: 0\r\n"), 19, "");
    std::string chunk = "4000\r\n" + std::string(16384, '<') + "\r\n";
    flood = std::thread([&, head, chunk] { Flood(server.HttpPort(), 300, head, chunk, stop, made, true); });
  } else if (which == "idle") {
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
  double took = std::chrono::duration<double>(Clock::now() - started).count();
  server.Stop();
  run.made = made;
  run.checked = checked / took;
  run.turnedAway = turnedAway / took;
  run.logBytes = (FileSize(log) - logBefore) / took;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 20;
  int runs = argc > 2 ? atoi(argv[2]) : 3;
  std::vector<std::string> which;
  for (int i = 3; i < argc; ++i) which.push_back(argv[i]);
  if (which.empty()) which = {"idle", "drip", "guest", "chunked", "wrongpw"};
  if (seconds < 4 || runs < 1) {
    fprintf(stderr, "usage: flood_bench [seconds >= 4] [runs] [idle|drip|guest|chunked|wrongpw ...]\n");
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
    std::vector<double> worst, threads, rss, made, checked, turnedAway, logBytes;
    int requests = 0, failures = 0;
    for (int r = 0; r < runs; ++r) {
      XRun x = FloodRun(w, seconds);
      requests += x.requests;
      failures += x.failures;
      worst.push_back(x.worstMs);
      threads.push_back(static_cast<double>(x.threads));
      rss.push_back(x.rssKiB / 1024.0);
      made.push_back(static_cast<double>(x.made));
      checked.push_back(x.checked);
      turnedAway.push_back(x.turnedAway);
      logBytes.push_back(x.logBytes);
    }
    printf("%s: %d of %d requests within 2 s\n", w.c_str(), requests - failures, requests);
    zubbench::PrintSpread(40, (w + ": slowest request (ms)").c_str(), worst);
    zubbench::PrintSpread(40, (w + ": server threads at most").c_str(), threads);
    zubbench::PrintSpread(40, (w + ": server RSS at most (MiB)").c_str(), rss);
    if (w == "wrongpw") {
      zubbench::PrintSpread(40, "wrongpw: passwords checked a second", checked);
      zubbench::PrintSpread(40, "wrongpw: attempts turned away a second", turnedAway);
      // (The server runs with -v: its debug lines count too.)
      zubbench::PrintSpread(40, "wrongpw: server log bytes a second", logBytes);
    } else {
      zubbench::PrintSpread(40, (w + ": flood connections made").c_str(), made);
    }
    if (failures) held = false;
  }
  return held ? 0 : 1;
}
