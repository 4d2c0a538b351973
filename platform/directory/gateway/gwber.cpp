#include "gwber.h"

#include <lber.h>

#include <cstdint>

#include "zub/zubcodec.h"

// ---- reading ----------------------------------------------------------------

bool CBerReader::Header(unsigned* tag, const unsigned char** content, size_t* length) const {
  const unsigned char* p = m_p;
  if (m_end - p < 2) return false;
  unsigned t = *p++;
  if ((t & 0x1F) == 0x1F) return false;  // multi-byte tags: LDAP has none
  size_t n = *p++;
  if (n & 0x80) {
    size_t k = n & 0x7F;
    // No indefinite form, at most four length octets.
    if (k == 0 || k > 4 || static_cast<size_t>(m_end - p) < k) return false;
    n = 0;
    for (size_t i = 0; i < k; ++i) n = (n << 8) | *p++;
  }
  if (n > static_cast<size_t>(m_end - p)) return false;
  *tag = t;
  *content = p;
  *length = n;
  return true;
}

bool CBerReader::PeekTag(unsigned* tag) const {
  const unsigned char* c;
  size_t n;
  return Header(tag, &c, &n);
}

bool CBerReader::Read(unsigned tag, const unsigned char** content, size_t* length) {
  unsigned t;
  if (!Header(&t, content, length) || t != tag) return false;
  m_p = *content + *length;
  return true;
}

bool CBerReader::Enter(unsigned tag, CBerReader* content) {
  const unsigned char* c;
  size_t n;
  if (!Read(tag, &c, &n)) return false;
  *content = CBerReader(c, n);
  return true;
}

bool CBerReader::ReadString(unsigned tag, std::string* value) {
  const unsigned char* c;
  size_t n;
  if (!Read(tag, &c, &n)) return false;
  value->assign(reinterpret_cast<const char*>(c), n);
  return true;
}

bool CBerReader::ReadInt(unsigned tag, long* value) {
  const unsigned char* c;
  size_t n;
  if (!Read(tag, &c, &n) || n < 1 || n > 4) return false;
  long v = (c[0] & 0x80) ? -1 : 0;
  for (size_t i = 0; i < n; ++i) v = static_cast<long>((static_cast<unsigned long>(v) << 8) | c[i]);
  *value = v;
  return true;
}

bool CBerReader::Skip() {
  unsigned t;
  const unsigned char* c;
  size_t n;
  if (!Header(&t, &c, &n)) return false;
  m_p = c + n;
  return true;
}

long LdapMessageLength(const unsigned char* head, size_t have, size_t maxLength) {
  if (have < 2) return 0;
  if (head[0] != LDAPTAG_MESSAGE) return -1;
  size_t n = head[1];
  size_t header = 2;
  if (n & 0x80) {
    size_t k = n & 0x7F;
    if (k == 0 || k > 4) return -1;
    if (have < 2 + k) return 0;
    n = 0;
    for (size_t i = 0; i < k; ++i) n = (n << 8) | head[2 + i];
    header += k;
  }
  if (n > maxLength) return -1;
  return static_cast<long>(header + n);
}

namespace {

bool Fail(std::string* why, const char* text) {
  *why = text;
  return false;
}

bool DecodeResult(CBerReader& op, XLdapResult* result) {
  long code;
  if (!op.ReadInt(0x0A, &code) || !op.ReadString(0x04, &result->matched) ||
      !op.ReadString(0x04, &result->message))
    return false;
  result->code = static_cast<int>(code);
  // A referral, a server SASL credential or extended response parts follow
  // in some responses; none is used, but each must be whole.
  while (!op.AtEnd())
    if (!op.Skip()) return false;
  return true;
}

bool DecodeEntry(CBerReader& op, XLdapEntry* entry) {
  CBerReader attributes;
  if (!op.ReadString(0x04, &entry->dn) || !op.Enter(0x30, &attributes) || !op.AtEnd()) return false;
  while (!attributes.AtEnd()) {
    CBerReader one, values;
    XLdapAttribute a;
    if (!attributes.Enter(0x30, &one) || !one.ReadString(0x04, &a.name) || !one.Enter(0x31, &values) ||
        !one.AtEnd())
      return false;
    while (!values.AtEnd()) {
      a.values.emplace_back();
      if (!values.ReadString(0x04, &a.values.back())) return false;
    }
    entry->attributes.push_back(std::move(a));
  }
  return true;
}

}  // namespace

bool LdapDecodeResponse(const unsigned char* data, size_t length, XLdapResponse* response, std::string* why) {
  CBerReader whole(data, length), message, op;
  if (!whole.Enter(LDAPTAG_MESSAGE, &message) || !whole.AtEnd())
    return Fail(why, "not one LDAP message");
  if (!message.ReadInt(0x02, &response->msgid) || response->msgid < 0) return Fail(why, "bad message id");
  if (!message.PeekTag(&response->tag)) return Fail(why, "no protocol operation");
  if (!message.Enter(response->tag, &op)) return Fail(why, "bad protocol operation");
  // Controls may follow the operation; they are skipped, but must be whole.
  while (!message.AtEnd())
    if (!message.Skip()) return Fail(why, "bad controls");
  switch (response->tag) {
    case LDAPTAG_SEARCH_ENTRY:
      if (!DecodeEntry(op, &response->entry)) return Fail(why, "bad search entry");
      return true;
    case LDAPTAG_SEARCH_REFERENCE:
      return true;  // not followed
    case LDAPTAG_BIND_RESPONSE:
    case LDAPTAG_SEARCH_DONE:
    case LDAPTAG_MODIFY_RESPONSE:
    case LDAPTAG_EXTENDED_RESPONSE:
      if (!DecodeResult(op, &response->result)) return Fail(why, "bad result");
      return true;
    default:
      return Fail(why, "unexpected protocol operation");
  }
}

// ---- writing ----------------------------------------------------------------

namespace {

// One format letter with its value, as the base library's encoder takes it.
class CMessage {
 public:
  explicit CMessage(int msgid) { m_ok = m_ber.Init() && Put('{') && Int('i', msgid); }
  bool Put(char format, const void* value = nullptr) {
    m_ok = m_ok && m_ber.Encode(format, value);
    return m_ok;
  }
  bool Int(char format, long value) { return Put(format, reinterpret_cast<const void*>(static_cast<intptr_t>(value))); }
  bool Tag(unsigned tag) { return Put('t', reinterpret_cast<const void*>(static_cast<uintptr_t>(tag))); }
  bool Bytes(const std::string& s) {
    berval bv;
    bv.bv_len = s.size();
    bv.bv_val = const_cast<char*>(s.data());
    return Put('O', &bv);
  }
  bool Finish(std::string* out) {
    if (!Put('}') || !m_ber.Flatten()) return false;
    const char* data = m_ber.GetOctetString();
    if (!data) return false;
    out->assign(data, m_ber.GetOctetStringLength());
    return true;
  }
  bool Filter(const XLdapFilter& f) {
    switch (f.kind) {
      case XLdapFilter::AND:
      case XLdapFilter::OR:
        Tag(f.kind == XLdapFilter::AND ? 0xA0 : 0xA1);
        Put('[');
        for (const XLdapFilter& c : f.children) Filter(c);
        return Put(']');
      case XLdapFilter::NOT:
        Tag(0xA2);
        Put('{');
        if (!f.children.empty()) Filter(f.children[0]);
        return Put('}');
      case XLdapFilter::EQUALITY:
        Tag(0xA3);
        Put('{');
        Bytes(f.attribute);
        Bytes(f.value);
        return Put('}');
      case XLdapFilter::PRESENT:
        Tag(0x87);
        return Bytes(f.attribute);
    }
    return m_ok = false;
  }

 private:
  CBerEncode m_ber;
  bool m_ok = true;
};

}  // namespace

bool LdapEncodeBind(int msgid, const std::string& dn, const std::string& password, std::string* out) {
  CMessage m(msgid);
  m.Tag(LDAPTAG_BIND_REQUEST);
  m.Put('{');
  m.Int('i', 3);
  m.Bytes(dn);
  m.Tag(0x80);  // simple authentication
  m.Bytes(password);
  m.Put('}');
  return m.Finish(out);
}

bool LdapEncodeSearch(int msgid, const std::string& base, int scope, const XLdapFilter& filter,
                      const std::vector<std::string>& attributes, std::string* out) {
  CMessage m(msgid);
  m.Tag(LDAPTAG_SEARCH_REQUEST);
  m.Put('{');
  m.Bytes(base);
  m.Int('e', scope);
  m.Int('e', 0);  // never dereference aliases
  m.Int('i', 0);  // no size limit
  m.Int('i', 0);  // no time limit
  m.Int('b', 0);  // types and values
  m.Filter(filter);
  m.Put('{');
  for (const std::string& a : attributes) m.Bytes(a);
  m.Put('}');
  m.Put('}');
  return m.Finish(out);
}

bool LdapEncodeModify(int msgid, const std::string& dn, const std::vector<XLdapModification>& mods,
                      std::string* out) {
  CMessage m(msgid);
  m.Tag(LDAPTAG_MODIFY_REQUEST);
  m.Put('{');
  m.Bytes(dn);
  m.Put('{');
  for (const XLdapModification& mod : mods) {
    m.Put('{');
    m.Int('e', mod.operation);
    m.Put('{');
    m.Bytes(mod.attribute);
    m.Put('[');
    for (const std::string& v : mod.values) m.Bytes(v);
    m.Put(']');
    m.Put('}');
    m.Put('}');
  }
  m.Put('}');
  m.Put('}');
  return m.Finish(out);
}

bool LdapEncodeUnbind(int msgid, std::string* out) {
  CMessage m(msgid);
  m.Tag(LDAPTAG_UNBIND_REQUEST);
  m.Put('n');
  return m.Finish(out);
}
