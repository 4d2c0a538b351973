// Handles on the product's files, by class.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "secretstore/osacfg.h"

namespace {

// 2 for a null handle, 3 when self does not point at the handle, 4 when the marker is wrong;
// OSA_cfg_Close clears self and marker before freeing.
int32_t Check(const OSA_CFG_HANDLE* h) {
  if (!h) return 2;
  if (h->self != h) return 3;
  if (h->marker != OSA_CFG_MARKER) return 4;
  return 0;
}

// Copies text into a buffer of `capacity` bytes, terminated.
void CopyTerminated(char* out, uint32_t capacity, const char* text) {
  if (!out || capacity == 0) return;
  size_t n = std::strlen(text);
  // Truncates to capacity - 1 bytes: capacity 4 with "abcdef" gives "abc".
  if (n >= capacity) n = capacity - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

extern "C" int32_t OSA_cfg_Init(void* reserved) {
  OSA_syslog(0, "OSA_cfg_Init\n");
  // The result of the directory lookup is the result of the init.
  return _GetTOLQDirectories();
}

extern "C" int32_t OSA_cfg_Shutdown(void* reserved) {
  OSA_syslog(0, "OSA_cfg_Shutdown\n");
  return 0;
}

extern "C" int32_t OSA_cfg_Open(void* ignored, uint32_t fileClass, uint32_t flags,
                                OSA_CFG_HANDLE** handle) {
  OSA_syslog(0, "OSA_cfg_Open\n");
  auto* h = new (std::nothrow) OSA_CFG_HANDLE;
  if (!h) return 5;
  std::memset(h, 0, sizeof *h);
  h->file.fd = -1;
  // The returned count includes the terminator, so 20 gives a pathLength of 19, and 1 or less
  // means the class has no path.
  int32_t n = OSA_cfg_BuildPath(fileClass, h->path);
  h->pathLength = n > 0 ? static_cast<uint32_t>(n - 1) : 0;
  OSA_syslog(0, "OSA_cfg_Open:handle->Name=%s\n", h->path);
  if (n > 1) {
    // A missing file is made first; an existing one is left as it is.
    int fd = open(h->path, ((flags & OSA_FILE_READONLY) ? O_RDONLY : O_RDWR) | O_CREAT |
                               O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);
      close(fd);
    }
  }
  int32_t rc = n > 1 ? OSA_OpenFile(h->path, flags, &h->file) : -1;
  if (rc != 0) {
    delete h;
    if (handle) *handle = nullptr;
    return rc;
  }
  // Marker and self are set only after the file is open, so Check rejects any handle from a failed
  // open.
  h->marker = OSA_CFG_MARKER;
  h->self = h;
  if (handle) {
    *handle = h;
  } else {
    // With no place to return the handle, the file is opened, made if missing, and closed again at
    // once.
    OSA_CloseFile(&h->file);
    delete h;
  }
  return 0;
}

extern "C" int32_t OSA_cfg_Close(OSA_CFG_HANDLE* handle) {
  OSA_syslog(0, "OSA_cfg_Cloe\n");
  int32_t rc = Check(handle);
  if (rc) return rc;
  OSA_CloseFile(&handle->file);
  // Marker and self are cleared before the delete.
  handle->marker = 0;
  handle->self = nullptr;
  delete handle;
  return 0;
}

extern "C" int32_t OSA_cfg_Read(OSA_CFG_HANDLE* handle, uint32_t offset, uint32_t size,
                                void* buffer, uint32_t* count) {
  OSA_syslog(0, "OSA_cfg_Read\n");
  int32_t rc = Check(handle);
  // Returns a Check code of 2 to 4 or the result of the positional read; the write below works the
  // same way.
  return rc ? rc : OSA_ReadBytes(&handle->file, offset, buffer, size, count);
}

extern "C" int32_t OSA_cfg_Write(OSA_CFG_HANDLE* handle, uint32_t offset, uint32_t length,
                                 const void* data, uint32_t* count) {
  OSA_syslog(0, "OSA_cfg_Write\n");
  int32_t rc = Check(handle);
  return rc ? rc : OSA_WriteBytes(&handle->file, offset, data, length, count);
}

extern "C" int32_t OSA_cfg_Delete(uint32_t fileClass) {
  OSA_syslog(0, "OSA_cfg_Delete\n");
  char path[OSA_PATH_MAX];
  // -1 both when the class has no path and when unlink fails.
  if (OSA_cfg_BuildPath(fileClass, path) <= 1) return -1;
  return unlink(path) == 0 ? 0 : -1;
}

extern "C" int32_t OSA_cfg_Status(void* ignored, uint32_t fileClass, int32_t* exists,
                                  uint32_t* size, void* ignored2, uint32_t capacity, char* path,
                                  uint32_t* pathLength) {
  OSA_syslog(0, "OSA_cfg_Status\n");
  // Classes above OSA_CFG_CLASS_MAX give 2 and leave all outputs untouched.
  if (fileClass > OSA_CFG_CLASS_MAX) return 2;
  char built[OSA_PATH_MAX];
  int32_t n = OSA_cfg_BuildPath(fileClass, built);
  if (exists) *exists = n > 1 && OSA_FileExist(built) == 0 ? 1 : 0;
  if (size) {
    *size = 0;
    if (n > 1) OSA_GetFileSize(built, size);
  }
  CopyTerminated(path, capacity, built);
  // Counts the terminator, and is 1 when the class has no path, unlike the name length in
  // OSA_cfg_Class.
  if (pathLength) *pathLength = n > 0 ? static_cast<uint32_t>(n) : 1;
  return 0;
}

extern "C" int32_t OSA_cfg_Class(void* ignored, int32_t* state, int32_t* other,
                                 uint32_t capacity, char* name, uint32_t* nameLength) {
  OSA_syslog(0, "OSA_cfg_Class\n");
  char path[OSA_PATH_MAX];
  if (state) {
    // Class 2 is checked before class 12, so when both files exist the state is -1.
    if (OSA_cfg_BuildPath(2, path) > 1 && OSA_FileExist(path) == 0) {
      *state = -1;
    } else if (OSA_cfg_BuildPath(12, path) > 1 && OSA_FileExist(path) == 0) {
      *state = 1;
    } else {
      *state = 0;
    }
  }
  const char* user = _OSA_GetUserName();
  // The length excludes the terminator, and the name is copied only when capacity is non-zero.
  if (nameLength) *nameLength = static_cast<uint32_t>(std::strlen(user));
  if (capacity) CopyTerminated(name, capacity, user);
  if (other) *other = 0;
  return 0;
}

extern "C" int32_t OSA_cfg_Create(void) {
  OSA_syslog(0, "OSA_cfg_Create: %s\n", OSA_Get_TOLQ_UserPath());
  // The command's result is ignored; this always returns 0.
  OSA_MkUserdir(nullptr);
  return 0;
}
