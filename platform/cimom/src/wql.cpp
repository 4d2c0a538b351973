/*
 * Parses a one-line query of the form SELECT * FROM class with at most one WHERE condition, and
 * tests instances against it. A Scanner walks the text token by token; the constructor fixes the
 * class name, the property, whether the operator is LIKE, and the literal with its kind, throwing
 * on anything else. Matches then looks up the property and hands each value or array element to
 * ElementMatches, which either runs the Like pattern matcher on the element's text or converts the
 * literal to the property's type and compares values.
 */
#include "wql.h"

#include <cctype>
#include <stdexcept>

using namespace CimXml;

namespace {

// Holds a reference to the text, so the string must outlive the scanner, as the constructor's
// argument does. Each reading method skips leading white space first.
class Scanner {
 public:
  explicit Scanner(const std::string& s) : m_s(s) {}
  void space() {
    while (m_pos < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_pos]))) ++m_pos;
  }
  bool atEnd() {
    space();
    return m_pos >= m_s.size();
  }
  // Returns an empty string when the next character is no letter, digit or underscore; callers
  // check the result with Identifier or by comparison.
  std::string word() {
    space();
    size_t b = m_pos;
    while (m_pos < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_')) ++m_pos;
    return m_s.substr(b, m_pos - b);
  }
  // Restores the position on a mismatch, so a failed keyword("LIKE") leaves the '=' for punct to
  // find.
  bool keyword(const char* kw) {
    size_t save = m_pos;
    if (EqualsIgnoreCase(word(), kw)) return true;
    m_pos = save;
    return false;
  }
  bool punct(char c) {
    space();
    if (m_pos < m_s.size() && m_s[m_pos] == c) {
      ++m_pos;
      return true;
    }
    return false;
  }
  char peek() {
    space();
    return m_pos < m_s.size() ? m_s[m_pos] : '\0';
  }
  // Precondition: the cursor sits on the opening quote, as peek checked. A doubled quote of the
  // same kind yields one, so 'it''s' gives it's; the other kind of quote is ordinary text inside.
  std::string quoted() {
    char q = m_s[m_pos++];
    std::string out;
    for (;;) {
      if (m_pos >= m_s.size()) throw std::invalid_argument("unterminated string");
      char c = m_s[m_pos++];
      if (c == q) {
        if (m_pos < m_s.size() && m_s[m_pos] == q) {
          out += q;
          ++m_pos;
          continue;
        }
        return out;
      }
      out += c;
    }
  }
  // Takes a sign and then any run of letters, digits and dots, so "0200" or "1.5" come out whole;
  // whether the text is a number of the right type is decided later by CIMValue::fromText.
  std::string number() {
    space();
    size_t b = m_pos;
    if (m_pos < m_s.size() && (m_s[m_pos] == '-' || m_s[m_pos] == '+')) ++m_pos;
    while (m_pos < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '.')) ++m_pos;
    return m_s.substr(b, m_pos - b);
  }

 private:
  const std::string& m_s;
  size_t m_pos = 0;
};

// A name of letters, digits and underscores not starting with a digit; "1C" and "" are rejected.
bool Identifier(const std::string& s) {
  if (s.empty() || isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

}  // namespace

CWqlQuery::CWqlQuery(const std::string& text) {
  Scanner sc(text);
  if (!sc.keyword("SELECT")) throw std::invalid_argument("query does not begin with SELECT");
  if (!sc.punct('*')) throw std::invalid_argument("only SELECT * is supported");
  if (!sc.keyword("FROM")) throw std::invalid_argument("FROM expected");
  m_class = sc.word();
  if (!Identifier(m_class)) throw std::invalid_argument("class name expected after FROM");
  // Without a WHERE clause m_property stays empty, which HasCondition reads as no condition.
  if (sc.atEnd()) return;
  if (!sc.keyword("WHERE")) throw std::invalid_argument("WHERE or the end expected after the class name");
  m_property = sc.word();
  if (!Identifier(m_property)) throw std::invalid_argument("property name expected after WHERE");
  if (sc.keyword("LIKE")) m_like = true;
  else if (!sc.punct('=')) throw std::invalid_argument("= or LIKE expected");
  // The literal's kind is chosen by its first character: a quote gives a string, a digit or sign a
  // number, anything else must be the word TRUE or FALSE.
  char c = sc.peek();
  if (c == '\'' || c == '"') {
    m_litKind = LIT_STRING;
    m_literal = sc.quoted();
  } else if (m_like) {
    throw std::invalid_argument("LIKE needs a quoted pattern");
  } else if (isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') {
    m_litKind = LIT_NUMBER;
    m_literal = sc.number();
    // A lone sign such as "-" is no number; "-5" passes here and its value is judged only when
    // compared.
    if (m_literal.size() < 1 || (m_literal.size() == 1 && !isdigit(static_cast<unsigned char>(m_literal[0]))))
      throw std::invalid_argument("bad number");
  } else {
    std::string w = sc.word();
    if (!EqualsIgnoreCase(w, "true") && !EqualsIgnoreCase(w, "false"))
      throw std::invalid_argument("value expected after the operator");
    m_litKind = LIT_BOOL;
    m_literal = w;
  }
  if (!sc.atEnd()) throw std::invalid_argument("unexpected text after the condition");
}

// Example: "aXbXc" against "a%b%c" matches 'a', records the '%' after it, matches 'X'? no, so
// retries with the '%' eating "X", then matches 'b', and the second '%' likewise eats the second
// "X" before 'c'.
bool CWqlQuery::Like(const std::string& text, const std::string& pattern) {
  // Iterative matching with one backtrack point for the last '%'.
  size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  auto lower = [](char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); };
  while (t < text.size()) {
    // Remembers the pattern position after the '%' and the text position it started at; a later
    // mismatch returns here with the '%' taking one more text character.
    if (p < pattern.size() && pattern[p] == '%') {
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      char pc = pattern[p];
      size_t step = 1;
      bool any = pc == '_';
      // A backslash at the very end of the pattern has no next character and is matched as a
      // literal backslash.
      if (pc == '\\' && p + 1 < pattern.size()) {
        pc = pattern[p + 1];
        step = 2;
        any = false;
      }
      if (any || lower(pc) == lower(text[t])) {
        p += step;
        ++t;
        continue;
      }
    }
    // No '%' seen yet, so a mismatch is final.
    if (starP == std::string::npos) return false;
    p = starP;
    t = ++starT;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

bool CWqlQuery::ElementMatches(const CIMValue& v, size_t i) const {
  // LIKE applies to any property type through the element's text form.
  if (m_like) return Like(v.elementText(i), m_literal);
  try {
    switch (m_litKind) {
      case LIT_STRING:
        if (v.getType() == STRING) return v.elementText(i) == m_literal;
        if (v.getType() == REFERENCE || v.getType() == EMBEDDEDCLASS || v.getType() == EMBEDDEDINSTANCE)
          return false;
        // A quoted literal against a numeric or other scalar type falls through to conversion, so
        // Size = '200' matches a uint64 of 200.
        break;
      case LIT_BOOL:
        if (v.getType() != BOOLEAN) return false;
        break;
      case LIT_NUMBER:
        // Number literals are compared only with numeric properties; strings, booleans, datetimes,
        // char16 and the types ordered from REFERENCE on never match.
        if (v.getType() == STRING || v.getType() == BOOLEAN || v.getType() == DATETIME || v.getType() == CHAR16 ||
            v.getType() >= REFERENCE)
          return false;
        break;
    }
    // Both sides end up in the property's type before comparing, so the literal "0200" equals a
    // uint64 200.
    CIMValue lit = CIMValue::fromText(v.getType(), m_literal);
    // An array element is rebuilt from its text so it becomes a scalar of the same type as the
    // literal.
    CIMValue elem = v.isArray() ? CIMValue::fromText(v.getType(), v.elementText(i)) : v;
    return lit.equal(elem);
  } catch (const CimXml::Exception&) {
    return false;  // a literal the property's type cannot hold
  }
}

bool CWqlQuery::Matches(const CIMInstance& inst) const {
  if (!HasCondition()) return true;
  const CIMProperty* p = inst.getProperty(m_property);
  // A missing or null property never matches, even against ''.
  if (!p || p->getValue().isNull()) return false;
  const CIMValue& v = p->getValue();
  if (!v.isArray()) return ElementMatches(v, 0);
  // One matching element is enough; an empty array matches nothing.
  for (size_t i = 0; i < v.getArraySize(); ++i)
    if (ElementMatches(v, i)) return true;
  return false;
}
