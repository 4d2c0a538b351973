/*
 * Turns files of the administration file system into the cluster services' control files. Each of
 * the three command files gets a definition document naming the write function, the handler
 * library and that file's parameter. InstallDefinitions creates the directory chain below a root,
 * then writes the documents in table order. It stops at the first failure, so files written before
 * it stay in place.
 */
#include "admindefs.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vekadmin {

const XControlFile g_xControlFiles[3] = {
    {"ClusterConfig.cmd", "Config"},
    {"ClusterReport.cmd", "Report"},
    {"ClusterManage.cmd", "Manage"},
};
const char* const g_pszAdminDirectory = "/admin/Tarvex/Cluster";
const char* const g_pszWriteFunction = "VEKADM_CommandHandler";

std::string Definition(const std::string& library, const char* parameter) {
  return std::string("<virtualIO><define/></virtualIO><transform><datastream name=\"command\">"
                     "<function><writefunc symtype=\"user\" symname=\"") +
         g_pszWriteFunction + "\" library=\"" + library + "\">" + parameter +
         "</writefunc></function></datastream></transform>";
}

bool InstallDefinitions(const std::string& rootIn, const std::string& library,
                        std::string* error) {
  // The library name sits in an attribute: keep it from changing the markup.
  if (library.empty() || library.find_first_of("\"<>&") != std::string::npos) {
    *error = "unusable library name '" + library + "'";
    return false;
  }
  std::string root = rootIn;
  while (!root.empty() && root.back() == '/') root.pop_back();
  std::string dir = root + g_pszAdminDirectory;
  // Creates each directory below root in turn and tolerates ones that already exist; root itself
  // is not created. For root /tmp/r/ (trailing slash stripped), it makes /tmp/r/admin, then
  // /tmp/r/admin/Tarvex, then the last one once pos reaches the end of dir.
  for (size_t pos = root.size() + 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') {
      std::string part = dir.substr(0, pos);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "cannot create " + part + ": " + strerror(errno);
        return false;
      }
    }
  }
  for (const auto& cf : g_xControlFiles) {
    std::string path = dir + "/" + cf.file;
    std::string text = Definition(library, cf.parameter);
    // One write: the file system takes the whole document at once.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    if (fd < 0) {
      *error = "cannot open " + path + ": " + strerror(errno);
      return false;
    }
    // errno is saved before close so that a failed write reports its own error. A close failure
    // counts only after a complete write, and a short write is reported as EIO.
    ssize_t n = write(fd, text.data(), text.size());
    int e = errno;
    if (close(fd) != 0 && n == static_cast<ssize_t>(text.size())) {
      n = -1;
      e = errno;
    }
    if (n != static_cast<ssize_t>(text.size())) {
      *error = "cannot write " + path + ": " + strerror(n < 0 ? e : EIO);
      return false;
    }
  }
  return true;
}

}  // namespace vekadmin
