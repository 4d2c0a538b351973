/*
 * Turns directory data and request text into pieces of the response XML. AppendValue uses XmlSafe
 * to choose between CDATA and base64, EscapeText and EscapeAttribute escape markup, and
 * AppendResult names LDAP result codes. The local UTF-8 reader Decode backs ValidUtf8 and
 * QuoteAscii, while XmlSafe and EscapeText use the XML character check from xmlchars.h.
 */
#include "gwxmlout.h"

#include <cstdint>
#include <cstdio>

#include "xmlchars.h"
#include "zub/zubcodec.h"

namespace {

// Code point of the UTF-8 character at s[i] and its length; length 0 when
// the bytes are no valid UTF-8 (cut, overlong, surrogate).
size_t Decode(const std::string& s, size_t i, uint32_t* cp) {
  // The caller must keep i below s.size().
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4; a
  // continuation byte or 11111xxx gives 0. A sequence running past the end also fails.
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (!n || s.size() - i < n) return 0;
  // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  uint32_t v = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  // kMin is indexed by length to reject overlong forms: C0 80 decodes to 0, which is below 0x80,
  // so it fails.
  if (v < kMin[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// A code without a name here gives nullptr, and AppendResult then writes no descr.
const char* ResultName(int code) {
  switch (code) {
    case 0: return "success";
    case 1: return "operationsError";
    case 2: return "protocolError";
    case 3: return "timeLimitExceeded";
    case 4: return "sizeLimitExceeded";
    case 7: return "authMethodNotSupported";
    case 8: return "strongAuthRequired";
    case 11: return "adminLimitExceeded";
    case 12: return "unavailableCriticalExtension";
    case 13: return "confidentialityRequired";
    case 16: return "noSuchAttribute";
    case 17: return "undefinedAttributeType";
    case 18: return "inappropriateMatching";
    case 19: return "constraintViolation";
    case 20: return "attributeOrValueExists";
    case 21: return "invalidAttributeSyntax";
    case 32: return "noSuchObject";
    case 34: return "invalidDNSyntax";
    case 48: return "inappropriateAuthentication";
    case 49: return "invalidCredentials";
    case 50: return "insufficientAccessRights";
    case 51: return "busy";
    case 52: return "unavailable";
    case 53: return "unwillingToPerform";
    case 64: return "namingViolation";
    case 65: return "objectClassViolation";
    case 66: return "notAllowedOnNonLeaf";
    case 67: return "notAllowedOnRDN";
    case 68: return "entryAlreadyExists";
    case 69: return "objectClassModsProhibited";
    case 80: return "other";
    default: return nullptr;
  }
}

}  // namespace

bool ValidUtf8(const std::string& s) {
  uint32_t cp;
  for (size_t i = 0, n; i < s.size(); i += n)
    if (!(n = Decode(s, i, &cp))) return false;
  return true;
}

bool XmlSafe(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      // Of the bytes below 0x20 only tab, line feed and carriage return are XML characters; 0x7F
      // passes.
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      ++i;
      continue;
    }
    size_t n = CimXml::Xml::Utf8XmlChar(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
    // A zero length from Utf8XmlChar is taken as bytes XML cannot carry, whether invalid UTF-8 or
    // a disallowed character.
    if (!n) return false;
    i += n;
  }
  return true;
}

std::string EscapeAttribute(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // The single quote is left as it is, so the result belongs inside double quotes, as
      // AppendResponseOpen writes it.
      case '"': out += "&quot;"; break;
      // A literal tab, line feed or carriage return in an attribute would be normalized to a space
      // by an XML reader, so they are written as references.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EscapeText(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      size_t n = CimXml::Xml::Utf8XmlChar(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
      if (n) out.append(s, i, n);
      // A rejected sequence is dropped one byte at a time, so the next byte is tried as a new
      // start.
      i += n ? n : 1;
      continue;
    }
    ++i;
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A literal carriage return would reach the reader as a line feed, so it is written as a
      // reference.
      case '\r': out += "&#13;"; break;
      default:
        // Other control bytes are dropped.
        if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
    }
  }
  return out;
}

void AppendValue(std::string& out, const std::string& raw) {
  if (!XmlSafe(raw)) {
    out += "<value xsi:type=\"xsd:base64Binary\">";
    CBase64Codec b64;
    if (!raw.empty() && b64.Encode(reinterpret_cast<const unsigned char*>(raw.data()), raw.size()))
      out.append(reinterpret_cast<const char*>(b64.GetData()), b64.GetDataLength());
    out += "</value>";
    return;
  }
  out += "<value><![CDATA[";
  for (size_t i = 0; i < raw.size(); ++i) {
    // "]]>" would end the section, so it is split: "a]]>b" gives "<![CDATA[a]]]]><![CDATA[>b]]>".
    // Together with the loop's ++i, i += 2 steps over all three bytes.
    if (raw[i] == ']' && raw.compare(i, 3, "]]>") == 0) {
      out += "]]]]><![CDATA[>";
      i += 2;
    } else if (raw[i] == '\r') {
      // A carriage return inside CDATA would be read as a line feed, so the section is closed
      // around a &#13; reference.
      out += "]]>&#13;<![CDATA[";
    } else {
      out += raw[i];
    }
  }
  out += "]]></value>";
}

void AppendResult(std::string& out, int code, const std::string& message) {
  out += "<resultCode code=\"" + std::to_string(code) + "\"";
  if (const char* name = ResultName(code)) {
    out += " descr=\"";
    out += name;
    out += "\"";
  }
  out += "/>";
  // The message goes through EscapeText, so characters XML cannot carry are dropped rather than
  // breaking the document.
  if (!message.empty()) out += "<errorMessage>" + EscapeText(message) + "</errorMessage>";
}

void AppendResponseOpen(std::string& out, const char* tag, const std::string& matched) {
  out += "<";
  out += tag;
  // A matched name XML cannot carry is left out: it only helps a reader.
  if (!matched.empty() && XmlSafe(matched)) out += " matchedDN=\"" + EscapeAttribute(matched) + "\"";
  out += ">";
}

std::string QuoteAscii(const std::string& s) {
  // Double quotes are used only when s has a single quote and no double quote, so "it's" is
  // written as "it's" and needs no escape; in every other case single quotes are used.
  char quote = (s.find('\'') != std::string::npos && s.find('"') == std::string::npos) ? '"' : '\'';
  std::string out(1, quote);
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t n = Decode(s, i, &cp);
    if (!n) {  // a byte that is no character: shown as itself
      snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[i]));
      out += buf;
      ++i;
      continue;
    }
    i += n;
    if (cp == '\\' || cp == static_cast<uint32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0xFF)) {
      snprintf(buf, sizeof buf, "\\x%02x", cp);
      out += buf;
    } else if (cp < 0x7F) {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
      snprintf(buf, sizeof buf, "\\u%04x", cp);
      out += buf;
    } else {
      snprintf(buf, sizeof buf, "\\U%08x", cp);
      out += buf;
    }
  }
  out += quote;
  return out;
}
