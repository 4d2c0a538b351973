#include "zubcim/remotefile.h"

#include "methods.h"
#include "zub/zublog.h"
#include "zubcim/util.h"

namespace ZubCim {

using namespace CimXml;

const char* const RemoteFile::className = "Tarvex_Qor_AdminSession";
const char* const RemoteFile::pn_FileName = "filename";
const char* const RemoteFile::pn_ID = "ID";
const char* const RemoteFile::pn_Offset = "offset";
const char* const RemoteFile::pn_Length = "length";
const char* const RemoteFile::pn_ToWrite = "toWrite";
const char* const RemoteFile::pn_Buffer = "buf";
const char* const RemoteFile::mn_Seek = "seek";
const char* const RemoteFile::mn_Read = "read";
const char* const RemoteFile::mn_Write = "write";
const char* const RemoteFile::mn_GetPosition = "getPosition";

RemoteFile::RemoteFile(const CIMInstance& instance, const ClientRef& client) : ObjectBase(instance, client) {}

RemoteFile::~RemoteFile() { deleteInstance(); }

namespace {

// The return value starts as a signed 0: a failed call leaves it, and reading
// it as unsigned then fails as it would for a null value.
int Call(RemoteFile& file, const char* method, const CIMParamValueArray& in, CIMParamValueArray& out,
         CIMValue& returnValue) {
  returnValue = CIMValue(static_cast<int32_t>(0));
  return InvokeOn(file, method, in, out, returnValue);
}

// Call with one input parameter, then its return value read as uint32.
int CallForUInt32(RemoteFile& file, const char* method, const char* name, const CIMValue& argument,
                  CIMParamValueArray& out, uint32_t& value, int line) {
  CIMParamValueArray in;
  in.append(CIMParamValue(name, argument));
  CIMValue returnValue;
  int result = Call(file, method, in, out, returnValue);
  ReadReturnUInt32(returnValue, value, "RemoteFile", line);
  return result;
}

}  // namespace

int RemoteFile::write(const String& text, uint32_t& value) {
  CIMParamValueArray out;
  return CallForUInt32(*this, mn_Write, pn_ToWrite, CIMValue(text), out, value, 114);
}

int RemoteFile::seek(uint64_t offset, uint32_t& value) {
  CIMParamValueArray out;
  return CallForUInt32(*this, mn_Seek, pn_Offset, CIMValue(offset), out, value, 70);
}

int RemoteFile::read(String& text, uint32_t length, uint32_t& value) {
  CIMParamValueArray out;
  int result = CallForUInt32(*this, mn_Read, pn_Length, CIMValue(length), out, value, 143);
  if (result != 0) return result;
  // The first output parameter, whatever its name.
  if (out.empty()) {
    ZUBLIB_Log(LOG_ERR, "RemoteFile(143.r862): No output parameter in the reply to read from %s",
               m_client->url().c_str());
    return -1;
  }
  text = out[0].getValue().toString();
  return 0;
}

int RemoteFile::getPosition(uint64_t& value) {
  CIMParamValueArray in, out;
  CIMValue returnValue;
  int result = Call(*this, mn_GetPosition, in, out, returnValue);
  ReadReturnUInt64(returnValue, value, "RemoteFile", 91);
  return result;
}

RemoteFileRef RemoteFileFactory::create(const ClientRef& client, const char* path) {
  CIMInstance instance(RemoteFile::className);
  instance.setProperty(RemoteFile::pn_FileName, CIMValue(String(path ? path : "")));
  CIMObjectPath created;
  int result = Util::createInstance(client, instance, &created);
  if (result != 0) {
    // The first failure is logged by Util; this line tells of the second
    // form's, and only when there was one to try.
    String other = convertAdminPath(path ? path : "");
    if (other.empty()) return RemoteFileRef();
    instance.setProperty(RemoteFile::pn_FileName, CIMValue(other));
    result = Util::createInstance(client, instance, &created);
    if (result != 0) {
      ZUBLIB_Log(LOG_ERR, "RemoteFile(178.r862): Problem creating instance of '%s': %d", RemoteFile::className,
                 result);
      return RemoteFileRef();
    }
  }
  instance.setKeys(created.getKeys());
  try {
    return RemoteFileRef(new RemoteFile(instance, client));
  } catch (...) {
    // The file is open on the peer: close it before the failure goes on.
    Util::deleteInstance(client, created);
    throw;
  }
}

namespace {

// The pieces between separators, empty ones dropped.
StringArray Pieces(const String& text, char separator) {
  StringArray pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == String::npos) end = text.size();
    if (end > start) pieces.append(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

String RemoteFileFactory::convertAdminPath(const String& path) {
  static const String kVolume = "_ADMIN:";
  if (path.compare(0, 6, "/admin") == 0) {
    StringArray pieces = Pieces(path, '/');
    String converted = kVolume;
    for (size_t i = 1; i < pieces.size(); ++i) converted += "\\" + pieces[i];
    return converted;
  }
  // Only the volume form is dropped ahead of its pieces.
  if (path.compare(0, kVolume.size() + 1, kVolume + "\\") != 0) return String();
  String converted = "/admin";
  for (const String& piece : Pieces(path.substr(kVolume.size() + 1), '\\')) converted += "/" + piece;
  return converted;
}

}  // namespace ZubCim
