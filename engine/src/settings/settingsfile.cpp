// Settings: the engine's settings, their defaults, and where they are read from and written to.
// The settings file that the other programs of the node read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"
#include "zubeng/settings.h"

namespace {

const char kHeader[] =
    "<!-- The contents of this file are generated automatically.  Changes made to this file will "
    "not be saved. -->\n<zubSettings>";
const char kFooter[] = "</zubSettings>";

// A value is text inside an element: markup characters in it are written as
// entities so that no value can end its element or add others.
void AppendEscaped(std::string* out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '&': *out += "&amp;"; break;
      case '<': *out += "&lt;"; break;
      case '>': *out += "&gt;"; break;
      default: *out += c;
    }
  }
}

}  // namespace

std::string CZubSettings::BuildDocument() const {
  std::string doc(kHeader);
  pthread_mutex_lock(&m_hMutex);
  if (m_pMap) {
    for (const auto& entry : *m_pMap) {
      doc += '<';
      doc += entry.first;
      doc += '>';
      AppendEscaped(&doc, entry.second);
      doc += "</";
      doc += entry.first;
      doc += '>';
    }
  }
  pthread_mutex_unlock(&m_hMutex);
  doc += kFooter;
  return doc;
}

// Readers may open the file at any time, so it is never removed: the new
// document goes into a temporary file beside it, which then replaces it in
// one rename. The mode is set on that file itself, whatever the umask.
void CZubSettings::DumpToFile() {
  char path[PATH_MAX];
  if (!ZUBLIB_RootPath(ZUBENG_SETTINGS_FILE, path, sizeof path)) {
    ZUBLIB_Log(LOG_ERR, "Settings(331.r862): The settings file path is too long\n");
    return;
  }
  std::string document;
  try {
    document = BuildDocument();
  } catch (std::exception&) {
    ZUBLIB_Log(LOG_ERR, "Settings(331.r862): No memory for the settings file %s\n", path);
    return;
  }

  std::string temp = std::string(path) + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    ZUBLIB_Log(LOG_ERR, "Settings(336.r862): Cannot create the settings file %s: %s\n", path,
               std::strerror(error));
    return;
  }
  // The write failures are logged through the errno translation at LOG_INFO;
  // the line after them says what they mean.
  bool ok = fchmod(fd, 0444) == 0;
  if (!ok) {
    ZUBLIB_TranslateStdError(errno, "Settings(345.r862):");
  } else if (!zub::WriteAll(fd, document.data(), document.size()) || fsync(fd) != 0) {
    ZUBLIB_TranslateStdError(errno, "Settings(354.r862):");
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    ZUBLIB_TranslateStdError(errno, "Settings(354.r862):");
    ok = false;
  }
  if (!ok) {
    ZUBLIB_Log(LOG_ERR, "Settings(358.r862): The settings file %s was not written\n", path);
  } else if (rename(temp.c_str(), path) != 0) {
    int error = errno;
    ZUBLIB_Log(LOG_ERR, "Settings(361.r862): Cannot replace the settings file %s: %s\n", path,
               std::strerror(error));
    ok = false;
  }
  if (!ok) unlink(temp.c_str());
}
