// Finding a verb and its parameters in a control-file request.
#include "vfsverb.h"

#include <string.h>
#include <strings.h>

#include <new>
#include <vector>

#include "zub/zuberror.h"
#include "zub/zubvfs.h"

namespace ZubVfs {

namespace {
// Verb names in replies are cut to this many characters.
const int kVerbNameMax = 64;
}  // namespace

void WipeText(std::string* text) {
  if (text->capacity()) explicit_bzero(&(*text)[0], text->capacity());
  text->clear();
}

std::string ReplyElementName(const std::string& name) {
  auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; };
  auto inner = [&](char c) { return start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; };
  std::string out;
  if (name.empty() || !start(name[0])) out = "_";
  for (char c : name) out += inner(c) ? c : '_';
  return out;
}

const char* ElementStart(const XXMLELEMENT& element, size_t nameLength) {
  return element.pszNameEnd - nameLength - 1;
}

bool CVerb::Child(const char* name, const XXMLELEMENT& parent, XXMLELEMENT* child) {
  if (!parent.pszContentStart || parent.nContentLength == 0) return false;
  return XML_GetTagElementAtCurrentLevel(name, parent.pszContentStart, parent.pszContentEnd, child) == 0;
}

bool CVerb::Text(const char* name, const XXMLELEMENT& parent, std::string* text) {
  XXMLELEMENT child;
  if (!Child(name, parent, &child)) return false;
  text->clear();
  if (!child.pszContentStart || child.nContentLength == 0) return true;
  // Decoded in a copy: resolving references in place could turn text into
  // markup that later searches of the request would take for elements. The
  // copy is built in one buffer and wiped: it may hold credentials.
  std::string copy;
  copy.reserve(child.nContentLength + 8);
  copy.append("<t>").append(child.pszContentStart, child.nContentLength).append("</t>");
  XXMLELEMENT decoded;
  if (ZUBLIB_XML_GetTagText("t", &copy[0], &copy[0] + copy.size() - 1, &decoded) == 0 &&
      decoded.pszContentStart)
    text->assign(decoded.pszContentStart, decoded.nContentLength);
  WipeText(&copy);
  return true;
}

bool CVerb::Attribute(const char* name, std::string* value) const {
  XXMLELEMENT element = m_xVerb;
  if (XML_GetTagAttribute(name, &element) != 0) return false;
  value->assign(element.pszAttrValueStart ? element.pszAttrValueStart : "", element.nAttrValueLength);
  return true;
}

namespace {

// Overwrites the working buffer before it goes: requests may hold clear-text
// credentials.
void ReleaseWorkingBuffer(AfsResult* result) {
  if (result->workBuffer) {
    explicit_bzero(result->workBuffer, static_cast<size_t>(result->workCapacity > 0 ? result->workCapacity : 0));
    free(result->workBuffer);
  }
  result->workBuffer = nullptr;
  result->workCapacity = 0;
  result->workLength = 0;
}

int Dispatch(AfsResult* result, int dataLength, const char* data, const XVERBGROUP* groups) {
  XXMLELEMENT request;
  int rc = XML_FindFirstElement(result, "zubRequest", dataLength, data, 0, &request);
  if (rc != 0) return rc;
  if (!request.pszContentStart || request.nContentLength == 0) return -1;
  const XVERBGROUP* group = nullptr;
  XXMLELEMENT groupElement;
  for (const XVERBGROUP* g = groups; g->pszGroup && !group; ++g)
    if (XML_GetTagElementAtCurrentLevel(g->pszGroup, request.pszContentStart, request.pszContentEnd,
                                        &groupElement) == 0)
      group = g;
  if (!group) return -1;
  if (!groupElement.pszContentStart || groupElement.nContentLength == 0) return -1;
  XXMLELEMENT verbElement;
  const char* name = nullptr;
  int nameLength = 0;
  rc = XML_GetNextTag(groupElement.pszContentStart, groupElement.pszContentEnd, &verbElement, &name, &nameLength);
  if (rc != 0) return rc;
  for (const XVERB* v = group->pVerbs; v->pszName; ++v) {
    if (strlen(v->pszName) != static_cast<size_t>(nameLength) || memcmp(v->pszName, name, nameLength) != 0)
      continue;
    CVerb verb(result, group->pszGroup, request, verbElement);
    ZUBVFS_SendVfsResponseProlog(result, group->pszGroup, v->pszName);
    uint32_t code;
    // Nothing may leave through the C entry points above.
    try {
      code = v->pfnRun(verb);
    } catch (const std::bad_alloc&) {
      code = ERR_NO_MEMORY;
    } catch (...) {
      code = ERR_UNKNOWN;
    }
    ZUBVFS_SendVfsResponseEpilog(result, group->pszGroup, v->pszName, static_cast<int>(code));
    return 0;
  }
  std::string shown(name, nameLength < kVerbNameMax ? nameLength : kVerbNameMax);
  // The reply stays well-formed whatever the request named.
  ZUBVFS_SendVfsResponse(result, group->pszGroup, ReplyElementName(shown).c_str(), ERR_INVALID_XML);
  return 0;
}

}  // namespace

int RunVerbHandler(AfsResult* result, int dataLength, const char* data, const XVERBGROUP* groups) {
  if (!result) return -1;
  int rc = Dispatch(result, dataLength, data, groups);
  ReleaseWorkingBuffer(result);
  return rc;
}

}  // namespace ZubVfs
