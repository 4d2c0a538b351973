// cluster: the cluster services' command on a node.
//
//   cluster refresh [-p REVISION] [-r [NAME.REVISION]]
//
// Hands a cache refresh to the node's daemon through its management control
// file: -p asks for the cluster object (expecting REVISION, -1 for any),
// -r alone for every resource, -r NAME.REVISION for one resource. Prints the
// reply; exit status 0 when the reply reports success, 1 otherwise, 2 for bad
// arguments.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zub/zubroot.h"

namespace {

const char* const kManageFile = "/admin/Tarvex/Cluster/ZUB_Manage.cmd";

int Usage(const std::string& text) {
  fprintf(stderr, "cluster: %s\n", text.c_str());
  fprintf(stderr, "usage: cluster refresh [-p REVISION] [-r [NAME.REVISION]]\n");
  return 2;
}

bool ParseRevision(const std::string& text, long* value) {
  if (text.empty() || text.size() > 11) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  if (errno || *end || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return false;
  // Revisions are 32-bit words; -1 stands for "any".
  if (v < -2147483648L || v > 4294967295L) return false;
  *value = v;
  return true;
}

bool Contains(const std::string& text, const char* needle) {
  return text.find(needle) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command given");
  if (strcmp(argv[1], "refresh") != 0) return Usage(std::string("unknown command '") + argv[1] + "'");

  bool cluster = false, resource = false;
  long clusterRevision = 0, resourceRevision = 0;
  std::string name;  // empty with `resource`: every resource
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-p") {
      if (cluster) return Usage("-p given twice");
      if (i + 1 >= argc || !ParseRevision(argv[i + 1], &clusterRevision))
        return Usage("-p needs a revision number");
      cluster = true;
      ++i;
    } else if (arg == "-r") {
      if (resource) return Usage("-r given twice");
      resource = true;
      if (i + 1 < argc && strcmp(argv[i + 1], "-p") != 0 && strcmp(argv[i + 1], "-r") != 0) {
        std::string spec = argv[++i];
        size_t dot = spec.rfind('.');
        if (dot == std::string::npos || dot == 0 ||
            !ParseRevision(spec.substr(dot + 1), &resourceRevision))
          return Usage("-r takes NAME.REVISION, not '" + spec + "'");
        name = spec.substr(0, dot);
        // The name goes into the request as text: it must not change the markup.
        if (name.size() > 128 || name.find_first_of("<>&") != std::string::npos)
          return Usage("unusable resource name '" + name + "'");
      }
    } else {
      return Usage("unexpected argument '" + arg + "'");
    }
  }

  std::string body;
  if (cluster) body += "<cluster><revision>" + std::to_string(clusterRevision) + "</revision></cluster>";
  if (resource) {
    if (name.empty())
      body += "<resource/>";
    else
      body += "<resource><name>" + name + "</name><revision>" + std::to_string(resourceRevision) +
              "</revision></resource>";
  }
  std::string request = "<zubRequest><zubManage>" +
                        (body.empty() ? std::string("<refresh/>") : "<refresh>" + body + "</refresh>") +
                        "</zubManage></zubRequest>";

  std::string path = zub::RootPath(kManageFile);
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "cluster: cannot open %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  ssize_t n = write(fd, request.data(), request.size());
  if (n != static_cast<ssize_t>(request.size()) || lseek(fd, 0, SEEK_SET) != 0) {
    fprintf(stderr, "cluster: cannot write %s: %s\n", path.c_str(), strerror(errno));
    close(fd);
    return 1;
  }
  std::string reply;
  char buf[4096];
  while (reply.size() < (1u << 20) && !Contains(reply, "</zubReply>") &&
         !Contains(reply, "<zubReply/>")) {
    n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  fputs(reply.c_str(), stdout);
  if (!reply.empty() && reply.back() != '\n') fputc('\n', stdout);
  if (Contains(reply, "<result value=\"0\">")) return 0;
  fprintf(stderr, "cluster: the refresh did not succeed\n");
  return 1;
}
