#include "mof.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace CimXml;

namespace {

// END, with empty text, marks the end of input. line is the line where the token begins.
struct Token {
  enum Kind { END, IDENT, STRING, NUMBER, PUNCT } kind = END;
  std::string text;
  int line = 0;
};

class Lexer {
 public:
  // Holds only a reference to text, which must outlive the lexer. The first token is read at once,
  // so peek is valid straight away.
  Lexer(const std::string& text, const std::string& file) : m_s(text), m_file(file) { advance(); }
  const Token& peek() const { return m_tok; }
  Token next() {
    Token t = m_tok;
    advance();
    return t;
  }
  // Reports the line of the lookahead token, not of the token just taken.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error(m_file + ":" + std::to_string(m_tok.line) + ": " + why);
  }
  // PUNCT tokens are always one character, so the first character is the whole token.
  bool isPunct(char c) const { return m_tok.kind == Token::PUNCT && m_tok.text[0] == c; }
  void expect(char c) {
    if (!isPunct(c)) fail(std::string("expected '") + c + "'");
    advance();
  }
  std::string ident() {
    if (m_tok.kind != Token::IDENT) fail("expected a name");
    return next().text;
  }

 private:
  void skipSpace() {
    for (;;) {
      while (m_pos < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_pos]))) {
        if (m_s[m_pos] == '\n') ++m_line;
        ++m_pos;
      }
      if (m_s.compare(m_pos, 2, "//") == 0 || (m_pos < m_s.size() && m_s[m_pos] == '#')) {
        while (m_pos < m_s.size() && m_s[m_pos] != '\n') ++m_pos;
      } else if (m_s.compare(m_pos, 2, "/*") == 0) {
        size_t e = m_s.find("*/", m_pos + 2);
        if (e == std::string::npos) {
          m_pos = m_s.size();
          return;
        }
        for (size_t i = m_pos; i < e; ++i)
          if (m_s[i] == '\n') ++m_line;
        m_pos = e + 2;
      } else {
        return;
      }
    }
  }
  void advance() {
    skipSpace();
    m_tok = Token();
    m_tok.line = m_line;
    if (m_pos >= m_s.size()) return;
    char c = m_s[m_pos];
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = m_pos;
      while (m_pos < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '_')) ++m_pos;
      m_tok.kind = Token::IDENT;
      m_tok.text = m_s.substr(b, m_pos - b);
    } else if (isdigit(static_cast<unsigned char>(c)) || ((c == '-' || c == '+') && m_pos + 1 < m_s.size() &&
                                                          isdigit(static_cast<unsigned char>(m_s[m_pos + 1])))) {
      size_t b = m_pos++;
      while (m_pos < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[m_pos])) || m_s[m_pos] == '.' ||
                                    m_s[m_pos] == '+' || m_s[m_pos] == '-'))
        ++m_pos;
      m_tok.kind = Token::NUMBER;
      m_tok.text = m_s.substr(b, m_pos - b);
    } else if (c == '"') {
      ++m_pos;
      std::string v;
      while (m_pos < m_s.size() && m_s[m_pos] != '"') {
        if (m_s[m_pos] == '\\' && m_pos + 1 < m_s.size()) {
          char e = m_s[++m_pos];
          // Only \n and \t are translated; any other escaped character stands for itself, so \"
          // gives a quote. Raw newlines are kept and counted.
          v += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          if (m_s[m_pos] == '\n') ++m_line;
          v += m_s[m_pos];
        }
        ++m_pos;
      }
      // Reports the line where the input ran out, not where the string began.
      if (m_pos >= m_s.size()) throw std::runtime_error(m_file + ":" + std::to_string(m_line) + ": unterminated string");
      ++m_pos;
      m_tok.kind = Token::STRING;
      m_tok.text = v;
    } else {
      // Any other byte, non-ASCII included, becomes a one-character punctuation token.
      ++m_pos;
      m_tok.kind = Token::PUNCT;
      m_tok.text = std::string(1, c);
    }
  }

  const std::string& m_s;
  std::string m_file;
  size_t m_pos = 0;
  int m_line = 1;
  Token m_tok;
};

class Parser {
 public:
  Parser(const std::string& text, const std::string& file) : m_lex(text, file) {}

  // Each declaration is: qualifiers, the word "class" in any letter case, a name, an optional ":
  // superclass", a body of features, then "};". Any other MOF statement fails with "expected a
  // class declaration".
  CIMClassArray parse() {
    CIMClassArray out;
    while (m_lex.peek().kind != Token::END) {
      CIMQualifierArray qs = qualifiers();
      Token kw = m_lex.next();
      if (kw.kind != Token::IDENT || !EqualsIgnoreCase(kw.text, "class"))
        m_lex.fail("expected a class declaration");
      CIMClass cls(m_lex.ident());
      if (m_lex.isPunct(':')) {
        m_lex.next();
        cls.setSuperClass(m_lex.ident());
      }
      cls.qualifiers() = qs;
      m_lex.expect('{');
      while (!m_lex.isPunct('}')) feature(cls);
      m_lex.expect('}');
      m_lex.expect(';');
      out.push_back(cls);
    }
    return out;
  }

 private:
  // Reads "[A, B(value), C{...}: flavor]". A name written without a value keeps CIMValue(true).
  // Only one flavor name after ':' is accepted. "[]" fails, because a name is required.
  CIMQualifierArray qualifiers() {
    CIMQualifierArray qs;
    if (!m_lex.isPunct('[')) return qs;
    m_lex.next();
    for (;;) {
      std::string name = m_lex.ident();
      CIMValue v(true);
      if (m_lex.isPunct('(')) {
        m_lex.next();
        v = literal(CIMNULL);
        m_lex.expect(')');
      } else if (m_lex.isPunct('{')) {
        v = arrayLiteral(CIMNULL);
      }
      if (m_lex.isPunct(':')) {  // flavors
        m_lex.next();
        m_lex.ident();
      }
      qs.push_back(CIMQualifier(name, v));
      if (m_lex.isPunct(',')) {
        m_lex.next();
        continue;
      }
      m_lex.expect(']');
      return qs;
    }
  }

  // A single literal; with an unknown type, strings stay strings, numbers
  // become sint64/real64 and TRUE/FALSE booleans.
  CIMValue literal(CIMType type) {
    // A conversion error from CimXml is rethrown with the file and line. With a known type, a
    // string is converted to it, so "5" can default a uint32 property.
    Token t = m_lex.next();
    try {
      if (t.kind == Token::STRING) {
        std::string s = t.text;
        while (m_lex.peek().kind == Token::STRING) s += m_lex.next().text;  // adjacent strings join
        return type == CIMNULL ? CIMValue(s) : CIMValue::fromText(type, s);
      }
      if (t.kind == Token::IDENT && (EqualsIgnoreCase(t.text, "true") || EqualsIgnoreCase(t.text, "false")))
        return CIMValue::fromText(type == CIMNULL ? BOOLEAN : type, t.text);
      // null gives a null value whatever the type.
      if (t.kind == Token::IDENT && EqualsIgnoreCase(t.text, "null")) return CIMValue();
      if (t.kind == Token::NUMBER) {
        if (type != CIMNULL) return CIMValue::fromText(type, t.text);
        // "1e5" and "2.5" become REAL64; "42" and "0x1E" (despite its 'E') become SINT64.
        bool real = t.text.find_first_of(".eE") != std::string::npos && t.text.find("0x") == std::string::npos;
        return CIMValue::fromText(real ? REAL64 : SINT64, t.text);
      }
    } catch (const CimXml::Exception& e) {
      m_lex.fail(e.getMessage());
    }
    // Reached for any other token, such as punctuation. fail never returns.
    m_lex.fail("expected a value");
  }

  // "{a, b}" with an optional trailing comma; "{}" with no type gives an empty STRING array. Null
  // elements are refused. With no type, the first element's type is used, and every element is
  // turned back into text and rebuilt as that type.
  CIMValue arrayLiteral(CIMType type) {
    m_lex.expect('{');
    StringArray texts;
    CIMType seen = type;
    std::vector<CIMValue> values;
    while (!m_lex.isPunct('}')) {
      values.push_back(literal(type));
      if (!m_lex.isPunct(',')) break;
      m_lex.next();
    }
    m_lex.expect('}');
    for (const auto& v : values) {
      if (v.isNull()) m_lex.fail("null inside an array value");
      if (seen == CIMNULL) seen = v.getType();
      texts.push_back(v.elementText(0));
    }
    if (seen == CIMNULL) seen = STRING;
    return CIMValue::fromTexts(seen, texts);
  }

  CIMDataType dataType(std::string first) {
    CIMDataType t;
    t.type = CIMTypeFromName(lower(first));
    // When the name is no known type (or names a reference), "REF" must follow: "CIM_Foo REF
    // Target" is a reference to CIM_Foo.
    if (t.type == CIMNULL || t.type == REFERENCE) {
      // "ClassName REF"
      if (m_lex.peek().kind == Token::IDENT && EqualsIgnoreCase(m_lex.peek().text, "ref")) {
        m_lex.next();
        t.type = REFERENCE;
        t.refClassName = first;
      } else {
        m_lex.fail("unknown type \"" + first + "\"");
      }
    }
    return t;
  }

  static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // Accepts "[]" or "[N]"; the bound is dropped.
  bool arraySuffix() {
    if (!m_lex.isPunct('[')) return false;
    m_lex.next();
    if (m_lex.peek().kind == Token::NUMBER) m_lex.next();
    m_lex.expect(']');
    return true;
  }

  void feature(CIMClass& cls) {
    CIMQualifierArray qs = qualifiers();
    CIMDataType t = dataType(m_lex.ident());
    std::string name = m_lex.ident();
    // '(' after the name makes a method; otherwise the feature is a property. A parameter list may
    // end with a comma before ')'. A method's return type takes no array suffix.
    if (m_lex.isPunct('(')) {
      m_lex.next();
      CIMMethod m(name, t.type);
      m.qualifiers() = qs;
      while (!m_lex.isPunct(')')) {
        CIMQualifierArray pq = qualifiers();
        CIMDataType pt = dataType(m_lex.ident());
        std::string pname = m_lex.ident();
        pt.isArray = arraySuffix();
        CIMParameter p(pname, pt);
        p.qualifiers() = pq;
        m.parameters().push_back(p);
        if (!m_lex.isPunct(',')) break;
        m_lex.next();
      }
      m_lex.expect(')');
      m_lex.expect(';');
      cls.methods().push_back(m);
      return;
    }
    t.isArray = arraySuffix();
    // A property with no default still carries its type and whether it is an array.
    CIMValue v = CIMValue::nullOf(t);
    if (m_lex.isPunct('=')) {
      m_lex.next();
      if (t.type == REFERENCE) m_lex.fail("default values of references are not supported");
      v = t.isArray ? arrayLiteral(t.type) : literal(t.type);
    }
    m_lex.expect(';');
    CIMProperty p(name, v, t);
    p.qualifiers() = qs;
    cls.properties().push_back(p);
  }

  Lexer m_lex;
};

}  // namespace

// fileName is used only in error messages.
CIMClassArray ParseMof(const std::string& text, const std::string& fileName) {
  return Parser(text, fileName).parse();
}

// The whole file is read into memory and then parsed; a file that cannot be opened throws.
CIMClassArray ReadMofFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ParseMof(ss.str(), path);
}
