// The query language "wql2": SELECT * FROM <class> [WHERE <property> = <value>]
// or [WHERE <property> LIKE <pattern>]. Keywords ignore case. A value is a
// string in single or double quotes (a doubled quote stands for itself), a
// number, TRUE or FALSE. "=" compares by the property's type (strings byte
// for byte); LIKE matches the property's text with '%' (any run) and '_'
// (one character), letter case ignored, '\' taking the next character as it
// is. An array property matches when one of its elements does.
#pragma once

#include <string>

#include "cimxml/cimobject.h"

class CWqlQuery {
 public:
  // Throws std::invalid_argument with the reason when the text is no query.
  explicit CWqlQuery(const std::string& text);
  const std::string& ClassName() const { return m_class; }
  bool HasCondition() const { return !m_property.empty(); }
  bool Matches(const CimXml::CIMInstance& inst) const;

  static bool Like(const std::string& text, const std::string& pattern);

 private:
  bool ElementMatches(const CimXml::CIMValue& v, size_t i) const;
  std::string m_class;
  std::string m_property;
  bool m_like = false;
  enum { LIT_STRING, LIT_NUMBER, LIT_BOOL } m_litKind = LIT_STRING;
  std::string m_literal;
};
