// The reply document of the control files and its payload writer.
#include "vfsreply.h"

#include <stdio.h>
#include <string.h>

#include "zub/zuberror.h"
#include "zub/zubvfs.h"
#include "zubeng/errors.h"

namespace ZubVfs {

// Reserving the input length sets only a lower bound, since entities grow the text. Bytes of 0x80
// and above pass unchanged, so multi-byte UTF-8 survives; for example "a<b\x01" becomes "a&lt;b?".
std::string Escape(const char* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += (c < 0x20 && c != '\t' && c != '\n' && c != '\r') ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

// Any nonzero result sets the flag for good. Later appends are still attempted, and Status reports
// the failure once at the end.
CReply& CReply::Add(int rc) {
  if (rc != 0) m_bFailed = true;
  return *this;
}

CReply& CReply::Open(const char* name, bool newline) {
  // The third argument is 0 for a start tag and 1 for an end tag.
  return Add(XML_AddResultTag(m_pResult, name, 0, newline ? 1 : 0));
}

CReply& CReply::Close(const char* name, bool newline) {
  return Add(XML_AddResultTag(m_pResult, name, 1, newline ? 1 : 0));
}

CReply& CReply::Element(const char* name, const char* text) {
  // A null text and an empty text both give the empty element.
  if (!text || !*text) return Add(XML_AddResultElement(m_pResult, name, nullptr, 1));
  return Add(XML_AddResultElement(m_pResult, name, Escape(text, strlen(text)).c_str(), 1));
}

CReply& CReply::Number(const char* name, unsigned long value) {
  char text[24];
  // 24 bytes hold the 20 digits of any 64-bit unsigned value plus the terminator.
  snprintf(text, sizeof text, "%lu", value);
  return Add(XML_AddResultElement(m_pResult, name, text, 1));
}

CReply& CReply::Raw(const char* text, size_t length) {
  return Add(AFS_AddResultData(m_pResult, text, length));
}

CReply& CReply::Raw(const char* text) { return Raw(text, strlen(text)); }

CReply& CReply::Copy(const char* name, const XXMLELEMENT& element) {
  if (!element.pszContentStart || element.nContentLength == 0)
    return Add(XML_AddResultElement(m_pResult, name, nullptr, 1));
  // Opened without a line feed, so the copied content begins right after the start tag, as in
  // Element.
  Open(name, false);
  Raw(element.pszContentStart, element.nContentLength);
  return Close(name);
}

uint32_t CReply::Status() const { return m_bFailed ? ERR_NO_MEMORY : ERR_SUCCESS; }

std::string Content(const XXMLELEMENT& element) {
  if (!element.pszContentStart || element.nContentLength == 0) return "";
  return std::string(element.pszContentStart, element.nContentLength);
}

// For " ab\n", first is 1 and the last non-space is 2, so the substring has length 2 and gives
// "ab"; a text made only of spaces gives "".
std::string Trim(const std::string& text) {
  const char* space = " \t\r\n";
  size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace ZubVfs

using ZubVfs::CReply;

extern "C" uint32_t ZUBVFS_SendVfsResponseProlog(AfsResult* result, const char* group, const char* verb) {
  CReply reply(result);
  // Opens three nested tags that the epilog must close in reverse order; only the verb is escaped,
  // so the group must already be a valid element name.
  reply.Open("zubReply").Open(group).Open(ZubVfs::Escape(verb, strlen(verb)).c_str());
  return reply.Status();
}

extern "C" uint32_t ZUBVFS_SendVfsResponseEpilog(AfsResult* result, const char* group, const char* verb,
                                                 int code) {
  char description[101];
  ZUBLIB_GetErrorString(code, description, sizeof description);
  char start[40];
  // Written by hand because the start tag carries the code as an attribute; 40 bytes fit any int.
  snprintf(start, sizeof start, "<result value=\"%d\">\n", code);
  CReply reply(result);
  reply.Raw(start).Element("description", description).Close("result");
  reply.Close(ZubVfs::Escape(verb, strlen(verb)).c_str()).Close(group).Close("zubReply");
  return reply.Status();
}

extern "C" uint32_t ZUBVFS_SendVfsResponse(AfsResult* result, const char* group, const char* verb, int code) {
  uint32_t e = ZUBVFS_SendVfsResponseProlog(result, group, verb);
  uint32_t f = ZUBVFS_SendVfsResponseEpilog(result, group, verb, code);
  // Both halves are always written, even when the prolog fails; the prolog's error takes
  // precedence over the epilog's.
  return e != ERR_SUCCESS ? e : f;
}
