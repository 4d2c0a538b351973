// A file of a peer's administration file system, open through the peer's
// CIM object manager: an instance of the storage services' admin-session
// class. Its methods write, seek, read and ask for the position; releasing
// the last reference deletes the instance, which closes the file there.
#pragma once

#include <cstdint>

#include "zubcim/objectbase.h"

namespace ZubCim {

class RemoteFile : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_FileName;
  static const char* const pn_ID;
  static const char* const pn_Offset;
  static const char* const pn_Length;
  static const char* const pn_ToWrite;
  static const char* const pn_Buffer;
  static const char* const mn_Seek;
  static const char* const mn_Read;
  static const char* const mn_Write;
  static const char* const mn_GetPosition;

  RemoteFile(const CimXml::CIMInstance& instance, const ClientRef& client);
  // Deletes the file instance on the peer; a failure is only logged.
  ~RemoteFile() override;

  // Each returns the Util result; `value` receives the method's return value
  // (0 success; read: 1 end of file, 2 failure), all ones when the call
  // failed.
  int write(const String& text, uint32_t& value);
  int seek(uint64_t offset, uint32_t& value);
  // Up to `length` characters from the current position into `text`
  // (replaced only on success). A reply without an output parameter is a
  // failure of its own: -1, `text` untouched.
  int read(String& text, uint32_t length, uint32_t& value);
  int getPosition(uint64_t& value);
};

class RemoteFileFactory {
 public:
  // Opens `path` on the peer; when the peer refuses the path, once more with
  // the path's other form. Empty when both fail (one log line besides the
  // Util lines).
  static RemoteFileRef create(const ClientRef& client, const char* path);

  // The other form of a path of the administration file system:
  // "/admin/a/b" and "_ADMIN:\a\b". A path beginning with "/admin" loses its
  // first piece, whatever follows "/admin" in it; any other path must begin
  // with "_ADMIN:\" and is refused (an empty result) otherwise.
  static String convertAdminPath(const String& path);
};

}  // namespace ZubCim
