// One verb of a control-file request: the verb element found in the request,
// its parameters, and the reply it writes between prolog and epilog.
#pragma once

#include <stdint.h>

#include <string>

#include "vfsreply.h"
#include "zub/afsresult.h"
#include "zub/zubxml.h"

namespace ZubVfs {

// Names given as parameters hold at most this many characters.
const size_t kNameMax = 128;

// Overwrites a text's whole buffer and empties it: decoded parameters may
// hold clear credentials.
void WipeText(std::string* text);

// A name from a request as an element name of the reply: itself when it is
// an XML name (ASCII only), else with every other character made '_' and,
// when it cannot begin a name, '_' in front.
std::string ReplyElementName(const std::string& name);

class CVerb {
 public:
  CVerb(AfsResult* result, const char* group, const XXMLELEMENT& request, const XXMLELEMENT& verb)
      : m_xRequest(request), m_xVerb(verb), m_pszGroup(group), m_cReply(result) {}

  // The child element `name` of `parent` (default: the verb), searched among
  // the parent's own children only. False when it is missing.
  bool Child(const char* name, XXMLELEMENT* child) const { return Child(name, m_xVerb, child); }
  static bool Child(const char* name, const XXMLELEMENT& parent, XXMLELEMENT* child);
  // The child's text with references resolved and CDATA unwrapped ("" for
  // an empty element); false when it is missing. The request stays as it was.
  bool Text(const char* name, std::string* text) const { return Text(name, m_xVerb, text); }
  static bool Text(const char* name, const XXMLELEMENT& parent, std::string* text);
  // The value of an attribute of the verb element, as written.
  bool Attribute(const char* name, std::string* value) const;

  const XXMLELEMENT& Request() const { return m_xRequest; }
  const XXMLELEMENT& Element() const { return m_xVerb; }
  const char* Group() const { return m_pszGroup; }
  CReply& Reply() { return m_cReply; }

 private:
  XXMLELEMENT m_xRequest;
  XXMLELEMENT m_xVerb;
  const char* m_pszGroup;
  CReply m_cReply;
};

// Calls fn for each child element `name` of parent in document order, with
// the element and its whole text ("<name ...>...</name>"); stops at the first
// non-zero result, which it returns.
template <typename Fn>
uint32_t ForEachChild(const char* name, const XXMLELEMENT& parent, Fn fn);

// The start of an element found by the scanner (its '<').
const char* ElementStart(const XXMLELEMENT& element, size_t nameLength);

typedef uint32_t (*VerbProc)(CVerb& verb);
struct XVERB {
  const char* pszName;
  VerbProc pfnRun;
};

// The common path of both verb handlers: finds zubRequest, then the first of
// `groups` at its level, then the verb inside it, runs the verb of that
// group's table (a NULL name ends a table) between prolog and epilog, and
// releases the working buffer (wiped first: a request may carry
// credentials). 0, or the scanner's failure when an element is missing.
struct XVERBGROUP {
  const char* pszGroup;
  const XVERB* pVerbs;
};
int RunVerbHandler(AfsResult* result, int dataLength, const char* data, const XVERBGROUP* groups);

template <typename Fn>
uint32_t ForEachChild(const char* name, const XXMLELEMENT& parent, Fn fn) {
  if (!parent.pszContentStart || parent.nContentLength == 0) return 0;
  const char* p = parent.pszContentStart;
  const char* end = parent.pszContentEnd;
  const size_t length = std::char_traits<char>::length(name);
  XXMLELEMENT child;
  while (p <= end && XML_GetTagElementAtCurrentLevel(name, p, end, &child) == 0) {
    const char* start = ElementStart(child, length);
    uint32_t e = fn(child, start, static_cast<size_t>(child.pszElementEnd - start + 1));
    if (e != 0) return e;
    p = child.pszElementEnd + 1;
  }
  return 0;
}

}  // namespace ZubVfs
