// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Resource DNs and the one-entry directory operations.

#include <string>
#include <vector>

#include "directory/dn.h"
#include "directory/identity.h"
#include "dsml/dsmlconnection.h"
#include "zub/zuberror.h"
#include "zub/zubnames.h"
#include "zubeng/directory.h"

namespace ZubEng {

// Scans from the second character for the first comma not escaped by a backslash and returns
// everything after it, or an empty string when there is none. For example, "CN=a\,b,O=x" skips the
// escaped comma and gives "O=x". A backslash skips only one character, so in a hex escape the
// second digit is still examined, but a hex digit is never a comma.
std::string ParentDN(const std::string& dn) {
  for (size_t i = 1; i < dn.size(); ++i) {
    if (dn[i] == '\\') {
      ++i;  // the escaped character (or the first of two hex digits) is no separator
    } else if (dn[i] == ',') {
      return dn.substr(i + 1);
    }
  }
  return std::string();
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  return zub::SameName(a, b);
}

}  // namespace ZubEng

std::string ZUBENG_EscapeDNValue(const char* value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (!value) return out;
  size_t length = std::char_traits<char>::length(value);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' ||
                   c == ';' || c == '=' || (i == 0 && (c == ' ' || c == '#')) ||
                   (i + 1 == length && c == ' ');
    if (c < 0x20 || c == 0x7F) {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      if (special) out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Builds "CN=<escaped name>,<cluster DN>". The raw name's length is checked first, and the
// finished DN is checked again because escaping can lengthen it. On any refusal *dn is left
// untouched.
uint32_t ZUBLIB_GetResourceDN(const char* name, CDsmlString* dn) {
  if (!name || !dn) return ERR_INVALID_PARAMETER;
  size_t length = std::char_traits<char>::length(name);
  if (length == 0 || length > ZUB_NAME_SIZE - 1) return ERR_INVALID_PARAMETER;
  std::string text = "CN=" + ZUBENG_EscapeDNValue(name) + "," + ZubEng::ClusterDN();
  // A DN that does not fit the records' DN fields is refused, never cut.
  if (text.size() > ZUB_DN_SIZE - 1) return ERR_INVALID_PARAMETER;
  *dn = CDsmlString(text.c_str(), text.size());
  return ERR_SUCCESS;
}

namespace {

// A resource name goes through the escaping builder above. Otherwise the text is taken as a
// complete DN as it stands, with no length check.
uint32_t EntryDN(const char* name, bool byResourceName, CDsmlString* dn) {
  if (byResourceName) return ZUBLIB_GetResourceDN(name, dn);
  *dn = CDsmlString(name);
  return ERR_SUCCESS;
}

}  // namespace

// Each call opens its own pipe connection. Any exception, as well as a failed read, is reported as
// ERR_DIRECTORY_READ.
uint32_t ZUBLIB_ReadEntry(const char* name, bool byResourceName, CDsmlEntry* entry) {
  if (!entry) return ERR_INVALID_PARAMETER;
  try {
    CDsmlString dn;
    uint32_t err = EntryDN(name, byResourceName, &dn);
    if (err != ERR_SUCCESS) return err;
    CPipeDsmlConnection connection;
    return connection.Read(dn, entry) ? ERR_SUCCESS : ERR_DIRECTORY_READ;
  } catch (...) {
    return ERR_DIRECTORY_READ;
  }
}

uint32_t ZUBLIB_SearchEntry(const char* baseDN, const char* objectClass,
                            std::vector<CDsmlEntry>* entries) {
  if (!entries) return ERR_INVALID_PARAMETER;
  try {
    CPipeDsmlConnection connection;
    return connection.Search(CDsmlString(baseDN), CDsmlString(objectClass), entries)
               ? ERR_SUCCESS
               : ERR_DIRECTORY_READ;
  } catch (...) {
    return ERR_DIRECTORY_READ;
  }
}

// A null modification list is accepted only together with a count of 0. Failures and exceptions
// both map to ERR_DIRECTORY_MODIFY.
uint32_t ZUBLIB_ModifyEntry(const char* name, bool byResourceName, CDsmlModification* mods,
                            unsigned long count) {
  if (!mods && count) return ERR_INVALID_PARAMETER;
  try {
    CDsmlString dn;
    uint32_t err = EntryDN(name, byResourceName, &dn);
    if (err != ERR_SUCCESS) return err;
    CPipeDsmlConnection connection;
    return connection.Modify(dn, mods, count) ? ERR_SUCCESS : ERR_DIRECTORY_MODIFY;
  } catch (...) {
    return ERR_DIRECTORY_MODIFY;
  }
}
