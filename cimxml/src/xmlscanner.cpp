// The CIM-XML pull scanner (see xmlscanner.h). Every token is scanned only
// once its end is in the buffer, so a token split between two pieces is
// taken up again whole with the next piece; text is handed on straight from
// the buffer unless a reference or a carriage return needs rewriting.
#include "cimxml/xmlscanner.h"

#include "xmlchars.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace CimXml {
namespace Xml {

namespace {

// Byte classes of character data.
enum : uint8_t { C_PLAIN, C_AMP, C_CR, C_RSQB, C_LT, C_HIGH, C_BAD, C_QUOT, C_APOS, C_WS };

// Byte lookup tables are built once, in kT, so each scanning loop does one indexed load per byte.
struct Tables {
  uint8_t text[256];   // content and attribute values
  uint8_t name[256];   // 1: may start a name, 2: may follow in one
  uint8_t asciiName[256];  // 1: an ASCII byte that may follow in a name
  uint8_t plainText[256];  // 1: a byte of text that needs no look
  uint8_t plainValue[256]; // 1: a byte of an attribute value that needs no look
  Tables() {
    for (int c = 0; c < 256; ++c) {
      // Control bytes are C_BAD unless they are overridden below, and every byte from 0x80 up is
      // C_HIGH and checked as UTF-8.
      text[c] = c < 0x20 ? C_BAD : c >= 0x80 ? C_HIGH : C_PLAIN;
      bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      // Bytes from 0x80 up count as name starts, so names beyond ASCII get through here and
      // NameEnd then checks their UTF-8.
      name[c] = (letter || c == '_' || c == ':' || c >= 0x80) ? 1
                : ((c >= '0' && c <= '9') || c == '.' || c == '-') ? 2
                                                                     : 0;
    }
    text['\t'] = text['\n'] = C_WS;
    text['\r'] = C_CR;
    text['&'] = C_AMP;
    text['<'] = C_LT;
    text[']'] = C_RSQB;
    text['"'] = C_QUOT;
    text['\''] = C_APOS;
    for (int c = 0; c < 256; ++c) {
      asciiName[c] = c < 0x80 && name[c];
      // '&', '<', ']', CR, high bytes and control bytes are left out, because each needs a closer
      // look in content.
      plainText[c] = text[c] == C_PLAIN || text[c] == C_QUOT || text[c] == C_APOS || c == '\t' || c == '\n';
      // In values, tab and LF are left out because they become spaces, while ']' is plain because
      // "]]>" may appear in a value.
      plainValue[c] = text[c] == C_PLAIN || text[c] == C_QUOT || text[c] == C_APOS || text[c] == C_RSQB;
    }
  }
};
const Tables kT;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the UTF-8 sequence at p of a character XML allows, or 0.
size_t Utf8Char(const unsigned char* p, const unsigned char* end) {
  return Utf8XmlChar(p, static_cast<size_t>(end - p));
}

// Callers check cp with XmlChar first. Example: 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of a UTF-8 sequence at p that the buffer may still complete: the
// bytes present begin a valid sequence. 0 when they cannot.
size_t Utf8Partial(const unsigned char* p, const unsigned char* end) {
  unsigned c = p[0];
  size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  // A nonzero result means the piece ends inside the sequence and every byte present is a
  // continuation byte. Example: E2 82 at the end gives 3, so the caller waits; E2 41 gives 0.
  if (!n || static_cast<size_t>(end - p) >= n) return 0;
  for (const unsigned char* q = p + 1; q < end; ++q)
    if ((*q & 0xC0) != 0x80) return 0;
  return n;
}

// The end of the name at p, p itself when none starts there, or nullptr when
// the buffer ends inside it. Names beyond ASCII must be valid UTF-8.
inline const char* NameEnd(const char* p, const char* end) {
  const char* start = p;
  // Fast path for an ASCII name start followed by ASCII name bytes; the loop below handles what
  // follows, including multi-byte characters.
  if (p < end && kT.name[static_cast<unsigned char>(*p)] == 1 && static_cast<unsigned char>(*p) < 0x80) {
    ++p;
    while (p < end && kT.asciiName[static_cast<unsigned char>(*p)]) ++p;
  }
  while (p < end) {
    auto c = static_cast<unsigned char>(*p);
    uint8_t k = kT.name[c];
    // A byte that cannot appear in a name ends it. A digit, '.' or '-' in first place means no
    // name starts here, so p itself is returned.
    if (!k || (k == 2 && p == start)) return p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    size_t n = Utf8Char(u, e);
    // The caller is asked for more input only when the cut sequence could still become valid;
    // otherwise the name ends here and the caller meets the stray byte.
    if (!n) return Utf8Partial(u, e) ? nullptr : p;
    p += n;
  }
  // The name reaches the end of the buffer, so it may go on in the next piece.
  return nullptr;
}

const char* SkipSpace(const char* p, const char* end) {
  while (p < end && IsSpace(*p)) ++p;
  return p;
}

// Whether the bytes in [p, end) begin as the literal does (as far as they go).
bool Prefix(const char* p, const char* end, const char* lit, size_t litLen) {
  // Only the bytes present are compared, so "<!-" matches "<!--" and the caller can wait for the
  // rest.
  size_t n = std::min(static_cast<size_t>(end - p), litLen);
  return std::memcmp(p, lit, n) == 0;
}

const char* Find(const char* p, const char* end, const char* lit, size_t n) {
  if (static_cast<size_t>(end - p) < n) return nullptr;
  // memmem returns the first occurrence, or nullptr when there is none.
  const void* f = memmem(p, static_cast<size_t>(end - p), lit, n);
  return static_cast<const char*>(f);
}

}  // namespace

// maxDepth bounds the number of open elements; the reserves spare early reallocations of the
// reused buffers.
XmlScanner::XmlScanner(ScanHandler& handler, size_t maxDepth) : m_handler(handler), m_maxDepth(maxDepth) {
  m_scratch.reserve(256);
  m_atts.reserve(16);
}

void XmlScanner::feed(const char* data, size_t len) {
  // With nothing held over, the caller's data is scanned in place and only the unscanned tail is
  // copied. Otherwise the piece is appended and the consumed prefix erased. Example: feeding
  // "<a>x" keeps "x"; a later "</a>" makes "x</a>", which is scanned again from the 'x'.
  if (m_buf.empty()) {
    const char* r = scan(data, data + len, false);
    m_buf.assign(r, static_cast<size_t>(data + len - r));
  } else {
    m_buf.append(data, len);
    const char* r = scan(m_buf.data(), m_buf.data() + m_buf.size(), false);
    m_buf.erase(0, static_cast<size_t>(r - m_buf.data()));
  }
}

// With final set, trailing text is delivered and a token still cut off is an error.
void XmlScanner::finish() {
  const char* end = m_buf.data() + m_buf.size();
  scan(m_buf.data(), end, true);
  if (!m_rootSeen) fail(end, "no root element");
  if (!m_nameEnds.empty()) fail(end, "an element is not closed");
}

void XmlScanner::fail(const char* at, const char* why) {
  // m_offset counts the bytes consumed by earlier scans, and m_scanFrom is where this scan began,
  // so the reported offset counts from the start of the stream.
  size_t offset = m_offset + static_cast<size_t>(at - m_scanFrom);
  CIMXML_THROW(XMLParseException, "XML not well formed at byte " + std::to_string(offset) + ": " + why);
}

const char* XmlScanner::scan(const char* p, const char* end, bool final) {
  m_scanFrom = p;
  if (!m_bomChecked) {
    static const char kBom[] = "\xEF\xBB\xBF";
    // A short piece that could be the start of a BOM is held back until more bytes arrive.
    if (!final && end - p < 3 && Prefix(p, end, kBom, 3)) return p;
    if (end - p >= 3 && std::memcmp(p, kBom, 3) == 0) p += 3;
    m_bomChecked = true;
  }
  while (p < end) {
    // Each branch returns the byte after its token, or nullptr when the token is not complete in
    // [p, end).
    const char* q = *p == '<' ? markup(p, end, final) : text(p, end, final);
    if (!q) {
      if (final) fail(p, "the document ends inside a token");
      break;
    }
    // After the first token, an XML declaration is refused by pi; a BOM alone does not count.
    m_started = true;
    p = q;
  }
  // Offsets stay absolute across pieces because m_offset grows by the bytes this scan consumed.
  m_offset += static_cast<size_t>(p - m_scanFrom);
  m_scanFrom = p;
  return p;
}

const char* XmlScanner::text(const char* p, const char* end, bool final) {
  // Short plain text, the usual value, needs one look at each byte.
  if (!m_textHint && !m_nameEnds.empty()) {
    const char* q = p;
    while (q < end && kT.plainText[static_cast<unsigned char>(*q)]) ++q;
    if (q < end && *q == '<') {
      if (q > p) m_handler.chars(p, static_cast<size_t>(q - p));
      return q;
    }
  }
  // m_textHint holds how many bytes of this run an earlier call searched without finding '<', so a
  // long text split over many pieces is not searched from its start each time.
  const char* lt = static_cast<const char*>(std::memchr(p + m_textHint, '<', static_cast<size_t>(end - p) - m_textHint));
  if (!lt) {
    // Without a '<', text is incomplete until the final call, which treats the rest of the buffer
    // as text.
    if (!final) {
      m_textHint = static_cast<size_t>(end - p);
      return nullptr;
    }
    lt = end;
  }
  m_textHint = 0;
  // Outside the root element only white space may appear, and it is dropped.
  if (m_nameEnds.empty()) {
    for (const char* s = p; s < lt; ++s)
      if (!IsSpace(*s)) fail(s, m_rootSeen ? "text after the root element" : "text before the root element");
    return lt;
  }
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const auto* e = reinterpret_cast<const unsigned char*>(lt);
  const char* from = p;
  bool rewritten = false;
  while (s < e) {
    if (kT.plainText[*s]) {
      ++s;
      continue;
    }
    switch (kT.text[*s]) {
      case C_RSQB:
        // "]]>" is refused in content. All three bytes must lie before lt, so "]]" directly before
        // a tag is accepted.
        if (e - s >= 3 && s[1] == ']' && s[2] == '>') fail(reinterpret_cast<const char*>(s), "\"]]>\" in text");
        ++s;
        continue;
      case C_HIGH: {
        size_t n = Utf8Char(s, e);
        if (!n) fail(reinterpret_cast<const char*>(s), "invalid UTF-8 or a character XML cannot carry");
        s += n;
        continue;
      }
      case C_AMP: {
        // m_scratch is cleared only at the first rewrite, so text that needs none never touches
        // it.
        if (!rewritten) m_scratch.clear();
        rewritten = true;
        const char* at = reinterpret_cast<const char*>(s);
        m_scratch.append(from, at);
        // reference appends the replacement and returns the byte after ';'. It fails when no ';'
        // comes before lt.
        from = reference(at, lt, m_scratch);
        s = reinterpret_cast<const unsigned char*>(from);
        continue;
      }
      case C_CR: {
        if (!rewritten) m_scratch.clear();
        rewritten = true;
        const char* at = reinterpret_cast<const char*>(s);
        m_scratch.append(from, at);
        // CR and CR LF each become one LF. Example: "a\r\nb" is delivered as "a\nb".
        m_scratch += '\n';
        ++s;
        if (s < e && *s == '\n') ++s;
        from = reinterpret_cast<const char*>(s);
        continue;
      }
      default:
        fail(reinterpret_cast<const char*>(s), "a character XML cannot carry");
    }
  }
  // Rewritten text comes from m_scratch; other text is handed over straight from the buffer.
  if (rewritten) {
    m_scratch.append(from, lt);
    m_handler.chars(m_scratch.data(), m_scratch.size());
  } else if (lt > p) {
    m_handler.chars(p, static_cast<size_t>(lt - p));
  }
  return lt;
}

// Decodes a character reference or one of the five predefined entities into out. Example: "&#x41;"
// appends 'A'.
const char* XmlScanner::reference(const char* p, const char* end, std::string& out) {
  const char* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    bool hex = q < end && *q == 'x';
    if (hex) ++q;
    uint32_t cp = 0;
    const char* digits = q;
    for (; q < end && *q != ';'; ++q) {
      int d;
      char c = *q;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else fail(q, "bad character reference");
      cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);
      // Clamping keeps long digit strings from wrapping around into an allowed value, and XmlChar
      // then refuses 0x110000.
      if (cp > 0x10FFFF) cp = 0x110000;  // stays out of range
    }
    // A ';' must come before end, and at least one digit must appear, so "&#;" and "&#x;" fail.
    if (q == end || q == digits) fail(p, "bad character reference");
    if (!XmlChar(cp)) fail(p, "reference to a character XML cannot carry");
    AppendUtf8(out, cp);
    return q + 1;
  }
  const char* ne = NameEnd(q, end);
  // The name must end exactly at ';'. A nullptr from NameEnd means the name runs to the end of the
  // range, which is also refused.
  if (!ne || ne == q || *ne != ';') fail(p, "bad entity reference");
  size_t n = static_cast<size_t>(ne - q);
  char c = 0;
  if (n == 2 && q[0] == 'l' && q[1] == 't') c = '<';
  else if (n == 2 && q[0] == 'g' && q[1] == 't') c = '>';
  else if (n == 3 && std::memcmp(q, "amp", 3) == 0) c = '&';
  else if (n == 4 && std::memcmp(q, "apos", 4) == 0) c = '\'';
  else if (n == 4 && std::memcmp(q, "quot", 4) == 0) c = '"';
  else fail(p, "undefined entity");
  out += c;
  return ne + 1;
}

const char* XmlScanner::markup(const char* p, const char* end, bool) {
  if (end - p < 2) return nullptr;
  // Each branch returns nullptr until enough bytes are present to tell the kind of markup.
  switch (p[1]) {
    case '/':
      return endTag(p, end);
    case '?':
      return pi(p, end);
    case '!':
      // Because Prefix compares only the bytes present, a short buffer that still matches waits
      // for more input, and one that does not match tries the next keyword.
      if (Prefix(p, end, "<!--", 4)) return end - p < 4 ? nullptr : comment(p, end);
      if (Prefix(p, end, "<![CDATA[", 9)) return end - p < 9 ? nullptr : cdata(p, end);
      if (Prefix(p, end, "<!DOCTYPE", 9)) return end - p < 9 ? nullptr : doctype(p, end);
      fail(p, "unknown markup declaration");
    default:
      return startTag(p, end);
  }
}

// m_tag is reused from tag to tag, and m_tagLen is its used length. Growth may move the data, so
// startTag keeps offsets rather than pointers until the tag is complete.
inline void XmlScanner::put(const char* s, size_t n) {
  if (m_tagLen + n > m_tag.size()) m_tag.resize(std::max(m_tag.size() * 2, m_tagLen + n + 256));
  std::memcpy(&m_tag[m_tagLen], s, n);
  m_tagLen += n;
}

// Every incomplete part returns nullptr before any handler call or change to the open-element
// stack, so a rescan of the same tag starts clean.
const char* XmlScanner::startTag(const char* p, const char* end) {
  const char* ne = NameEnd(p + 1, end);
  if (!ne) return nullptr;
  if (ne == p + 1) fail(p, "an element name must follow '<'");
  // With no element open after the root was seen, a new start tag would begin a second root.
  if (m_nameEnds.empty() && m_rootSeen) fail(p, "a second root element");
  if (m_nameEnds.size() >= m_maxDepth) fail(p, "elements nested too deeply");
  m_tagLen = 0;
  put(p + 1, static_cast<size_t>(ne - p - 1));
  // Each name and value is stored NUL-terminated in m_tag for the handler.
  put("", 1);
  m_attOffsets.clear();
  const char* q = ne;
  bool empty;
  for (;;) {
    const char* ws = q;
    q = SkipSpace(q, end);
    if (q == end) return nullptr;
    if (*q == '>') {
      empty = false;
      ++q;
      break;
    }
    if (*q == '/') {
      if (q + 1 == end) return nullptr;
      if (q[1] != '>') fail(q, "'/' not followed by '>'");
      empty = true;
      q += 2;
      break;
    }
    // An attribute needs white space before it. Example: in <a b="1"c="2">, the scanner fails at
    // c.
    if (ws == q) fail(q, "attributes must be separated by white space");
    const char* an = q;
    q = NameEnd(q, end);
    if (!q) return nullptr;
    if (q == an) fail(an, "an attribute name expected");
    size_t nameOff = m_tagLen;
    size_t nameLen = static_cast<size_t>(q - an);
    put(an, nameLen);
    put("", 1);
    q = SkipSpace(q, end);
    if (q == end) return nullptr;
    if (*q != '=') fail(q, "'=' expected after an attribute name");
    q = SkipSpace(q + 1, end);
    if (q == end) return nullptr;
    char quote = *q;
    if (quote != '"' && quote != '\'') fail(q, "an attribute value must be quoted");
    const char* v = q + 1;
    size_t valueOff = m_tagLen;
    // Most values need nothing rewritten or looked at closely: only what
    // follows the first byte that does is looked at again.
    const char* ve = v;
    while (ve < end && kT.plainValue[static_cast<unsigned char>(*ve)] && *ve != quote) ++ve;
    // odd marks the first byte that needs a closer look. When the scan did not stop at the quote,
    // memchr finds the closing quote beyond it.
    const char* odd = ve;
    if (ve == end || *ve != quote)
      ve = static_cast<const char*>(std::memchr(ve, quote, static_cast<size_t>(end - ve)));
    // With no closing quote yet, the tag waits for more input.
    if (!ve) return nullptr;
    const auto* s = reinterpret_cast<const unsigned char*>(odd);
    const auto* e = reinterpret_cast<const unsigned char*>(ve);
    const char* from = v;
    while (s < e) {
      if (kT.plainValue[*s]) {
        ++s;
        continue;
      }
      uint8_t c = kT.text[*s];
      const char* at = reinterpret_cast<const char*>(s);
      switch (c) {
        case C_HIGH: {
          size_t n = Utf8Char(s, e);
          if (!n) fail(at, "invalid UTF-8 or a character XML cannot carry");
          s += n;
          continue;
        }
        case C_WS:
        case C_CR:
          // Literal white space in a value reads as a space, CR LF as one.
          put(from, static_cast<size_t>(at - from));
          put(" ", 1);
          // Tab, LF and CR each become one space, and CR LF becomes a single space. Example:
          // "a\r\nb" is stored as "a b".
          if (*s == '\r' && s + 1 < e && s[1] == '\n') ++s;
          from = reinterpret_cast<const char*>(++s);
          continue;
        case C_AMP:
          put(from, static_cast<size_t>(at - from));
          m_scratch.clear();
          // The range ends at ve, so a reference cannot run past the closing quote.
          from = reference(at, ve, m_scratch);
          put(m_scratch.data(), m_scratch.size());
          s = reinterpret_cast<const unsigned char*>(from);
          continue;
        case C_LT:
          fail(at, "'<' in an attribute value");
        default:
          fail(at, "a character XML cannot carry");
      }
    }
    put(from, static_cast<size_t>(ve - from));
    put("", 1);
    const char* nm = m_tag.data() + nameOff;
    // m_attOffsets holds a triple for each attribute (name offset, value offset, name length), and
    // each new name is compared with every earlier one.
    for (size_t i = 0; i < m_attOffsets.size(); i += 3)
      if (m_attOffsets[i + 2] == nameLen && std::memcmp(m_tag.data() + m_attOffsets[i], nm, nameLen) == 0)
        fail(an, "duplicate attribute");
    m_attOffsets.push_back(nameOff);
    m_attOffsets.push_back(valueOff);
    m_attOffsets.push_back(nameLen);
    q = ve + 1;
  }
  m_atts.clear();
  // Pointers are taken only now, after m_tag has stopped growing for this tag.
  for (size_t i = 0; i < m_attOffsets.size(); i += 3) {
    m_atts.push_back(m_tag.data() + m_attOffsets[i]);
    m_atts.push_back(m_tag.data() + m_attOffsets[i + 1]);
  }
  m_atts.push_back(nullptr);
  m_rootSeen = true;
  // m_names holds the names of open elements back to back, and m_nameEnds holds where each one
  // ends. An empty-element tag pushes nothing and gets its end call right after its start.
  if (!empty) {
    m_names.append(p + 1, ne);
    m_nameEnds.push_back(m_names.size());
  }
  m_handler.start(m_tag.data(), m_atts.data());
  if (empty) m_handler.end();
  return q;
}

const char* XmlScanner::endTag(const char* p, const char* end) {
  const char* ne = NameEnd(p + 2, end);
  if (!ne) return nullptr;
  if (ne == p + 2) fail(p, "an element name must follow \"</\"");
  const char* q = SkipSpace(ne, end);
  if (q == end) return nullptr;
  if (*q != '>') fail(q, "'>' expected in an end tag");
  if (m_nameEnds.empty()) fail(p, "an end tag without a start tag");
  size_t top = m_nameEnds.back();
  // The top name begins where the one below it ends, or at 0. Example: with "a" and "bc" open,
  // m_names is "abc" and m_nameEnds is {1, 3}, so "</bc>" is compared with 2 bytes from offset 1.
  size_t start = m_nameEnds.size() > 1 ? m_nameEnds[m_nameEnds.size() - 2] : 0;
  size_t n = static_cast<size_t>(ne - (p + 2));
  if (n != top - start || std::memcmp(m_names.data() + start, p + 2, n) != 0) fail(p, "mismatched tag");
  m_names.resize(start);
  m_nameEnds.pop_back();
  m_handler.end();
  return q + 1;
}

// Comments, processing instructions and CDATA may hold any character XML
// allows.
static const char* CheckChars(const char* p, const char* end) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const auto* e = reinterpret_cast<const unsigned char*>(end);
  while (s < e) {
    uint8_t c = kT.text[*s];
    // Only control bytes other than tab, LF and CR, together with bad UTF-8, are refused. The
    // first offending byte is returned, or nullptr when there is none.
    if (c == C_BAD) return reinterpret_cast<const char*>(s);
    if (c == C_HIGH) {
      size_t n = Utf8Char(s, e);
      if (!n) return reinterpret_cast<const char*>(s);
      s += n;
    } else {
      ++s;
    }
  }
  return nullptr;
}

const char* XmlScanner::comment(const char* p, const char* end) {
  // The first "--" after "<!--" must close the comment.
  const char* d = Find(p + 4, end, "--", 2);
  if (!d) return nullptr;
  // When "--" ends the buffer, the next byte decides whether it closes the comment, so the scanner
  // waits.
  if (d + 2 == end) return nullptr;
  if (d[2] != '>') fail(d, "\"--\" in a comment");
  if (const char* bad = CheckChars(p + 4, d)) fail(bad, "a character XML cannot carry");
  return d + 3;
}

const char* XmlScanner::cdata(const char* p, const char* end) {
  if (m_nameEnds.empty()) fail(p, "a CDATA section outside the root element");
  const char* e = Find(p + 9, end, "]]>", 3);
  if (!e) return nullptr;
  const char* s = p + 9;
  if (const char* bad = CheckChars(s, e)) fail(bad, "a character XML cannot carry");
  // Without a CR, the section is handed over straight from the buffer.
  if (!std::memchr(s, '\r', static_cast<size_t>(e - s))) {
    if (e > s) m_handler.chars(s, static_cast<size_t>(e - s));
    return e + 3;
  }
  m_scratch.clear();
  for (; s < e; ++s) {
    if (*s != '\r') {
      m_scratch += *s;
      continue;
    }
    m_scratch += '\n';
    // CR LF and lone CR become one LF, as in text.
    if (s + 1 < e && s[1] == '\n') ++s;
  }
  m_handler.chars(m_scratch.data(), m_scratch.size());
  return e + 3;
}

const char* XmlScanner::pi(const char* p, const char* end) {
  const char* ne = NameEnd(p + 2, end);
  if (!ne) return nullptr;
  if (ne == p + 2) fail(p, "a target must follow \"<?\"");
  size_t n = static_cast<size_t>(ne - (p + 2));
  // Any case variant of "xml" as a target is refused, except the lower-case declaration before the
  // first token.
  if (n == 3 && (p[2] | 0x20) == 'x' && (p[3] | 0x20) == 'm' && (p[4] | 0x20) == 'l') {
    if (!m_started && std::memcmp(p + 2, "xml", 3) == 0) return xmlDecl(p, end);
    fail(p, "an XML declaration out of place");
  }
  const char* e = Find(ne, end, "?>", 2);
  if (!e) return nullptr;
  // The target must be followed by white space unless "?>" comes right after it.
  if (e != ne && !IsSpace(*ne)) fail(ne, "bad processing instruction");
  if (const char* bad = CheckChars(ne, e)) fail(bad, "a character XML cannot carry");
  return e + 2;
}

const char* XmlScanner::xmlDecl(const char* p, const char* end) {
  const char* e = Find(p + 5, end, "?>", 2);
  if (!e) return nullptr;
  // version, then encoding and standalone when given, in this order.
  static const char* const kNames[] = {"version", "encoding", "standalone"};
  const char* q = p + 5;
  int next = 0;
  for (;;) {
    const char* ws = q;
    q = SkipSpace(q, e);
    if (q == e) break;
    if (ws == q) fail(q, "bad XML declaration");
    const char* an = q;
    while (q < e && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
    size_t n = static_cast<size_t>(q - an);
    int which = -1;
    // The search starts at next, so the pseudo-attributes keep their order and none repeats; the
    // first must be version.
    for (int i = next; i < 3 && which < 0; ++i)
      if (std::strlen(kNames[i]) == n && std::memcmp(an, kNames[i], n) == 0) which = i;
    if (which < 0 || (next == 0 && which != 0)) fail(an, "bad XML declaration");
    next = which + 1;
    q = SkipSpace(q, e);
    if (q == e || *q != '=') fail(q, "bad XML declaration");
    q = SkipSpace(q + 1, e);
    if (q == e || (*q != '"' && *q != '\'')) fail(q, "bad XML declaration");
    char quote = *q++;
    const char* v = q;
    while (q < e && *q != quote) {
      char c = *q;
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_';
      if (!ok) fail(q, "bad XML declaration");
      ++q;
    }
    if (q == e) fail(q, "bad XML declaration");
    size_t vn = static_cast<size_t>(q - v);
    // An encoding name must start with a letter.
    if (which == 1 && (vn == 0 || !((*v >= 'a' && *v <= 'z') || (*v >= 'A' && *v <= 'Z'))))
      fail(v, "bad encoding name");
    if (which == 2 && !(vn == 3 && std::memcmp(v, "yes", 3) == 0) && !(vn == 2 && std::memcmp(v, "no", 2) == 0))
      fail(v, "bad standalone declaration");
    ++q;
  }
  // next is still 0 only when the declaration holds no pseudo-attribute at all.
  if (next == 0) fail(p, "an XML declaration without a version");
  return e + 2;
}

// Accepts a name and an optional SYSTEM or PUBLIC external id; an internal subset is refused
// wherever it starts.
const char* XmlScanner::doctype(const char* p, const char* end) {
  if (m_rootSeen || m_doctypeSeen) fail(p, "a document type declaration out of place");
  const char* q = p + 9;
  const char* ws = q;
  q = SkipSpace(q, end);
  if (q == end) return nullptr;
  if (q == ws) fail(q, "bad document type declaration");
  const char* ne = NameEnd(q, end);
  if (!ne) return nullptr;
  if (ne == q) fail(q, "bad document type declaration");
  q = ne;
  int literals = 0;  // how many quoted literals the external id still needs
  for (;;) {
    ws = q;
    q = SkipSpace(q, end);
    if (q == end) return nullptr;
    if (*q == '>' && literals == 0) break;
    if (*q == '[') fail(q, "an internal document type subset is not accepted");
    if (ws == q) fail(q, "bad document type declaration");
    if (literals == 0) {
      if (end - q < 6) return nullptr;
      // SYSTEM takes one quoted literal and PUBLIC takes two, each preceded by white space.
      if (std::memcmp(q, "SYSTEM", 6) == 0) literals = 1;
      else if (std::memcmp(q, "PUBLIC", 6) == 0) literals = 2;
      else fail(q, "bad document type declaration");
      q += 6;
      continue;
    }
    if (*q != '"' && *q != '\'') fail(q, "bad document type declaration");
    const char* close = static_cast<const char*>(std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
    if (!close) return nullptr;
    if (const char* bad = CheckChars(q + 1, close)) fail(bad, "a character XML cannot carry");
    q = close + 1;
    // Example: for PUBLIC "a" "b", literals goes from 2 to 1 after "a", and from 1 to 0 and then
    // -1 after "b". After that only white space and '>' may follow.
    if (--literals == 0) literals = -1;  // the external id is complete
    if (literals < 0) {
      q = SkipSpace(q, end);
      if (q == end) return nullptr;
      if (*q == '[') fail(q, "an internal document type subset is not accepted");
      if (*q != '>') fail(q, "bad document type declaration");
      break;
    }
  }
  // A second DOCTYPE is refused through m_doctypeSeen.
  m_doctypeSeen = true;
  return q + 1;
}

}  // namespace Xml
}  // namespace CimXml
