#include "afsdefinition.h"

#include <cstring>

namespace afs {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An element found between two positions of the document.
struct XElement {
  size_t attrStart = 0;   // just after "<name"
  size_t attrEnd = 0;     // the '>' (or the '/' of "/>") that ends the start tag
  size_t contentStart = 0;
  size_t contentEnd = 0;  // exclusive; equal to contentStart for <name/>
  size_t end = 0;         // just after the element
};

// Finds the first element `name` in [from, to). These documents never nest an
// element inside one of its own name, so the first end tag closes it.
bool FindElement(const std::string& doc, const char* name, size_t from, size_t to, XElement* e) {
  const std::string open = std::string("<") + name;
  size_t pos = from;
  while ((pos = doc.find(open, pos)) != std::string::npos && pos + open.size() < to) {
    char next = doc[pos + open.size()];
    if (next != '>' && next != '/' && !IsSpace(next)) {
      pos += open.size();
      continue;
    }
    size_t gt = doc.find('>', pos + open.size());
    if (gt == std::string::npos || gt >= to) return false;
    e->attrStart = pos + open.size();
    if (doc[gt - 1] == '/') {
      e->attrEnd = gt - 1;
      e->contentStart = e->contentEnd = gt + 1;
      e->end = gt + 1;
      return true;
    }
    e->attrEnd = gt;
    e->contentStart = gt + 1;
    const std::string close = std::string("</") + name + ">";
    size_t c = doc.find(close, e->contentStart);
    if (c == std::string::npos || c + close.size() > to) return false;
    e->contentEnd = c;
    e->end = c + close.size();
    return true;
  }
  return false;
}

// The value of a double-quoted attribute of an element's start tag.
bool Attribute(const std::string& doc, const XElement& e, const char* name, std::string* value) {
  const size_t n = std::strlen(name);
  size_t pos = e.attrStart;
  while (pos < e.attrEnd) {
    while (pos < e.attrEnd && IsSpace(doc[pos])) ++pos;
    size_t nameEnd = pos;
    while (nameEnd < e.attrEnd && doc[nameEnd] != '=' && !IsSpace(doc[nameEnd])) ++nameEnd;
    size_t p = nameEnd;
    while (p < e.attrEnd && IsSpace(doc[p])) ++p;
    if (p >= e.attrEnd || doc[p] != '=') return false;
    ++p;
    while (p < e.attrEnd && IsSpace(doc[p])) ++p;
    if (p >= e.attrEnd || doc[p] != '"') return false;
    size_t close = doc.find('"', p + 1);
    if (close == std::string::npos || close >= e.attrEnd) return false;
    if (nameEnd - pos == n && doc.compare(pos, n, name) == 0) {
      *value = doc.substr(p + 1, close - p - 1);
      return true;
    }
    pos = close + 1;
  }
  return false;
}

// A <readfunc> or <writefunc> element: symname and library are required;
// only user symbols are served.
bool ParseFunction(const std::string& doc, const XElement& e, XAFSFUNCTION* f) {
  std::string symtype;
  if (Attribute(doc, e, "symtype", &symtype) && symtype != "user") return false;
  if (!Attribute(doc, e, "symname", &f->symbol) || f->symbol.empty()) return false;
  if (!Attribute(doc, e, "library", &f->library) || f->library.empty()) return false;
  std::string cookie;
  f->cookie = Attribute(doc, e, "cookie", &cookie) && cookie == "yes";
  f->text = doc.substr(e.contentStart, e.contentEnd - e.contentStart);
  f->present = true;
  return true;
}

}  // namespace

bool CAfsDefinition::Parse(const char* data, size_t len, CAfsDefinition* out) {
  if (!data || len == 0 || len > kMaxSize) return false;
  // Embedded NULs never occur in a definition.
  if (std::memchr(data, '\0', len)) return false;
  const std::string doc(data, len);
  size_t start = 0;
  while (start < doc.size() && IsSpace(doc[start])) ++start;
  XElement virtualIo, transform, datastream, function, read, write;
  if (doc.compare(start, 10, "<virtualIO") != 0) return false;
  if (!FindElement(doc, "virtualIO", start, doc.size(), &virtualIo)) return false;
  if (!FindElement(doc, "transform", virtualIo.end, doc.size(), &transform)) return false;
  if (!FindElement(doc, "datastream", transform.contentStart, transform.contentEnd, &datastream))
    return false;
  if (!FindElement(doc, "function", datastream.contentStart, datastream.contentEnd, &function))
    return false;
  CAfsDefinition def;
  if (FindElement(doc, "readfunc", function.contentStart, function.contentEnd, &read) &&
      !ParseFunction(doc, read, &def.m_read))
    return false;
  if (FindElement(doc, "writefunc", function.contentStart, function.contentEnd, &write) &&
      !ParseFunction(doc, write, &def.m_write))
    return false;
  if (!def.m_read.present && !def.m_write.present) return false;
  *out = def;
  return true;
}

}  // namespace afs
