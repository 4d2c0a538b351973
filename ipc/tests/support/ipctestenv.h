// Test environment of the IPC tests that talk through the global channels.
//
// The global key is computed when the IPC library is loaded, from the daemon
// program under $ZUB_ROOT. A test program linked with ipctestenv.cpp
// therefore re-executes itself once at start with ZUB_ROOT set to a fresh
// private root whose daemon program file yields a key that no other test
// holds (ctest runs each case in a process of its own, so each case has its
// own root and keys). The root and any global objects are removed at exit.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace ipctest {

// The private root of this process.
std::string Root();
// The global key of this process (as the IPC library computed it).
int GlobalKey();

// Writes the settings file under the root with the given keys and values.
void WriteSettings(const std::vector<std::pair<std::string, std::string>>& values);
// Empties the folder of the fake handlers' control files and calls log.
void ResetControls();
// Writes (or with an empty text removes) a control file of the fake handlers.
void WriteControl(const std::string& name, const std::string& text);
// Writes the daemon's pid file under the root.
void WritePidFile(int pid);
// The lines of the fake handlers' calls log so far.
std::vector<std::string> CallsLog();

std::string BuildPath(const std::string& rel);

// A started program whose standard output the test reads.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Start(const std::vector<std::string>& argv);
  // The next output line within `seconds`; false at end or time-out.
  bool ReadLine(std::string* line, double seconds);
  // Waits up to `seconds` for the exit; -1 when it did not end (then killed).
  int Wait(double seconds);
  void Signal(int sig);
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_pending;
};

// The test daemon with the fake handlers: those of the IPC tests, or the
// libzubeng.so and libzubvfs.so in `handlerDir`.
class FakeDaemon {
 public:
  explicit FakeDaemon(bool silent = false, const std::string& handlerDir = "");
  ~FakeDaemon();
  bool Ready() const { return m_bReady; }
  pid_t Pid() const { return m_child.Pid(); }
  // SIGTERM; the seconds until the daemon had exited, -1 when it did not
  // (or failed). Once stopped, the same answer again.
  double Stop();
  // Milliseconds the daemon reported for its server stop.
  long StopMillis() const { return m_nStopMillis; }

 private:
  Child m_child;
  bool m_bReady = false;
  bool m_bStopped = false;
  long m_nStopMillis = -1;
  double m_dStopSeconds = -1;
};

// Semaphore sets and segments that belong to this test: the global key,
// the clients' request keys of this root, keys chosen by one of `threads`
// with ZUBIPC_UniqueKey (the key's upper half is the choosing thread), and
// segments created by one of `processes`.
std::vector<std::string> Leftovers(const std::set<int>& threads, const std::set<int>& processes);
// The key of a line of Leftovers.
int32_t LeftoverKey(const std::string& line);

int ThreadId();

// Moves this thread, and what it starts from now on, into an IPC namespace
// of its own where it may (as root), for tests of objects that other
// programs made: in the machine's namespace, the daemons of other builds'
// test runs, which may sweep differently, could remove them. Elsewhere the
// test runs in the machine's namespace; false then.
bool PrivateIpc();

// The number of segments that process `pid` created and that still exist.
int SegmentsMadeBy(int pid);

// Starts `processes` client processes (ipc_stress_client) of `threads`
// threads, each sending one request of its own, and kills them once all
// their requests are in the daemon's hands (the daemon must take them and
// not answer at once). The killed clients' thread ids and process ids go
// into the sets; false when they did not get that far.
bool KillClientsInFlight(int processes, int threads, std::set<int>* threadIds,
                         std::set<int>* processIds);

}  // namespace ipctest
