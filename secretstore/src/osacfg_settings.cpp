// Settings by name and resource id, the product's directories and the paths
// of its files.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "osa_internal.h"
#include "secretstore/osacfg.h"

namespace {

// File names of the classes 2 to 13, the product's own files.
const char* const g_ppszClassFiles[OSA_CFG_CLASS_MAX + 1] = {
    nullptr,          nullptr,           "machine.key",   "machine.cfg",
    "user.key",       "keys.arc",        "user.cfg",      "seed.dat",
    "policy.cfg",     "domainsync.key",  "keys2.arc",     "algorithms.cfg",
    "user.id",        "user.seed"};

// Classes 4, 6, 12 and 13 live under the user's own directory; every other class from 2 up sits in
// the system directory.
bool InUserDirectory(uint32_t fileClass) {
  return fileClass == 4 || fileClass == 6 || fileClass == 12 || fileClass == 13;
}

// Maps a resource id to its key in the configuration file; `integer` sends the lookup through
// getIntegerFromCFG for a binary value, otherwise a string value is expected.
struct XResource {
  uint32_t id;
  const char* key;
  bool integer;
};
const XResource g_axResources[] = {
    {OSA_RES_DAC, "DAC", false},
    {OSA_RES_DOMAIN_SYNC_PERIOD, "DomainKeySyncPeriod", true},
    {OSA_RES_SHARED_LIBRARY, "SharedLibrary", false},
    {OSA_RES_DAC2, "DAC2", false},
    {OSA_RES_MKUSERDIR, "MkUserDir", false},
    {OSA_RES_TRACE, "Trace", true},
    {OSA_RES_TRACE_FILE, "TraceFile", false},
    {OSA_RES_RESTRICTION_LEVEL, "RestrictionLevel", true},
};

// Looks a key up in the configuration file; the lookup's result, -1 when the
// file does not open.
int32_t Query(const char* key, char* type, void* value, int32_t capacity) try {
  // The file is opened afresh for each query and closed before returning, so each lookup reads
  // what the file holds at that moment.
  int fd = open(osa::ConfigFilePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int32_t rc = OSA_unxCfgLookup(fd, key, type, value, capacity);
  close(fd);
  return rc;
} catch (...) {
  return -1;
}

// Read and set under osa::g_xDirectoryMutex, and set only after the system directory was read; a
// failed load leaves it false, so the next call tries again.
bool g_bDirectoriesLoaded = false;
std::string g_strUserDirectory;  // built on first use and kept

}  // namespace

// Same lookup against any file path; the third parameter is not used and the value's type is not
// reported.
extern "C" int32_t OSA_query_registry_value(const char* path, const char* key, void* ignored,
                                            void* value, int32_t capacity) {
  if (!path) return -1;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int32_t rc = OSA_unxCfgLookup(fd, key, nullptr, value, capacity);
  close(fd);
  return rc;
}

extern "C" int32_t getIntegerFromCFG(const char* key, int32_t* value, int32_t* length) {
  // *length is the capacity in bytes, 0 to 4, so the value always fits bytes[4].
  if (!value || !length || *length < 0 || *length > 4) return -13;
  *value = 0;
  unsigned char bytes[4];
  char type = 0;
  // 0 comes back when the key is missing, its value has no bytes or a line before it is malformed;
  // -1 when the file does not open or the value is longer than *length.
  int32_t n = Query(key, &type, bytes, *length);
  if (n == 0) return -7;
  if (n < 0) return n;
  if (type != 'b') return -13;
  uint32_t v = 0;
  // Bytes are taken big-endian: a value written as 00:00:01:2c gives 0x12C, that is 300.
  for (int32_t i = 0; i < n; ++i) v = (v << 8) | bytes[i];
  *value = static_cast<int32_t>(v);
  return 0;
}

extern "C" int32_t OSA_GetResource(uint32_t id, void* value, int32_t* length) {
  if (!length) return -18;
  const XResource* r = nullptr;
  for (const XResource& x : g_axResources)
    if (x.id == id) r = &x;
  if (!r) {
    *length = 0;
    return -18;
  }
  // For integers `value` must point to an int32_t and *length gives the byte count; *length is
  // reset to 0 afterwards, whatever the result.
  if (r->integer) {
    int32_t rc = getIntegerFromCFG(r->key, static_cast<int32_t*>(value), length);
    *length = 0;
    return rc;
  }
  int32_t capacity = *length;
  char type = 0;
  // A string's size counts its terminating zero and is reported even when it does not fit: with
  // capacity 8, "libx.so" gives 8 and returns 0, while "libxyz.so" gives 10, leaves the buffer
  // untouched and returns -1.
  int32_t rc = Query(r->key, &type, value, capacity);
  *length = rc;
  if (rc == 0) return -7;
  if (rc < 0) return rc;
  if (type != 's') {
    *length = 0;
    return -13;
  }
  return rc > capacity ? -1 : 0;
}

extern "C" int32_t _GetTOLQDirectories(void) try {
  std::lock_guard<std::mutex> lock(osa::g_xDirectoryMutex);
  if (g_bDirectoriesLoaded) return 0;
  char type = 0;
  int32_t rc = Query("ConfigDirectory", &type, osa::g_szSystemPath, OSA_PATH_MAX);
  // rc counts the terminating zero, so 1 is an empty value; a value longer than 200 is refused as
  // well.
  if (rc < 1 || rc > 200 || type != 's') {
    osa::g_szSystemPath[0] = '\0';
    return -14;
  }
  // No user root, or one of a single character ("/"): users share the
  // system directory.
  rc = Query("UserDirectoryRoot", &type, osa::g_szUserPath, OSA_PATH_MAX);
  if (rc <= 2 || rc > 200 || type != 's')
    std::memcpy(osa::g_szUserPath, osa::g_szSystemPath, OSA_PATH_MAX);
  g_bDirectoriesLoaded = true;
  return 0;
} catch (...) {
  return -14;
}

extern "C" const char* _OSA_GetUserName(void) {
  static char s_szUser[16];
  static std::once_flag s_once;
  std::call_once(s_once, [] {
    std::snprintf(s_szUser, sizeof s_szUser, "%u", static_cast<unsigned>(getuid()));
  });
  OSA_syslog(0, "_OSA_GetUserName:%s\n", s_szUser);
  return s_szUser;
}

extern "C" int32_t OSA_cfg_BuildPath(uint32_t fileClass, char* out) try {
  if (out) out[0] = '\0';
  if (fileClass > OSA_CFG_CLASS_MAX) return 0;
  // Called before any lock is taken here, because it takes osa::g_xDirectoryMutex itself.
  if (_GetTOLQDirectories() != 0) return 0;
  std::string path;
  if (fileClass == 0) {
    std::lock_guard<std::mutex> lock(osa::g_xDirectoryMutex);
    path = osa::g_szSystemPath;
  } else if (fileClass == 1 || InUserDirectory(fileClass)) {
    // Fetched before locking; the name is the numeric uid, fixed on first use.
    const char* user = _OSA_GetUserName();
    std::lock_guard<std::mutex> lock(osa::g_xDirectoryMutex);
    // Built once from the user root and kept for the life of the process.
    if (g_strUserDirectory.empty())
      g_strUserDirectory = std::string(osa::g_szUserPath) + "/" + user + "/";
    path = g_strUserDirectory;
    if (fileClass != 1) path += g_ppszClassFiles[fileClass];
  } else {
    std::lock_guard<std::mutex> lock(osa::g_xDirectoryMutex);
    // Class 3, for example, gives the system directory, a slash and "machine.cfg".
    path = std::string(osa::g_szSystemPath) + "/" + g_ppszClassFiles[fileClass];
  }
  // The path plus its terminator must fit OSA_PATH_MAX; the return is that size, and 0 on any
  // failure, with `out` left empty.
  if (path.size() >= OSA_PATH_MAX) return 0;
  if (out) std::memcpy(out, path.c_str(), path.size() + 1);
  return static_cast<int32_t>(path.size() + 1);
} catch (...) {
  return 0;
}
