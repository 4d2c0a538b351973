// vekctl: drives and inspects a cluster's simulator (veksimd).
//
// Exit status: 0 done, 1 the simulator refused the command, 2 bad arguments,
// 3 the simulator could not be reached.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "admindefs.h"
#include "vekstate.h"
#include "vekwire.h"
#include "zub/zubroot.h"

using vekwire::Fields;

namespace {

const char* const kUsage =
    "usage: vekctl [-s SOCKET] COMMAND [ARGUMENTS]\n"
    "  -s SOCKET   the simulator's control socket, or any node's socket\n"
    "              (default: this node's, $ZUB_ROOT/var/run/vek/vek.sock)\n"
    "commands:\n"
    "  add-node NAME ROOT [NUMBER]     configure a node whose root is ROOT\n"
    "  join NODE | leave NODE | kill NODE\n"
    "                                  membership; kill drops the node without notice\n"
    "  add-resource NAME [KEY=VALUE...]\n"
    "  remove-resource NAME\n"
    "  set RESOURCE KEY=VALUE...       keys: type=resource|pool|template revision=N\n"
    "                                  state=offline|comatose|loading|unloading|running|\n"
    "                                  alert|waiting|moving node=NODE fail=MODE\n"
    "                                  duration=MS|default pool=NAME server=DOTTED_DN ip=ADDR\n"
    "  fail RESOURCE MODE              none | nostart | comatose | silent\n"
    "  inject CODE [OPERATION [COUNT]] the next COUNT calls of OPERATION (an SDK\n"
    "                                  operation such as ResourceControl, or any) return CODE\n"
    "  duration MS                     default time of one state change\n"
    "  show                            cluster, nodes and resources\n"
    "  log [clear]                     remote executions, scans, rebuilds, configuration runs\n"
    "  stop                            stop the simulator\n"
    "  install-admin [--root ROOT] [--library PATH]\n"
    "                                  write the handler definitions of the cluster\n"
    "                                  control files under ROOT/admin/Tarvex/Cluster\n";

// Prints the message and a hint to stderr and returns 2, the exit status for bad arguments;
// callers return its value directly.
int Usage(const std::string& text) {
  fprintf(stderr, "vekctl: %s\n", text.c_str());
  fprintf(stderr, "Try 'vekctl help'.\n");
  return 2;
}


// Writes the control-file definitions locally, without contacting the simulator. Options come as
// --root or --library followed by a value; an option with nothing after it is rejected as an
// unexpected argument. The root defaults to zub::Root().
int InstallAdmin(const std::vector<std::string>& args) {
  std::string root = zub::Root(), library;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--root" || args[i] == "--library") && i + 1 < args.size()) {
      (args[i] == "--root" ? root : library) = args[i + 1];
      ++i;
    } else {
      return Usage("install-admin: unexpected argument '" + args[i] + "'");
    }
  }
  if (library.empty()) {
    // The build's own copy, so that the file system finds it without a search path.
    std::string candidate = vekwire::OwnFolder() + "/../lib/libvekadmin.so";
    char real[PATH_MAX];
    // Uses the resolved absolute path when the build's library exists there; otherwise it falls
    // back to the bare file name.
    library = realpath(candidate.c_str(), real) ? real : "libvekadmin.so";
  }
  std::string error;
  if (!vekadmin::InstallDefinitions(root, library, &error)) {
    fprintf(stderr, "vekctl: install-admin: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// A dash replaces an empty field, so each KEY=VALUE stays a single word in the space-separated
// output.
std::string Value(const std::string& s) { return s.empty() ? "-" : s; }

void PrintState(const vekstate::XCluster& c) {
  printf("cluster name=%s dn=%s ip=%s epoch=%u master=%s duration=%d\n", c.name.c_str(),
         c.dn.c_str(), c.ip.c_str(), c.epoch, Value(c.NodeName(c.master)).c_str(), c.durationMs);
  for (const auto& n : c.nodes)
    printf("node number=%d name=%s state=%s root=%s scans=%u rebuilds=%u\n", n.number,
           n.name.c_str(), n.member ? "member" : "down", n.root.c_str(), n.scans, n.rebuilds);
  for (const auto& r : c.resources) {
    std::string up = vekstate::TimeText(r.upSince);
    // Index 10 is the space between date and time in TimeText's fixed format; replacing it with T
    // keeps the timestamp a single word.
    if (!up.empty()) up[10] = 'T';
    printf("resource name=%s type=%s state=%s node=%s revision=%u incarnation=%u upSince=%s "
           "fail=%s duration=%s",
           r.name.c_str(), vekstate::TypeWord(r.type), vekstate::StateWord(r.state),
           Value(c.NodeName(r.node)).c_str(), r.revision, r.incarnation, Value(up).c_str(),
           vekstate::FailWord(r.fail),
           r.durationMs < 0 ? "default" : std::to_string(r.durationMs).c_str());
    // Type 1 is pool in the type word table, so only pools print their pool name and server DN,
    // each with its default filled in.
    if (r.type == 1)
      printf(" pool=%s server=%s", vekstate::PoolName(r).c_str(), vekstate::ServerDN(r, c).c_str());
    if (!r.ip.empty()) printf(" ip=%s", r.ip.c_str());
    printf("\n");
  }
}

void PrintLog(const std::vector<Fields>& lines) {
  // ENTRY seq kind node nodeName status detail output
  for (const auto& f : lines) {
    // Log lines with any other field count are skipped rather than misread.
    if (f.size() != 8) continue;
    printf("%s %s %s", f[1].c_str(), f[2].c_str(), Value(f[4]).c_str());
    if (!f[5].empty()) printf(" [%s]", f[5].c_str());
    if (!f[6].empty()) printf(" %s", f[6].c_str());
    printf("\n");
    size_t pos = 0;
    // Prints the output field one indented line per newline-separated piece. A trailing newline
    // ends the loop without adding an empty line, so output a, newline, b, newline gives two
    // indented lines.
    while (pos < f[7].size()) {
      size_t nl = f[7].find('\n', pos);
      if (nl == std::string::npos) nl = f[7].size();
      printf("    | %s\n", f[7].substr(pos, nl - pos).c_str());
      pos = nl + 1;
    }
  }
}

// Describes one simulator command: the request word sent first, the allowed number of arguments
// after the command word, and the usage line shown when that count is wrong.
struct XCommand {
  const char* request;
  size_t minArgs, maxArgs;  // after the command word
  const char* usage;
};

// The table is built once, on the first call. fail and set share the SET request; main rewrites
// fail as SET RESOURCE fail=MODE.
const std::map<std::string, XCommand>& Commands() {
  static const std::map<std::string, XCommand> table = {
      {"add-node", {"ADDNODE", 2, 3, "add-node NAME ROOT [NUMBER]"}},
      {"join", {"JOIN", 1, 1, "join NODE"}},
      {"leave", {"LEAVE", 1, 1, "leave NODE"}},
      {"kill", {"KILL", 1, 1, "kill NODE"}},
      {"add-resource", {"ADDRES", 1, 64, "add-resource NAME [KEY=VALUE...]"}},
      {"remove-resource", {"DELRES", 1, 1, "remove-resource NAME"}},
      {"set", {"SET", 2, 64, "set RESOURCE KEY=VALUE..."}},
      {"fail", {"SET", 2, 2, "fail RESOURCE none|nostart|comatose|silent"}},
      {"inject", {"INJECT", 1, 3, "inject CODE [OPERATION [COUNT]]"}},
      {"duration", {"DURATION", 1, 1, "duration MS"}},
      {"show", {"STATE", 0, 0, "show"}},
      {"log", {"LOG", 0, 1, "log [clear]"}},
      {"stop", {"STOP", 0, 0, "stop"}},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  std::string socket;
  int i = 1;
  // Options are read only before the command word. A lone dash is not treated as an option and is
  // taken as the command.
  while (i < argc && argv[i][0] == '-' && argv[i][1]) {
    std::string opt = argv[i];
    if (opt == "-s" && i + 1 < argc) {
      socket = argv[i + 1];
      i += 2;
    } else if (opt == "-h" || opt == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (opt == "-s") {
      return Usage("option -s needs a socket path");
    } else {
      return Usage("unknown option " + opt);
    }
  }
  if (i >= argc) return Usage("no command given");
  std::string command = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);
  if (command == "help") {
    fputs(kUsage, stdout);
    return 0;
  }
  // help and install-admin are handled here because neither needs the simulator or the command
  // table.
  if (command == "install-admin") return InstallAdmin(args);

  auto it = Commands().find(command);
  if (it == Commands().end()) return Usage("unknown command '" + command + "'");
  const XCommand& cmd = it->second;
  // For example, show takes no arguments, so vekctl show x is rejected with show's usage line.
  if (args.size() < cmd.minArgs || args.size() > cmd.maxArgs)
    return Usage(std::string("usage: vekctl ") + cmd.usage);

  Fields request{cmd.request};
  if (command == "fail") {
    request.push_back(args[0]);
    request.push_back("fail=" + args[1]);
  } else if (command == "log" && !args.empty()) {
    if (args[0] != "clear") return Usage("usage: vekctl log [clear]");
    request[0] = "LOGCLEAR";
  } else if (command == "add-node") {
    request.insert(request.end(), args.begin(), args.end());
    char real[PATH_MAX];
    // The simulator receives the absolute form of ROOT, so a relative ./r becomes its full path.
    // request[2] is args[1] because request[0] holds the request word and request[1] the node
    // name.
    if (!realpath(args[1].c_str(), real))
      return Usage("add-node: the root " + args[1] + " does not exist");
    request[2] = real;
  } else {
    request.insert(request.end(), args.begin(), args.end());
  }

  // Without -s, the request goes to this node's socket.
  if (socket.empty()) socket = vekwire::LocalNodeSocketPath();
  vekwire::Reply reply;
  int err = vekwire::Transact(socket, request, &reply);
  if (err) {
    fprintf(stderr, "vekctl: cannot reach the simulator at %s: %s\n", socket.c_str(),
            strerror(err));
    return 3;
  }
  // The refusal is explained by the simulator's first head line when present, otherwise by the
  // code's standard text; either way the exit status is 1.
  if (reply.code != 0) {
    fprintf(stderr, "vekctl: %s: %s (code %d)\n", command.c_str(),
            reply.head.empty() ? vekwire::ReturnText(reply.code) : reply.head[0].c_str(),
            reply.code);
    return 1;
  }
  if (command == "show") {
    vekstate::XCluster c;
    // A state that fails to parse is reported with status 3, like an unreachable simulator, rather
    // than 1.
    if (!vekstate::FromLines(reply.data, &c)) {
      fprintf(stderr, "vekctl: show: the simulator sent a state that cannot be read\n");
      return 3;
    }
    PrintState(c);
  } else if (command == "log") {
    PrintLog(reply.data);
  }
  // Commands other than show and log print nothing on success.
  return 0;
}
