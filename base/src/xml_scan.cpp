// The XML scanner: finds elements by name between two pointers, without a
// document tree. `end` is always the last byte that may be examined.
//
// Reading an element's content copies it onto itself from a read to a write
// position so that CDATA markers at the element's own level can be dropped
// (and, for the text reader, references resolved); the write only happens
// once the two positions differ, so a text without them is left untouched (it
// may then even be read-only).
#include <algorithm>
#include <cstring>

#include "zub/zubxml.h"

namespace {

constexpr char kCDataOpen[] = "<![CDATA[";
constexpr size_t kCDataOpenLen = sizeof kCDataOpen - 1;
constexpr char kCDataClose[] = "]]>";
constexpr size_t kCDataCloseLen = sizeof kCDataClose - 1;

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Bytes from p through end; 0 when p lies beyond end.
inline size_t Span(const char* p, const char* end) {
  return p <= end ? static_cast<size_t>(end - p) + 1 : 0;
}

inline const char* FindByte(const char* p, const char* end, char c) {
  size_t n = Span(p, end);
  return n ? static_cast<const char*>(std::memchr(p, c, n)) : nullptr;
}

// The first occurrence of needle lying wholly within p..end.
const char* FindText(const char* p, const char* end, const char* needle, size_t len) {
  while (Span(p, end) >= len) {
    const char* hit = static_cast<const char*>(std::memchr(p, needle[0], Span(p, end) - len + 1));
    if (!hit) return nullptr;
    if (std::memcmp(hit, needle, len) == 0) return hit;
    p = hit + 1;
  }
  return nullptr;
}

// Copies [from, from + n) to *write unless it is already there.
inline void Keep(char*& write, const char* from, size_t n) {
  if (write != from) std::memmove(write, from, n);
  write += n;
}

// The next '<' at or after p that opens markup: CDATA sections are passed
// over whole, since their text is never tags. NULL when none is left, an
// unterminated section included.
const char* NextMarkup(const char* p, const char* end) {
  for (;;) {
    const char* lt = FindByte(p, end, '<');
    if (!lt || Span(lt, end) <= kCDataOpenLen || std::memcmp(lt, kCDataOpen, kCDataOpenLen) != 0)
      return lt;
    const char* close = FindText(lt + kCDataOpenLen, end, kCDataClose, kCDataCloseLen);
    if (!close) return nullptr;
    p = close + kCDataCloseLen;
  }
}

// The end of a start tag's name: the first white space, '/' or '>'; NULL when
// none lies at or before end.
const char* TagNameEnd(const char* p, const char* end) {
  while (p <= end && !IsSpace(*p) && *p != '/' && *p != '>') ++p;
  return p <= end ? p : nullptr;
}

// A character an XML document may hold (NUL and most controls may not).
inline bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

size_t Utf8(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The reference between '&' at amp and ';' at semi: a predefined entity or a
// character reference. Its bytes go to out (never more than the reference
// itself takes); 0 when it is none of these, so that it stays as written.
size_t ResolveReference(const char* amp, const char* semi, char* out) {
  const char* body = amp + 1;
  const size_t n = static_cast<size_t>(semi - body);
  static const struct {
    const char* name;
    char c;
  } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : kEntities) {
    if (n == std::strlen(e.name) && std::memcmp(body, e.name, n) == 0) {
      out[0] = e.c;
      return 1;
    }
  }
  if (n < 2 || body[0] != '#') return 0;
  const bool hex = body[1] == 'x';
  const char* digit = body + (hex ? 2 : 1);
  if (digit == semi) return 0;
  uint32_t c = 0;
  for (; digit < semi; ++digit) {
    int d;
    if (*digit >= '0' && *digit <= '9')
      d = *digit - '0';
    else if (hex && *digit >= 'a' && *digit <= 'f')
      d = *digit - 'a' + 10;
    else if (hex && *digit >= 'A' && *digit <= 'F')
      d = *digit - 'A' + 10;
    else
      return 0;
    c = c * (hex ? 16 : 10) + static_cast<uint32_t>(d);
    if (c > 0x10FFFF) return 0;
  }
  return IsXmlChar(c) ? Utf8(c, out) : 0;
}

// Like Keep for the text [from, to), resolving the references in it.
void KeepResolved(char*& write, const char* from, const char* to) {
  // The longest reference worth looking at: "&#x" and six digits, or a
  // decimal one with a few leading zeros.
  constexpr size_t kLongestReference = 16;
  for (;;) {
    const char* amp = static_cast<const char*>(std::memchr(from, '&', static_cast<size_t>(to - from)));
    if (!amp) break;
    Keep(write, from, static_cast<size_t>(amp - from));
    const size_t window = std::min(static_cast<size_t>(to - amp), kLongestReference);
    const char* semi = static_cast<const char*>(std::memchr(amp, ';', window));
    char bytes[4];
    const size_t n = semi ? ResolveReference(amp, semi, bytes) : 0;
    if (n) {
      std::memcpy(write, bytes, n);  // write lies before amp: the text only shrinks
      write += n;
      from = semi + 1;
    } else {
      Keep(write, amp, 1);
      from = amp + 1;
    }
  }
  Keep(write, from, static_cast<size_t>(to - from));
}

// Completes an element whose start tag's name ends at nameEnd: finds its
// element end and reads (and rewrites) its content; with resolve, references
// in the text at the element's own level are resolved as well.
int FinishElement(const char* name, size_t nameLen, const char* nameEnd, const char* end,
                  XXMLELEMENT* element, bool resolve = false) {
  const char* gt = FindByte(nameEnd, end, '>');
  if (!gt) return -1;
  if (gt[-1] == '/') {  // <name/>: gt - 1 is at least the name's last byte
    element->pszElementEnd = gt;
    element->pszContentStart = nullptr;
    element->pszContentEnd = nullptr;
    element->nContentLength = 0;
    return 0;
  }

  // The caller's text is rewritten in place (see the header).
  char* const contentStart = const_cast<char*>(gt + 1);
  const char* read = contentStart;
  char* write = contentStart;
  int level = 0;    // open child tags; only decides where CDATA is unwrapped
  int nesting = 0;  // open children of the element's own name

  for (;;) {
    const char* lt = FindByte(read, end, '<');
    if (!lt) return -1;
    if (resolve && level == 0)
      KeepResolved(write, read, lt);
    else
      Keep(write, read, static_cast<size_t>(lt - read));
    read = lt;

    if (Span(read, end) > kCDataOpenLen && std::memcmp(read, kCDataOpen, kCDataOpenLen) == 0) {
      // Text inside CDATA never counts as tags, at whatever level.
      const char* close = FindText(read + kCDataOpenLen, end, kCDataClose, kCDataCloseLen);
      if (!close) return -1;
      if (level == 0) {
        Keep(write, read + kCDataOpenLen, static_cast<size_t>(close - (read + kCDataOpenLen)));
      } else {
        Keep(write, read, static_cast<size_t>(close + kCDataCloseLen - read));
      }
      read = close + kCDataCloseLen;
      continue;
    }

    if (read + 1 > end) return -1;
    if (read[1] == '/') {
      if (Span(read + 2, end) > nameLen && std::memcmp(read + 2, name, nameLen) == 0) {
        const char* after = read + 2 + nameLen;
        if (*after == '>') {
          if (nesting == 0) {
            element->pszElementEnd = after;
            element->pszContentStart = contentStart;
            element->pszContentEnd = write - 1;
            element->nContentLength = static_cast<uint64_t>(write - contentStart);
            return 0;
          }
          --nesting;
        }
      }
      --level;
    } else {
      const char* tagEnd = TagNameEnd(read + 1, end);
      if (!tagEnd) return -1;
      const size_t tagLen = static_cast<size_t>(tagEnd - (read + 1));
      const bool closedByName = *tagEnd == '/';
      if (tagLen == nameLen && std::memcmp(read + 1, name, nameLen) == 0) {
        // A child of the same name counts only when it has an end tag of its
        // own: <name/> and <name a="1"/> close themselves.
        bool selfClosing = closedByName;
        if (!selfClosing) {
          const char* childGt = FindByte(tagEnd, end, '>');
          if (!childGt) return -1;
          selfClosing = childGt[-1] == '/';
        }
        if (!selfClosing) ++nesting;
      }
      if (!closedByName) ++level;
    }
    // The tag's bytes stay in the content; go on after its '<'.
    Keep(write, read, 1);
    read += 1;
  }
}

// The first element called name; see XML_GetTagElement.
int FindElement(const char* name, const char* start, const char* end, XXMLELEMENT* element,
                bool resolve) {
  if (!name || !*name || !start || !end || !element) return -1;
  const size_t nameLen = std::strlen(name);
  const char* p = start;
  for (;;) {
    const char* lt = NextMarkup(p, end);
    if (!lt) return -1;
    // The byte after the name must lie at or before end.
    if (Span(lt + 1, end) <= nameLen) return -1;
    const char after = lt[1 + nameLen];
    if (std::memcmp(lt + 1, name, nameLen) == 0 && (after == '/' || after == '>' || IsSpace(after))) {
      element->pszNameEnd = lt + 1 + nameLen;
      return FinishElement(name, nameLen, element->pszNameEnd, end, element, resolve);
    }
    p = lt + 1;
  }
}

// ZUBLIB_ form: 1001 when not found, and never a NULL content.
int FindElementZub(const char* name, const char* start, const char* end, XXMLELEMENT* element,
                   bool resolve) {
  if (FindElement(name, start, end, element, resolve) != 0) return 1001;  // ERR_INVALID_XML
  if (!element->pszContentStart) {
    element->pszContentStart = element->pszElementEnd;
    element->pszContentEnd = element->pszElementEnd;
    element->nContentLength = 0;
  }
  return 0;
}

}  // namespace

extern "C" int XML_GetTagElement(const char* name, const char* start, const char* end,
                                 XXMLELEMENT* element) {
  return FindElement(name, start, end, element, false);
}

extern "C" int ZUBLIB_XML_GetTagElement(const char* name, const char* start, const char* end,
                                        XXMLELEMENT* element) {
  return FindElementZub(name, start, end, element, false);
}

extern "C" int ZUBLIB_XML_GetTagText(const char* name, const char* start, const char* end,
                                     XXMLELEMENT* element) {
  return FindElementZub(name, start, end, element, true);
}

extern "C" int XML_GetTagAttribute(const char* attribute, XXMLELEMENT* element) {
  if (!attribute || !*attribute || !element || !element->pszNameEnd) return -1;
  const size_t attrLen = std::strlen(attribute);
  // The start tag's attributes: up to the byte before the content, or before
  // the element end (the '/') for an empty element.
  const char* last = element->pszContentStart ? element->pszContentStart - 1
                                              : (element->pszElementEnd ? element->pszElementEnd - 1
                                                                        : nullptr);
  if (!last) return -1;
  const char* p = element->pszNameEnd;
  for (;;) {
    if (XML_SkipWhitespace(&p, last) != 0 || *p == '>') return -1;
    // One attribute name, matched as a whole.
    const char* nameEnd = p;
    while (nameEnd <= last && !IsSpace(*nameEnd) && *nameEnd != '=' && *nameEnd != '>' &&
           *nameEnd != '/')
      ++nameEnd;
    if (nameEnd == p) {  // a stray '/', '=' or quote
      ++p;
      continue;
    }
    const bool wanted =
        static_cast<size_t>(nameEnd - p) == attrLen && std::memcmp(p, attribute, attrLen) == 0;
    const char* q = nameEnd;
    if (XML_SkipWhitespace(&q, last) != 0) return -1;
    if (*q != '=') {  // a name without a value: go on with the next one
      p = q;
      continue;
    }
    ++q;
    if (XML_SkipWhitespace(&q, last) != 0) return -1;
    if (*q == '"' || *q == '\'') {
      const char* close = FindByte(q + 1, last, *q);
      if (!close) return -1;
      if (wanted) {
        if (*q != '"') return -1;
        element->pszAttrValueStart = q + 1;
        element->pszAttrValueEnd = close - 1;
        element->nAttrValueLength = static_cast<uint64_t>(close - (q + 1));
        return 0;
      }
      p = close + 1;  // never look for names inside a value
    } else {
      if (wanted) return -1;  // only double-quoted values are read
      while (q <= last && !IsSpace(*q) && *q != '>') ++q;
      p = q;
    }
  }
}

extern "C" int XML_GetNextTag(const char* start, const char* end, XXMLELEMENT* element,
                              const char** name, int* nameLength) {
  if (!start || !end || !element || !name || !nameLength) return -1;
  const char* lt = NextMarkup(start, end);
  if (!lt) return -1;
  const char* nameEnd = TagNameEnd(lt + 1, end);
  if (!nameEnd) return -1;
  *name = lt + 1;
  *nameLength = static_cast<int>(nameEnd - (lt + 1));
  element->pszNameEnd = nameEnd;
  return FinishElement(lt + 1, static_cast<size_t>(nameEnd - (lt + 1)), nameEnd, end, element);
}

extern "C" int XML_GetTagElementAtCurrentLevel(const char* name, const char* start,
                                               const char* end, XXMLELEMENT* element) {
  if (!name || !start || !end || !element) return -1;
  const size_t nameLen = std::strlen(name);
  const char* p = start;
  for (;;) {
    const char* found = nullptr;
    int foundLen = 0;
    int rc = XML_GetNextTag(p, end, element, &found, &foundLen);
    if (rc != 0) return rc;
    if (static_cast<size_t>(foundLen) == nameLen && std::memcmp(found, name, nameLen) == 0) return 0;
    p = element->pszElementEnd + 1;
    if (p > end) return -1;
  }
}

extern "C" int XML_SkipWhitespace(const char** cursor, const char* end) {
  if (!cursor || !*cursor || !end) return -1;
  const char* p = *cursor;
  while (p <= end && IsSpace(*p)) ++p;
  *cursor = p;
  return p <= end ? 0 : -1;
}

extern "C" const char* XML_FindStartCData(const char* p, const char* end) {
  if (!p || !end) return nullptr;
  return FindText(p, end, kCDataOpen, kCDataOpenLen);
}

extern "C" const char* XML_FindEndCData(const char* p, const char* end) {
  if (!p || !end) return nullptr;
  return FindText(p, end, kCDataClose, kCDataCloseLen);
}
