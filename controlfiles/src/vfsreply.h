// Writing the payload of a control-file reply: tags each followed by a line
// feed, texts escaped so that every reply stays well-formed whatever the
// stored names hold, and elements of the cluster services' replies copied as
// they came.
#pragma once

#include <stdint.h>

#include <string>

#include "zub/afsresult.h"
#include "zub/zubxml.h"

namespace ZubVfs {

// Element content escaped (& < > " '); a control character XML cannot carry
// becomes '?'.
std::string Escape(const char* text, size_t length);
inline std::string Escape(const std::string& text) { return Escape(text.data(), text.size()); }

class CReply {
 public:
  explicit CReply(AfsResult* result) : m_pResult(result) {}
  // "<name>" / "</name>", then a line feed unless told otherwise.
  CReply& Open(const char* name, bool newline = true);
  CReply& Close(const char* name, bool newline = true);
  // "<name>text</name>\n" with the text escaped; "<name/>\n" when empty.
  CReply& Element(const char* name, const char* text);
  CReply& Element(const char* name, const std::string& text) { return Element(name, text.c_str()); }
  CReply& Number(const char* name, unsigned long value);
  // Bytes written unchanged.
  CReply& Raw(const char* text, size_t length);
  CReply& Raw(const char* text);
  CReply& Raw(const std::string& text) { return Raw(text.data(), text.size()); }
  // "<name>content</name>\n" with the element's raw content (markup kept).
  CReply& Copy(const char* name, const XXMLELEMENT& element);
  // 0, or 1007 once an append failed.
  uint32_t Status() const;
  AfsResult* Result() const { return m_pResult; }

 private:
  CReply& Add(int rc);
  AfsResult* m_pResult;
  bool m_bFailed = false;
};

// The text of an element found in a reply (raw, entities kept) and a trimmed
// copy of text.
std::string Content(const XXMLELEMENT& element);
std::string Trim(const std::string& text);

}  // namespace ZubVfs
