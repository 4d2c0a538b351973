// The directory gateway: performs a DSML v2 batch request on the LDAP
// directory, one request document per run.
//
//   dsmlv2.py [-v] -i FILE
//
// Reads the batch request from FILE and writes the batch response to
// standard output; -v writes one diagnostic line per request to standard
// error. The directory's address and the gateway's account come from
// dsmlv2.conf beside the program (see gwconf.h). The engine starts it once
// per request, so it keeps nothing between runs and its start is most of
// its cost: it speaks LDAP itself over one TCP connection instead of loading
// a client library.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gwconf.h"
#include "gwerror.h"
#include "gwops.h"
#include "gwxmlout.h"

#if defined(__SANITIZE_ADDRESS__)
// The engine starts the gateway once per directory request with an empty
// environment: in a sanitized build a leak scan at every exit cost more than
// the request. Runs given ASAN_OPTIONS (the gateway's own tests) still scan.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

const char kUsage[] = "usage: dsmlv2.py [-v] -i FILE\n";
const char kOpen[] =
    "<batchResponse xmlns=\"urn:oasis:names:tc:DSML:2:0:core\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

std::string ErrorResponse(const std::string& kind, const std::string& message) {
  return "<errorResponse type=\"" + kind + "\"><message>" + EscapeText(message) + "</message></errorResponse>";
}

bool ReadFile(const std::string& path, std::string* text, int* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return *error = errno, false;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      close(fd);
      return false;
    }
    text->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

// dsmlv2.conf in the program's own folder.
std::string ConfPath(const char* argv0) {
  std::string self = argv0;
  if (self.find('/') == std::string::npos) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "./" + self;
  }
  std::string dir = self.substr(0, self.rfind('/'));
  return (dir.empty() ? "" : dir) + "/dsmlv2.conf";
}

int Run(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0) {
      g_bGatewayVerbose = true;
    } else if (strcmp(argv[i], "-i") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (!path) {
    fputs(kUsage, stderr);
    return 2;
  }

  std::string out = kOpen;
  int status = 0;
  std::string document;
  int error = 0;
  std::unique_ptr<XRequestNode> batch;
  if (!ReadFile(path, &document, &error)) {
    out += ErrorResponse("malformedRequest", std::string("cannot read ") + path + ": " + strerror(error));
  } else {
    try {
      batch = ParseBatchRequest(document);
    } catch (const XGatewayError& e) {
      out += ErrorResponse(e.kind, e.message);
    }
  }
  if (batch) {
    std::unique_ptr<CGatewayDirectory> directory;
    for (const auto& request : batch->children) {
      try {
        std::string (*handler)(CGatewayDirectory&, const XRequestNode&) =
            request->tag == "searchRequest"     ? GatewaySearch
            : request->tag == "modifyRequest"   ? GatewayModify
            : request->tag == "extendedRequest" ? GatewayExtended
                                                : nullptr;
        if (!handler) GatewayFail("notAttempted", request->tag + " is not supported");
        if (!directory) directory = std::make_unique<CGatewayDirectory>(ReadGatewayConf(ConfPath(argv[0])));
        out += handler(*directory, *request);
      } catch (const XGatewayError& e) {
        status = 1;
        GatewayDiag(e.kind + ": " + e.message);
        out += ErrorResponse(e.kind, e.message);
      } catch (const std::exception& e) {  // a fault of the gateway itself
        status = 1;
        GatewayDiag(std::string("internal error: ") + e.what());
        out += ErrorResponse("gatewayInternalError", "internal error");
      }
    }
  } else {
    status = 1;
  }
  out += "</batchResponse>";
  fwrite(out.data(), 1, out.size(), stdout);
  return fflush(stdout) == 0 ? status : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (...) {  // memory exhausted while building the response
    fputs("dsmlv2: internal error\n", stderr);
    return 1;
  }
}
