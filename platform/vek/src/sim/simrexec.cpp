// Remote execution: a command line runs on each selected node as an argument
// vector, in the node's root with the node's environment; no shell sees it.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "simulator.h"
#include "vek/veksdk.h"

extern char** environ;

namespace {
// Blanks separate arguments; single or double quotes group them and a
// backslash takes the next character literally (not inside single quotes).
bool SplitCommandLine(const std::string& line, std::vector<std::string>* argv) {
  // Blanks outside quotes end an argument, while a quote only toggles grouping, so quoted and
  // unquoted text join into one argument. For example, a"b c"d yields the single argument 'ab cd'.
  // An empty pair '' still counts as an argument because the quote sets inArg.
  argv->clear();
  std::string cur;
  bool inArg = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char ch = line[i];
    if (quote) {
      if (ch == quote) {
        quote = 0;
      } else if (ch == '\\' && quote == '"' && i + 1 < line.size()) {
        cur += line[++i];
      } else {
        cur += ch;
      }
    } else if (ch == ' ' || ch == '\t' || ch == '\n') {
      if (inArg) argv->push_back(cur);
      cur.clear();
      inArg = false;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      inArg = true;
    } else if (ch == '\\' && i + 1 < line.size()) {
      cur += line[++i];
      inArg = true;
    } else {
      cur += ch;
      inArg = true;
    }
  }
  // An unclosed quote makes the whole line unusable, so Rexec then runs nothing. A line of blanks
  // leaves argv empty and also returns false, as the "   " case in the SDK test expects.
  if (quote) return false;
  if (inArg) argv->push_back(cur);
  return !argv->empty();
}

// Only regular files with execute permission for this process qualify, so directories named like
// the command are skipped during the PATH search.
bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}
}  // namespace

// seq grows by one per entry from 1 and is never reused, even after old entries are dropped at
// 2000. The returned reference lets the caller rewrite status in place; Spawn does this after its
// checks.
CSimulator::XLogEntry& CSimulator::AddLog(const std::string& kind, int node,
                                          const std::string& status, const std::string& detail) {
  // The log is for looking at, not an archive: keep the latest entries.
  if (log_.size() >= 2000) log_.pop_front();
  XLogEntry e;
  e.seq = ++logSeq_;
  e.kind = kind;
  e.node = node;
  e.status = status;
  e.detail = detail;
  log_.push_back(e);
  return log_.back();
}

// The line is split once and the same argv goes to every selected node. A bad line returns
// VEK_E_INVALID_PARAMETER before any node is looked at, so no per-node entry is logged.
int CSimulator::Rexec(int fromNode, uint32_t mask, const std::string& line) {
  std::vector<std::string> argv;
  if (!SplitCommandLine(line, &argv)) {
    Log("rexec from %s: unusable command line '%s'", cluster_.NodeName(fromNode).c_str(),
        line.c_str());
    return VEK_E_INVALID_PARAMETER;
  }
  int code = VEK_OK;
  for (const auto& n : cluster_.nodes) {
    // Bit N of mask selects node number N. Bits with no configured node are never visited because
    // the loop walks cluster_.nodes. For example, mask 0x8D picks nodes 0, 2, 3 and 7.
    if (!(mask & (1u << n.number))) continue;
    if (!n.member) {
      AddLog("rexec", n.number, "skipped: not a member", line);
      continue;
    }
    // A failed spawn marks the whole call VEK_E_FAILED, but the loop keeps going for the remaining
    // nodes. Skipping a non-member does not change the result.
    if (!Spawn(n.number, argv, line)) code = VEK_E_FAILED;
  }
  return code;
}

bool CSimulator::Spawn(int node, const std::vector<std::string>& argv, const std::string& line) {
  const vekstate::XNode* n = cluster_.Node(node);
  const std::string& root = n->root;
  const char* hostPath = getenv("PATH");
  // The node's own bin folder is searched first, then the simulator's PATH, or /usr/bin:/bin when
  // PATH is unset. For example, root /tmp/r0 gives /tmp/r0/opt/tarvex/vek/bin:/usr/bin:/bin, and
  // the child gets this same value as PATH.
  std::string path = root + "/opt/tarvex/vek/bin:" + (hostPath ? hostPath : "/usr/bin:/bin");

  std::string program;
  if (argv[0].find('/') != std::string::npos) {
    // A system path names the node's copy when the node has one.
    program = argv[0][0] == '/' && Executable(root + argv[0]) ? root + argv[0] : argv[0];
  } else {
    size_t pos = 0;
    // Scans colon-separated entries; the `<=` lets the last entry, which has no trailing colon, be
    // checked. With "A:B", pos goes 0, 2, 4, so dirs "A" then "B" are tried. Empty entries are
    // skipped, and the first hit stops the loop.
    while (pos <= path.size() && program.empty()) {
      size_t colon = path.find(':', pos);
      if (colon == std::string::npos) colon = path.size();
      std::string dir = path.substr(pos, colon - pos);
      if (!dir.empty() && Executable(dir + "/" + argv[0])) program = dir + "/" + argv[0];
      pos = colon + 1;
    }
  }
  XLogEntry& entry = AddLog("rexec", node, "running", line);
  // This also checks a slash-containing argv[0] that was kept as given, which the PATH search
  // never tested.
  if (program.empty() || !Executable(program)) {
    entry.status = "failed: " + argv[0] + ": command not found";
    Log("rexec on %s: %s", n->name.c_str(), entry.status.c_str());
    return false;
  }

  // Everything the child needs is built before the fork.
  std::vector<std::string> envStrings;
  // The 9 and 5 are the lengths of "ZUB_ROOT=" and "PATH=". Dropping the inherited values first
  // means each name appears once, with the node's value.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "ZUB_ROOT=", 9) != 0 && strncmp(*e, "PATH=", 5) != 0) envStrings.push_back(*e);
  envStrings.push_back("ZUB_ROOT=" + root);
  envStrings.push_back("PATH=" + path);
  // These are pointers into envStrings and argv, so neither may change until execve. Both arrays
  // end with the nullptr that execve requires.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(const_cast<char*>(s.c_str()));
  args.push_back(nullptr);

  int out[2], err[2];
  // Close-on-exec on both pipes is what reports success. A successful execve closes err[1], so the
  // parent's read returns 0. The dup2 copies on fds 1 and 2 do not carry the flag, so output still
  // reaches out[0].
  if (pipe2(out, O_CLOEXEC) != 0) {
    entry.status = std::string("failed: pipe: ") + strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    entry.status = std::string("failed: pipe: ") + strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The child gets its own process group. It also drops any signal mask inherited through fork
    // and resets SIGPIPE, since an ignored disposition would otherwise survive execve into the
    // command.
    setpgid(0, 0);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // Standard input comes from /dev/null, so the command cannot read the simulator's input.
    // Standard output and standard error share one pipe and are collected together.
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    int e = 0;
    // Relative paths in the command resolve inside the node's root. A chdir failure is reported
    // through the err pipe, just like an execve failure.
    if (chdir(root.c_str()) != 0) e = errno;
    if (!e) {
      execve(program.c_str(), args.data(), envp.data());
      e = errno;
    }
    // The errno is sent to the parent, which turns it into the entry's status. _exit skips the
    // parent's atexit handlers and stdio flushing in this copy of the process.
    ssize_t w = write(err[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  // The parent must drop its write ends. Otherwise read on err[0] would never see end of file once
  // the child execs, and the child's output pipe would never report end of file.
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    entry.status = std::string("failed: fork: ") + strerror(errno);
    close(out[0]);
    close(err[0]);
    return false;
  }
  int childErr = 0;
  ssize_t got;
  // Blocks until the child has either exec'd (read returns 0) or written its errno (read returns
  // sizeof(int)). Interrupted reads are retried.
  while ((got = read(err[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  close(err[0]);
  if (got == static_cast<ssize_t>(sizeof childErr)) {
    entry.status = std::string("failed: ") + program + ": " + strerror(childErr);
    Log("rexec on %s: %s", n->name.c_str(), entry.status.c_str());
    close(out[0]);
    return false;  // the child is reaped with the other children
  }
  // Non-blocking so that reading the command's output from the single poll thread never stalls the
  // other work.
  fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
  entry.pid = pid;
  // Both maps store entry.seq rather than a position in log_. Positions shift when AddLog drops
  // the oldest entry, but seq values do not.
  childOut_[out[0]] = entry.seq;
  children_[pid] = entry.seq;
  Log("rexec on %s: %s (pid %d)", n->name.c_str(), line.c_str(), static_cast<int>(pid));
  return true;
}
