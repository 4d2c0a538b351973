// veksimd: simulated cluster services of one cluster.
//
//   veksimd --socket PATH --name CLUSTER [--dn DOTTED_DN] [--ip ADDRESS]
//           [--duration MS] [--tools DIR]
//
// Runs in the foreground until `vekctl stop`, SIGTERM or SIGINT; log lines go
// to standard error.
#include <arpa/inet.h>
#include <getopt.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "simulator.h"
#include "vek/veksdk.h"

namespace {
void Usage(FILE* out) {
  // The text goes to the given stream, so --help prints to stdout.
  fprintf(out,
          "usage: veksimd --socket PATH --name CLUSTER [--dn DOTTED_DN] [--ip ADDRESS]\n"
          "               [--duration MS] [--tools DIR]\n"
          "  --socket    control socket for vekctl\n"
          "  --name      cluster name (1-128 characters)\n"
          "  --dn        cluster object's dotted distinguished name (default cn=CLUSTER)\n"
          "  --ip        cluster's IPv4 address (default 127.0.0.1)\n"
          "  --duration  milliseconds a resource takes per state change (default 500)\n"
          "  --tools     folder of the node commands linked into each node's root\n"
          "              (default: the folder of veksimd)\n");
}

// Every command-line error exits with status 2, after one message line and a pointer to --help.
int Fail(const std::string& text) {
  fprintf(stderr, "veksimd: %s\n", text.c_str());
  fprintf(stderr, "Try 'veksimd --help'.\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  CSimulator::XOptions o;
  o.ip = "127.0.0.1";
  bool toolsGiven = false;
  static const option longOptions[] = {
      {"socket", required_argument, nullptr, 's'}, {"name", required_argument, nullptr, 'n'},
      {"dn", required_argument, nullptr, 'd'},     {"ip", required_argument, nullptr, 'i'},
      {"duration", required_argument, nullptr, 'u'}, {"tools", required_argument, nullptr, 't'},
      {"help", no_argument, nullptr, 'h'},         {nullptr, 0, nullptr, 0}};
  // With opterr at 0, getopt_long prints nothing. The leading ':' in the option string makes a
  // missing value return ':' instead of '?', so the two cases get different messages.
  opterr = 0;
  int ch;
  while ((ch = getopt_long(argc, argv, ":", longOptions, nullptr)) != -1) {
    switch (ch) {
      case 's': o.socket = optarg; break;
      case 'n': o.name = optarg; break;
      case 'd': o.dn = optarg; break;
      case 'i': o.ip = optarg; break;
      case 't': o.toolDir = optarg; toolsGiven = true; break;
      case 'u': {
        long long ms;
        // Accepts 0 to 600000 ms. Anything else, including non-numbers, ends the program with
        // status 2.
        if (!vekwire::ParseInt(optarg, 0, 600000, &ms))
          return Fail(std::string("--duration takes 0 to 600000 milliseconds, not '") + optarg + "'");
        o.durationMs = static_cast<int>(ms);
        break;
      }
      case 'h': Usage(stdout); return 0;
      // argv[optind - 1] is the option that was just read, so the message names the option the
      // user typed.
      case ':': return Fail(std::string("option ") + argv[optind - 1] + " needs a value");
      default: return Fail(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  // The daemon takes no plain arguments, so any word left after the options is an error.
  if (optind < argc) return Fail(std::string("unexpected argument '") + argv[optind] + "'");
  if (o.socket.empty()) return Fail("--socket is required");
  if (o.name.empty() || o.name.size() > 128) return Fail("--name takes 1 to 128 characters");
  // When --dn is absent, the DN becomes "cn=" plus the name. For example, --name clusA gives
  // cn=clusA.
  if (o.dn.empty()) o.dn = "cn=" + o.name;
  if (o.dn.size() >= VEK_DN_SIZE - 7) return Fail("--dn takes at most 256 characters");
  in_addr addr;
  // inet_pton returns 1 only for a dotted IPv4 address. Only the string is kept in the options.
  if (inet_pton(AF_INET, o.ip.c_str(), &addr) != 1)
    return Fail("--ip takes a dotted IPv4 address, not '" + o.ip + "'");
  if (!toolsGiven) o.toolDir = vekwire::OwnFolder();
  // Run's return value becomes the process exit status.
  CSimulator sim(o);
  return sim.Run();
}
