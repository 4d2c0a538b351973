// LDAP messages: requests built with the base library's BER encoder, and a
// strict reader for what comes back from the network. The reader trusts
// nothing: every element must carry a one-byte tag and a definite length
// that fits inside its enclosing element, so a cut, padded or lying message
// is refused instead of read past its end.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

// LDAP protocol tags (application class).
enum : unsigned {
  LDAPTAG_MESSAGE = 0x30,
  LDAPTAG_BIND_REQUEST = 0x60,
  LDAPTAG_BIND_RESPONSE = 0x61,
  LDAPTAG_UNBIND_REQUEST = 0x42,
  LDAPTAG_SEARCH_REQUEST = 0x63,
  LDAPTAG_SEARCH_ENTRY = 0x64,
  LDAPTAG_SEARCH_DONE = 0x65,
  LDAPTAG_SEARCH_REFERENCE = 0x73,
  LDAPTAG_MODIFY_REQUEST = 0x66,
  LDAPTAG_MODIFY_RESPONSE = 0x67,
  LDAPTAG_EXTENDED_RESPONSE = 0x78,
};

// One element span being read; Enter gives the content of a constructed
// element as a reader of its own.
class CBerReader {
 public:
  CBerReader() = default;
  CBerReader(const unsigned char* data, size_t length) : m_p(data), m_end(data + length) {}

  bool AtEnd() const { return m_p == m_end; }
  // The tag of the next element without moving; false at the end.
  bool PeekTag(unsigned* tag) const;
  // The next element must carry `tag`: its content, and the reader moves past it.
  bool Read(unsigned tag, const unsigned char** content, size_t* length);
  bool Enter(unsigned tag, CBerReader* content);
  bool ReadString(unsigned tag, std::string* value);
  // INTEGER or ENUMERATED of 1 to 4 content bytes.
  bool ReadInt(unsigned tag, long* value);
  // Moves past the next element, whatever it is.
  bool Skip();

 private:
  // Tag, length and content of the element at m_p; false when malformed.
  bool Header(unsigned* tag, const unsigned char** content, size_t* length) const;

  const unsigned char* m_p = nullptr;
  const unsigned char* m_end = nullptr;
};

// Length of the whole message whose first bytes are `head` (tag and length
// octets): 0 while more header bytes are needed, -1 when the header is not
// that of an LDAP message (or longer than `maxLength`).
long LdapMessageLength(const unsigned char* head, size_t have, size_t maxLength);

// An LDAP search filter as a tree (built from the request's filter).
struct XLdapFilter {
  enum Kind { AND, OR, NOT, EQUALITY, PRESENT } kind;
  std::string attribute;
  std::string value;
  std::vector<XLdapFilter> children;
};

// One modification of a ModifyRequest: operation 0 add, 1 delete, 2 replace.
struct XLdapModification {
  int operation;
  std::string attribute;
  std::vector<std::string> values;
};

// Encoders: the whole LDAPMessage; false when the BER encoder fails.
bool LdapEncodeBind(int msgid, const std::string& dn, const std::string& password, std::string* out);
bool LdapEncodeSearch(int msgid, const std::string& base, int scope, const XLdapFilter& filter,
                      const std::vector<std::string>& attributes, std::string* out);
bool LdapEncodeModify(int msgid, const std::string& dn, const std::vector<XLdapModification>& mods,
                      std::string* out);
bool LdapEncodeUnbind(int msgid, std::string* out);

// The result part of a response (resultCode, matchedDN, diagnosticMessage;
// a referral and whatever follows are skipped).
struct XLdapResult {
  int code = 0;
  std::string matched;
  std::string message;
};

struct XLdapAttribute {
  std::string name;
  std::vector<std::string> values;
};

struct XLdapEntry {
  std::string dn;
  std::vector<XLdapAttribute> attributes;
};

// One response message taken apart: its id, its protocol tag, and for a
// search entry the entry, for anything else the result. False, with what
// is wrong in `why`, when the message is malformed.
struct XLdapResponse {
  long msgid = 0;
  unsigned tag = 0;
  XLdapEntry entry;
  XLdapResult result;
};
bool LdapDecodeResponse(const unsigned char* data, size_t length, XLdapResponse* response, std::string* why);
