// veksimd: the cluster services of one cluster, simulated in one process.
//
// It listens on a control socket and on one socket per configured node
// (under the node's root); a connection on a node's socket speaks for that
// node. Everything runs on one thread around poll(): requests, state-change
// timers, event streams and the processes of remote execution.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "vekstate.h"
#include "vekwire.h"

class CSimulator {
 public:
  struct XOptions {
    std::string socket;    // control socket
    std::string name, dn, ip;
    int durationMs = 500;
    std::string toolDir;   // where the node commands are installed from
  };

  explicit CSimulator(const XOptions& options);
  ~CSimulator();
  // Serves until a STOP request or SIGTERM/SIGINT; the process's exit status.
  int Run();

 private:
  struct XConn {
    int fd = -1;
    int node = -1;          // node of the socket it came in on, -1: control
    std::string in, out;
    bool events = false;    // a registration's event stream
    uint64_t regId = 0;
    std::string client;
    bool closeAfterFlush = false;
    bool dead = false;
  };
  struct XListener {
    int fd = -1;
    int node = -1;
    std::string path;
  };
  struct XPending {
    long long dueMs = 0;
    int finalState = 0;
  };
  struct XLogEntry {
    unsigned seq = 0;
    std::string kind;       // rexec, scan, rebuild, configd
    int node = -1;
    std::string status;     // rexec: running, exit N, signal N, failed: ...
    std::string detail;
    std::string output;
    pid_t pid = -1;
    bool reaped = false, drained = false;
  };
  struct XInjection {
    int code = 0;
    std::string op;         // SDK operation name, "" for any
    int count = 1;
  };

  using Fields = vekwire::Fields;
  using Lines = std::vector<Fields>;

  // simnet.cpp
  bool Listen(int node, const std::string& path, std::string* error);
  void Accept(const XListener& l);
  void ReadConn(XConn& c);
  void FlushConn(XConn& c);
  void SendLine(XConn& c, const Fields& fields);
  void Reply(XConn& c, int code, const Fields& head = {}, const Lines& data = {});
  void ReadChildOutput(int fd);
  void ReapChildren();
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // simrequests.cpp
  void Handle(XConn& c, const Fields& request);
  bool HandleControl(XConn& c, const Fields& request);
  void HandleSdk(XConn& c, const Fields& request);
  void HandleRegister(XConn& c, const Fields& request);
  bool TakeInjection(const std::string& op, int* code);

  // simcluster.cpp
  int AddNode(const std::string& name, const std::string& root, int number, std::string* error);
  int FindNode(const std::string& nameOrNumber) const;
  int Join(int node);
  int Leave(int node, bool killed);
  int LowestMember(int except = -1) const;
  uint32_t MasterMask() const;
  void BroadcastEpoch();
  vekstate::XResource* FindResource(const std::string& name);
  int SetResource(const std::string& name, const Fields& settings, size_t first, bool create,
                  std::string* error);
  // Forgets a resource and any change under way; no event is sent.
  int RemoveResource(const std::string& name);
  int Control(int op, const std::string& name, int target, vekstate::XResource** out);
  void StartChange(vekstate::XResource& r, int transitional, int finalState, int node);
  void Finish(const std::string& name);
  void EmitResource(const vekstate::XResource& r);
  void RunTimers();
  long long NextTimerMs() const;
  void FailOver(int node);
  int DurationOf(const vekstate::XResource& r) const;
  Fields ResourceFields(const vekstate::XResource& r) const;
  void InstallTools(const std::string& root);

  // simrexec.cpp
  int Rexec(int fromNode, uint32_t mask, const std::string& commandLine);
  bool Spawn(int node, const std::vector<std::string>& argv, const std::string& line);
  XLogEntry& AddLog(const std::string& kind, int node, const std::string& status,
                    const std::string& detail);

  XOptions options_;
  vekstate::XCluster cluster_;
  std::vector<XListener> listeners_;
  std::map<int, XConn> conns_;
  std::map<std::string, XPending> pending_;   // by resource name
  std::map<int, size_t> childOut_;            // output pipe -> log index
  std::map<pid_t, size_t> children_;          // pid -> log index
  std::deque<XLogEntry> log_;
  std::vector<XInjection> injections_;
  unsigned logSeq_ = 0;
  uint64_t nextRegId_;
  int signalFd_ = -1;
  bool stop_ = false;
};
