// Reader of the settings file that the engine writes at start-up. The file is
// opened for every call, so a reader always sees the version last written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"
#include "zub/zubxml.h"

namespace {

// Closes the descriptor and releases the buffer on every path.
struct FileText {
  int fd = -1;
  char* text = nullptr;
  ~FileText() {
    if (fd >= 0) close(fd);
    std::free(text);
  }
};

uint32_t ReadSettingsFile(FileText& file, size_t* size) {
  char path[PATH_MAX];
  if (!ZUBLIB_RootPath(ZUBLIB_SETTINGS_FILE, path, sizeof path))
    return ZUBLIB_TranslateStdError(ENAMETOOLONG, "ZubLib(337.r862):");
  file.fd = open(path, O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return ZUBLIB_TranslateStdError(errno, "ZubLib(337.r862):");

  off_t end = lseek(file.fd, 0, SEEK_END);
  if (end < 0) return ZUBLIB_TranslateStdError(errno, "ZubLib(343.r862):");
  if (end == 0) return ERR_NO_DATA;
  if (lseek(file.fd, 0, SEEK_SET) < 0) return ZUBLIB_TranslateStdError(errno, "ZubLib(354.r862):");

  const size_t capacity = static_cast<size_t>(end);
  file.text = static_cast<char*>(std::malloc(capacity + 1));
  if (!file.text) return ERR_NO_MEMORY;
  size_t used = 0;
  file.text[0] = '\0';
  while (used < capacity) {
    ssize_t n = read(file.fd, file.text + used, capacity - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ZUBLIB_TranslateStdError(errno, "ZubLib(371.r862):");
    }
    if (n == 0) break;  // the file shrank while we read it
    used += static_cast<size_t>(n);
    file.text[used] = '\0';
  }
  *size = used;
  return ERR_SUCCESS;
}

}  // namespace

extern "C" uint32_t ZUBLIB_GetStringSetting(const char* key, char** value) {
  if (!key || !value) return ERR_INVALID_PARAMETER;
  *value = nullptr;

  FileText file;
  size_t size = 0;
  uint32_t rc = ReadSettingsFile(file, &size);
  if (rc != ERR_SUCCESS) return rc;
  if (size == 0) return ERR_NO_DATA;

  XXMLELEMENT root, entry;
  if (ZUBLIB_XML_GetTagElement("zubSettings", file.text, file.text + size - 1, &root) != 0)
    return ERR_NO_DATA;
  // The writer escapes markup in the values: read them back as XML text.
  if (root.nContentLength == 0 ||
      ZUBLIB_XML_GetTagText(key, root.pszContentStart, root.pszContentEnd, &entry) != 0)
    return ERR_NO_DATA;

  // The length, not the pointers: an empty <key/> has its content end on '>'.
  const size_t length = static_cast<size_t>(entry.nContentLength);
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return ERR_NO_MEMORY;
  if (length) std::memcpy(copy, entry.pszContentStart, length);
  copy[length] = '\0';
  *value = copy;
  return ERR_SUCCESS;
}

namespace {
// Reads the key's text; an empty value counts as missing for the numbers.
template <typename T, typename Convert>
uint32_t GetNumberSetting(const char* key, T* value, Convert convert) {
  if (!key || !value) return ERR_INVALID_PARAMETER;
  char* text = nullptr;
  uint32_t rc = ZUBLIB_GetStringSetting(key, &text);
  if (rc != ERR_SUCCESS) return rc;
  if (!*text) {
    std::free(text);
    return ERR_NO_DATA;
  }
  *value = convert(text);
  std::free(text);
  return ERR_SUCCESS;
}
}  // namespace

extern "C" uint32_t ZUBLIB_GetUInt32Setting(const char* key, uint32_t* value) {
  return GetNumberSetting(key, value, [](const char* text) {
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
  });
}

extern "C" uint32_t ZUBLIB_GetLongSetting(const char* key, long* value) {
  return GetNumberSetting(key, value, [](const char* text) { return std::strtol(text, nullptr, 10); });
}
