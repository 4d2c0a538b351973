// cimomd: the CIM object manager stand-in.
//
//   cimomd -c <config file> [-v ...]
//
// Runs in the foreground until SIGTERM or SIGINT; logs to standard error,
// the lines its providers log through the system's base library included.
// Once listening it writes the bound ports to the configured port file as
// "https=<port>" and "http=<port>" lines (useful with port 0). Exit status:
// 0 after a normal stop, 1 for a bad command line or configuration, 2 when
// the server cannot start.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "adminsession.h"
#include "cimomlog.h"
#include "config.h"
#include "dispatcher.h"
#include "httpserver.h"
#include "registry.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: cimomd -c <config file> [-v ...]\n");
  return 1;
}

bool WritePortFile(const std::string& path, int https, int http) {
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp);
    if (https >= 0) out << "https=" << https << "\n";
    if (http >= 0) out << "http=" << http << "\n";
    if (!out) return false;
  }
  return rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Answers build and drop megabytes of objects one request after the
  // other on several threads: memory given back to the system after each
  // one costs page faults and cross-CPU TLB flushes on the next. Keep what
  // was freed for the next answer instead, but only a few MiB of it per
  // arena, and few arenas: a thread's arena gives back no more than what
  // lies above this threshold, so a flood of large requests on many
  // threads would otherwise leave the process at its peak for good.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_ARENA_MAX, 16);
  std::string configFile;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-c") && i + 1 < argc) configFile = argv[++i];
    else if (!strcmp(argv[i], "-v")) ++g_nCimomVerbose;
    else return Usage();
  }
  if (configFile.empty()) return Usage();
  CimomTakeBaseLog();
  XCIMOMCONFIG cfg;
  std::string error;
  if (!ReadCimomConfig(configFile, cfg, error)) {
    CimomLog(CIMOMLOG_ERROR, "%s", error.c_str());
    return 1;
  }

  // Signals go to one thread, which stops the server.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  CmpiBroker broker("cimomd");
  CProviderRegistry registry(broker);
  std::unique_ptr<CAuthenticator> auth;
  CHttpServer server;
  try {
    auth = MakeAuthenticator(cfg);
    registry.AddClasses(CAdminSessionProvider::kMof, "built-in");
    auto* admin = new CAdminSessionProvider(broker, cfg.adminRoot, cfg.adminUsers, cfg.adminMaxSessions,
                                            cfg.adminSessionIdle);
    if (cfg.adminUsers.empty())
      CimomLog(CIMOMLOG_WARNING, "admin_users is not set: every admin session is refused");
    registry.AddBuiltin(CAdminSessionProvider::kClassName, admin, admin, admin);
    for (const auto& f : cfg.classFiles) registry.LoadClasses(f);
    if (!cfg.registration.empty()) registry.LoadRegistration(cfg.registration);
  } catch (const std::exception& e) {
    CimomLog(CIMOMLOG_ERROR, "%s", e.what());
    return 2;
  }
  CCimDispatcher dispatcher(cfg, *auth, registry, &server.Throttle());
  CHttpServer::Options opts;
  opts.address = cfg.address;
  opts.httpsPort = cfg.httpsPort;
  opts.httpPort = cfg.httpPort;
  opts.certificate = cfg.certificate;
  opts.privateKey = cfg.privateKey;
  opts.maxConnections = cfg.maxConnections;
  opts.maxRequestThreads = cfg.maxRequestThreads;
  opts.idleTimeout = cfg.idleTimeout;
  opts.headerTimeout = cfg.headerTimeout;
  opts.bodyTimeout = cfg.bodyTimeout;
  opts.requestLimit = cfg.requestLimit;
  opts.maxConnectionsPerUser = cfg.maxConnectionsPerUser;
  opts.maxConnectionsPerAddress = cfg.maxConnectionsPerAddress;
  opts.handshakeTimeout = cfg.handshakeTimeout;
  opts.minBodyRate = cfg.minBodyRate;
  opts.bodyRateGrace = cfg.bodyRateGrace;
  opts.bodyMemoryLimit = cfg.bodyMemoryLimit;
  opts.headMemoryLimit = cfg.headMemoryLimit;
  auto handler = [&dispatcher](const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& st) {
    dispatcher.Handle(req, rsp, st);
  };
  auto admission = [&dispatcher](const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& st) {
    return dispatcher.Admit(req, rsp, st);
  };
  if (!server.Open(opts, handler, admission, error)) {
    CimomLog(CIMOMLOG_ERROR, "%s", error.c_str());
    return 2;
  }
  if (!cfg.portFile.empty() && !WritePortFile(cfg.portFile, server.HttpsPort(), server.HttpPort())) {
    CimomLog(CIMOMLOG_ERROR, "cannot write port file %s", cfg.portFile.c_str());
    return 2;
  }
  CimomLog(CIMOMLOG_INFO, "listening on %s (https %d, http %d), admin root %s", cfg.address.c_str(),
           server.HttpsPort(), server.HttpPort(), cfg.adminRoot.c_str());

  std::thread signals([&server, set] {
    int sig = 0;
    sigwait(&set, &sig);
    CimomLog(CIMOMLOG_INFO, "signal %d: stopping", sig);
    server.Stop();
  });
  server.Run();
  signals.join();
  dispatcher.LogLoginCounts();
  registry.Shutdown();
  CimomLog(CIMOMLOG_INFO, "stopped");
  return 0;
}
