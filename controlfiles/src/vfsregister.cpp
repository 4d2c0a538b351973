// Registration of the control files: one handler definition per file, written
// into the administration file system's directory, which turns each file into
// a control file served by the functions the definition names.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"
#include "zub/zubvfs.h"

namespace {

// Split into levels by Levels and mapped under the installation root by Real, so each directory on
// this path is created or removed in turn.
const char g_pszHandlerDirectory[] = "/admin/Tarvex/Cluster";

// Both entry points below pass the literal count 4, which must match the number of rows here.
const XVFSHANDLER g_xVfsHandlers[] = {
    {1, "ZUBVFS_IpcHandler", "Config", nullptr, nullptr, "ZUB_Config.cmd", "libzubvfs_ipcshim.so", nullptr},
    {1, "ZUBVFS_IpcHandler", "Manage", nullptr, nullptr, "ZUB_Manage.cmd", "libzubvfs_ipcshim.so", nullptr},
    {0, nullptr, nullptr, "ZUBVFS_ReadmeHandler", nullptr, "ZUB_Readme.txt", nullptr, "libzubvfs.so"},
    {0, nullptr, nullptr, "ZUBVFS_VersionHandler", nullptr, "ZUB.xml", nullptr, "libzubvfs.so"},
};

// The %s values are inserted unescaped, so row strings must not contain XML markup characters.
const char g_pszCMDTransformTemplateNoRead[] =
    "<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function><writefunc "
    "symtype=\"user\" symname=\"%s\" library=\"%s\">%s</writefunc></function></datastream></transform>";
const char g_pszCMDTransformTemplateWithRead[] =
    "<virtualIO><define/></virtualIO><transform><datastream name=\"command\"><function><readfunc "
    "cookie=\"yes\" symtype=\"user\" symname=\"%s\" library=\"%s\">%s</readfunc><writefunc "
    "symtype=\"user\" symname=\"%s\" library=\"%s\">%s</writefunc></function></datastream></transform>";
const char g_pszXMLTransformTemplate[] =
    "<virtualIO><define/></virtualIO><transform><datastream><function><readfunc symtype=\"user\" "
    "symname=\"%s\" library=\"%s\">%s</readfunc></function></datastream></transform>";

// A filled template of this many bytes or more is refused by WriteRow rather than written
// truncated.
const size_t kDefinitionMax = 1024;
const size_t kDirectoryMax = 4096;

const char* Text(const char* s) { return s ? s : ""; }

// The system path under the installation root; empty when it cannot be formed.
std::string Real(const std::string& path) {
  // Holds a directory of up to kDirectoryMax bytes plus 256 bytes for the installation-root prefix
  // and a file name.
  char buffer[kDirectoryMax + 256];
  const char* p = ZUBLIB_RootPath(path.c_str(), buffer, sizeof buffer);
  return p ? p : "";
}

// The directories of the path from the first one on, each as a system path.
std::vector<std::string> Levels(const std::string& directory) {
  std::vector<std::string> levels;
  // Searching from index 1 skips the leading slash, so "/a/b/" gives "/a" and then "/a/b"; the
  // last directory is included only when the path ends in '/'.
  for (size_t at = directory.find('/', 1); at != std::string::npos; at = directory.find('/', at + 1))
    levels.push_back(directory.substr(0, at));
  return levels;
}

// Returns snprintf's result, which is the length the full text would need, so the caller can
// detect truncation. A row whose nCommand is 0 gets the read-only template; otherwise the template
// is chosen by whether a read function is present.
int Definition(const XVFSHANDLER& row, char* buffer, size_t size) {
  if (!row.nCommand)
    return snprintf(buffer, size, g_pszXMLTransformTemplate, Text(row.pszReadFunction),
                    Text(row.pszReadLibrary), Text(row.pszReadText));
  if (row.pszReadFunction)
    return snprintf(buffer, size, g_pszCMDTransformTemplateWithRead, row.pszReadFunction,
                    Text(row.pszReadLibrary), Text(row.pszReadText), Text(row.pszWriteFunction),
                    Text(row.pszWriteLibrary), Text(row.pszWriteText));
  return snprintf(buffer, size, g_pszCMDTransformTemplateNoRead, Text(row.pszWriteFunction),
                  Text(row.pszWriteLibrary), Text(row.pszWriteText));
}

// The administrators' group from the settings; 0 and a logged reason when it
// is missing.
bool AdminGroup(gid_t* gid) {
  char* name = nullptr;
  uint32_t e = ZUBLIB_GetStringSetting("adminGroupName", &name);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(269.r862): Problem retrieving administrative group name from settings: %d",
               static_cast<int>(e));
    return false;
  }
  // getgrnam returns NULL both when the group is missing and when the lookup fails; clearing errno
  // first lets only a real error be translated.
  errno = 0;
  struct group* group = getgrnam(name);
  if (!group) {
    // Saved before logging, because the logging calls may change errno.
    int error = errno;
    ZUBLIB_Log(LOG_ERR, "VfsLib(277.r862): Problem retrieving information for group: %s", name);
    ZUBLIB_Log(LOG_ERR, "VfsLib(278.r862): Please make sure Ixo-enabled group '%s' exists.", name);
    if (error) ZUBLIB_TranslateStdError(error, "VfsLib(281.r862):");
    free(name);
    return false;
  }
  *gid = group->gr_gid;
  free(name);
  return true;
}

bool WriteRow(const std::string& directory, const XVFSHANDLER& row) {
  const std::string path = Real(directory + Text(row.pszFileName));
  // Any earlier file is removed first, since O_EXCL makes open fail on an existing file;
  // O_NOFOLLOW refuses a symbolic link at that name.
  unlink(path.c_str());
  gid_t gid = 0;
  if (!AdminGroup(&gid)) return false;
  // Mode 0660 is further narrowed by the process umask, which ZUBVFS_RegisterVfsHandler sets to
  // 007.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0660);
  if (fd < 0) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(295.r862): VFSLIB_RegisterVfsHandler: open(%s): errno=%d", path.c_str(), errno);
    return false;
  }
  // A uid of -1 leaves the owner unchanged and only hands the file to the administrators' group.
  if (fchown(fd, static_cast<uid_t>(-1), gid) != 0) {
    int error = errno;
    ZUBLIB_Log(LOG_ERR, "VfsLib(302.r862): Problem setting group of file.");
    ZUBLIB_TranslateStdError(error, "VfsLib(303.r862):");
    close(fd);
    return false;
  }
  char definition[kDefinitionMax];
  int length = Definition(row, definition, sizeof definition);
  // A negative result means snprintf failed; a result of size or more means the text was cut,
  // which is logged as ENOSPC.
  if (length < 0 || static_cast<size_t>(length) >= sizeof definition) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(361.r862): VFSLIB_RegisterVfsHandler: sprintf(...): errno=%d",
               length < 0 ? errno : ENOSPC);
    close(fd);
    return false;
  }
  ssize_t written = write(fd, definition, static_cast<size_t>(length));
  // A short write counts as a failure and is logged as EIO, because errno is only meaningful when
  // write returned a negative value.
  if (written != length) {
    ZUBLIB_Log(LOG_ERR, "VfsLib(352.r862): VFSLIB_RegisterVfsHandler: write(...): errno=%d",
               written < 0 ? errno : EIO);
    close(fd);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

extern "C" int VFSLIB_RegisterVfsHandler(const char* directory, const XVFSHANDLER* rows, unsigned long count) {
  // Returns 0 on any failure and 1 on success; a null rows pointer is accepted only together with
  // a count of 0, in which case only the directories are made.
  if (!directory || *directory != '/' || strlen(directory) > kDirectoryMax || (!rows && count)) return 0;
  std::string dir(directory);
  // The trailing slash makes Levels include the last directory and lets file names be appended
  // directly.
  if (dir.back() != '/') dir += '/';
  for (const std::string& level : Levels(dir)) {
    const std::string path = Real(level);
    // EEXIST is accepted so that registering again succeeds; a level that cannot be mapped under
    // the root stops registration.
    if (path.empty() || (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
      ZUBLIB_Log(LOG_ERR, "VfsLib(185.r862): VFSLIB_RegisterVfsHandler: mkdir(%s), errno=%d", path.c_str(),
                 errno);
      return 0;
    }
  }
  // Stops at the first failing row; files already written for earlier rows stay in place.
  for (unsigned long i = 0; i < count; ++i)
    if (!WriteRow(dir, rows[i])) return 0;
  return 1;
}

// Always returns 1 (a null or relative directory simply does nothing), and failures of unlink are
// ignored.
extern "C" int VFSLIB_UnregisterVfsHandler(const char* directory, const XVFSHANDLER* rows, unsigned long count) {
  if (!directory || *directory != '/') return 1;
  std::string dir(directory);
  if (dir.back() != '/') dir += '/';
  for (unsigned long i = 0; rows && i < count; ++i) unlink(Real(dir + Text(rows[i].pszFileName)).c_str());
  // Up from the handler directory while each level goes; the installation
  // root itself is never a level.
  std::vector<std::string> levels = Levels(dir);
  // Goes from the deepest level upward; rmdir fails on a non-empty directory, which ends the walk
  // and leaves parent directories in place.
  for (auto level = levels.rbegin(); level != levels.rend(); ++level)
    if (rmdir(Real(*level).c_str()) != 0) break;
  return 1;
}

extern "C" int ZUBVFS_RegisterVfsHandler(void) {
  // Clears the permission bits for others, so files end up 0660 and directories 0700.
  umask(007);
  return VFSLIB_RegisterVfsHandler(g_pszHandlerDirectory, g_xVfsHandlers, 4);
}

extern "C" int ZUBVFS_UnregisterVfsHandler(void) {
  return VFSLIB_UnregisterVfsHandler(g_pszHandlerDirectory, g_xVfsHandlers, 4);
}
