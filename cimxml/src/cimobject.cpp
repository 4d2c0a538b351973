/*
 * Implements lookups, edits and text forms for properties, object paths, instances, classes,
 * methods and parameters. Names are looked up case-insensitively through FindByName, which returns
 * the first match. The toString methods write MOF-like text through the Mof helpers, and object
 * paths write a path form with quoted string keys. Instances keep a key list beside their
 * properties, and the property setters also update a key of the same name.
 */
#include "cimxml/cimobject.h"

#include <algorithm>

namespace CimXml {

namespace {

// Backslash-escapes only '"' and '\', so a"b becomes "a\"b".
String Quote(const String& s) {
  String out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// One element in MOF notation.
String MofElement(const CIMValue& v, size_t i) {
  // String-like types are double-quoted, CHAR16 single-quoted and booleans upper case; every other
  // type uses the element text as it is.
  switch (v.getType()) {
    case STRING:
    case DATETIME:
    case REFERENCE:
    case EMBEDDEDINSTANCE:
    case EMBEDDEDCLASS:
      return Quote(v.elementText(i));
    case CHAR16:
      return "'" + v.elementText(i) + "'";
    case BOOLEAN:
      // Any text other than "true" prints as FALSE.
      return v.elementText(i) == "true" ? "TRUE" : "FALSE";
    default:
      return v.elementText(i);
  }
}

// Null gives NULL, a scalar gives its one element, and an array gives {a, b} with each element
// formatted alone.
String MofValue(const CIMValue& v) {
  if (v.isNull()) return "NULL";
  if (!v.isArray()) return MofElement(v, 0);
  String out = "{";
  for (size_t i = 0; i < v.getArraySize(); ++i) {
    if (i) out += ", ";
    out += MofElement(v, i);
  }
  return out + "}";
}

String MofQualifiers(const CIMQualifierArray& qs) {
  if (qs.empty()) return String();
  String out = "[";
  for (size_t i = 0; i < qs.size(); ++i) {
    if (i) out += ", ";
    out += qs[i].getName();
    const CIMValue& v = qs[i].getValue();
    // A true scalar boolean, or a null value, is written by name alone, as in [Key]. An array goes
    // without parentheses because MofValue already braces it, as in ValueMap{"1", "2"}. Other
    // values go in parentheses, as in Description("x").
    bool plainTrue = !v.isNull() && v.getType() == BOOLEAN && !v.isArray() && v.toBool();
    if (!plainTrue && !v.isNull()) out += (v.isArray() ? "" : "(") + MofValue(v) + (v.isArray() ? "" : ")");
  }
  // The trailing space lets the result be put straight in front of a type or keyword.
  return out + "] ";
}

String MofType(const CIMDataType& t) {
  // A reference without a class name prints as "Object REF".
  if (t.type == REFERENCE) return (t.refClassName.empty() ? String("Object") : t.refClassName) + " REF";
  return CIMTypeName(t.type);
}

template <class T>
const T* FindByName(const Array<T>& items, const String& name) {
  for (const auto& it : items)
    if (EqualsIgnoreCase(it.getName(), name)) return &it;
  return nullptr;
}

}  // namespace

const CIMQualifier* FindQualifier(const CIMQualifierArray& qs, const String& name) {
  return FindByName(qs, name);
}

// A qualifier that is present but null, an array or not boolean counts as true; only a scalar
// boolean can give false.
bool HasTrueQualifier(const CIMQualifierArray& qs, const String& name) {
  const CIMQualifier* q = FindQualifier(qs, name);
  if (!q) return false;
  const CIMValue& v = q->getValue();
  if (v.isNull() || v.isArray() || v.getType() != BOOLEAN) return true;
  return v.toBool();
}

// --- property ---------------------------------------------------------------

CIMProperty::CIMProperty(String name, CIMValue value)
    : m_name(std::move(name)), m_type(value.getCIMDataType()), m_value(std::move(value)) {}

// A non-null value overrides the given type and array flag; a null value keeps the given type.
CIMProperty::CIMProperty(String name, CIMValue value, const CIMDataType& type)
    : m_name(std::move(name)), m_type(type), m_value(std::move(value)) {
  if (!m_value.isNull()) {
    m_type.type = m_value.getType();
    m_type.isArray = m_value.isArray();
  }
}

void CIMProperty::setValue(CIMValue v) {
  m_value = std::move(v);
  // The type follows any non-null value, and also a null value that is typed; an untyped null
  // keeps the previous type.
  if (!m_value.isNull() || m_value.getType() != CIMNULL) {
    m_type.type = m_value.getType();
    m_type.isArray = m_value.isArray();
  }
}

String CIMProperty::toString() const { return m_name + " = " + MofValue(m_value); }

// --- object path ------------------------------------------------------------

CIMObjectPath::CIMObjectPath(const String& className, const String& nameSpace)
    : m_nameSpace(nameSpace), m_className(className) {}

CIMObjectPath::CIMObjectPath(const String& nameSpace, const CIMInstance& instance)
    : m_nameSpace(nameSpace), m_className(instance.getClassName()), m_keys(instance.getKeys()) {}

// Replaces the value of the first key whose name matches in any case, or appends a new key.
CIMObjectPath& CIMObjectPath::setKeyValue(const String& name, CIMValue value) {
  for (auto& k : m_keys) {
    if (EqualsIgnoreCase(k.getName(), name)) {
      k.setValue(std::move(value));
      return *this;
    }
  }
  m_keys.push_back(CIMProperty(name, std::move(value)));
  return *this;
}

const CIMProperty* CIMObjectPath::getKey(const String& name) const { return FindByName(m_keys, name); }

CIMValue CIMObjectPath::getKeyValue(const String& name) const {
  const CIMProperty* k = getKey(name);
  return k ? k->getValue() : CIMValue();
}

// Host h, namespace root/cimv2, class X and key Name="a" give //h/root/cimv2:X.Name="a". A null
// boolean key prints nothing after '='.
String CIMObjectPath::toString() const {
  String out;
  if (!m_host.empty()) out += "//" + m_host + "/";
  if (!m_nameSpace.empty()) out += m_nameSpace + ":";
  out += m_className;
  for (size_t i = 0; i < m_keys.size(); ++i) {
    out += i ? "," : ".";
    const CIMValue& v = m_keys[i].getValue();
    out += m_keys[i].getName() + "=";
    switch (v.getType()) {
      case STRING:
      case DATETIME:
      case CHAR16:
      case REFERENCE:
        out += Quote(v.toString());
        break;
      case BOOLEAN:
        out += v.isNull() ? "" : (v.toBool() ? "TRUE" : "FALSE");
        break;
      default:
        out += v.isNull() ? String() : v.toString();
    }
  }
  return out;
}

// The host is not compared. When the counts are equal, every key must find an equal value under
// its name in o, in any order.
bool CIMObjectPath::equals(const CIMObjectPath& o) const {
  if (!EqualsIgnoreCase(m_nameSpace, o.m_nameSpace) || !EqualsIgnoreCase(m_className, o.m_className) ||
      m_keys.size() != o.m_keys.size())
    return false;
  for (const auto& k : m_keys) {
    const CIMProperty* ok = o.getKey(k.getName());
    if (!ok || !k.getValue().equal(ok->getValue())) return false;
  }
  return true;
}

// --- instance ---------------------------------------------------------------

const CIMProperty* CIMInstance::getProperty(const String& name) const {
  return FindByName(m_properties, name);
}

CIMValue CIMInstance::getPropertyValue(const String& name) const {
  const CIMProperty* p = getProperty(name);
  return p ? p->getValue() : CIMValue();
}

// A key of the same name is updated as well, so a path built from this instance follows property
// changes; a new name is appended.
CIMInstance& CIMInstance::setProperty(const String& name, CIMValue value) {
  for (auto& k : m_keys)
    if (EqualsIgnoreCase(k.getName(), name)) k.setValue(value);
  for (auto& p : m_properties) {
    if (EqualsIgnoreCase(p.getName(), name)) {
      p.setValue(std::move(value));
      return *this;
    }
  }
  m_properties.emplace_back(name, std::move(value));
  return *this;
}

CIMInstance& CIMInstance::setProperty(const CIMProperty& prop) {
  for (auto& k : m_keys)
    if (EqualsIgnoreCase(k.getName(), prop.getName())) k.setValue(prop.getValue());
  for (auto& p : m_properties) {
    if (EqualsIgnoreCase(p.getName(), prop.getName())) {
      p = prop;
      return *this;
    }
  }
  m_properties.push_back(prop);
  return *this;
}

// Removes only the first match and leaves the key list untouched.
bool CIMInstance::removeProperty(const String& name) {
  auto it = std::find_if(m_properties.begin(), m_properties.end(),
                         [&](const CIMProperty& p) { return EqualsIgnoreCase(p.getName(), name); });
  if (it == m_properties.end()) return false;
  m_properties.erase(it);
  return true;
}

void CIMInstance::setKeys(const CIMPropertyArray& keys) { m_keys = keys; }

// Keeps the instance's own order, not the order of names; an empty names list removes every
// property. Keys are not filtered.
void CIMInstance::filterProperties(const StringArray& names) {
  CIMPropertyArray kept;
  for (auto& p : m_properties) {
    for (const auto& n : names) {
      if (EqualsIgnoreCase(p.getName(), n)) {
        kept.push_back(p);
        break;
      }
    }
  }
  m_properties.swap(kept);
}

String CIMInstance::toString() const {
  String out = "instance of " + m_className + "\n{\n";
  for (const auto& p : m_properties) out += "\t" + p.toString() + ";\n";
  return out + "};\n";
}

// Only the class name and the properties count; keys are not compared.
bool CIMInstance::equals(const CIMInstance& o) const {
  if (!EqualsIgnoreCase(m_className, o.m_className) || m_properties.size() != o.m_properties.size())
    return false;
  for (const auto& p : m_properties) {
    const CIMProperty* op = o.getProperty(p.getName());
    if (!op || !p.getValue().equal(op->getValue())) return false;
  }
  return true;
}

// --- class, method, parameter ----------------------------------------------

bool CIMParameter::isIn() const {
  // A parameter without an Out qualifier counts as In; one with Out counts as In only when it also
  // has a true In.
  return HasTrueQualifier(m_qualifiers, "In") || !FindQualifier(m_qualifiers, "Out");
}
bool CIMParameter::isOut() const { return HasTrueQualifier(m_qualifiers, "Out"); }

const CIMParameter* CIMMethod::getParameter(const String& name) const {
  return FindByName(m_parameters, name);
}

const CIMProperty* CIMClass::getProperty(const String& name) const { return FindByName(m_properties, name); }
const CIMMethod* CIMClass::getMethod(const String& name) const { return FindByName(m_methods, name); }

// Names come in property order; only properties whose isKey() holds are listed.
StringArray CIMClass::getKeyNames() const {
  StringArray out;
  for (const auto& p : m_properties)
    if (p.isKey()) out.push_back(p.getName());
  return out;
}

String CIMClass::toString() const {
  // The output reads like "[Abstract] class A : B" followed by braces holding the properties and
  // then the methods.
  String out = MofQualifiers(m_qualifiers) + "class " + m_name;
  if (!m_superClass.empty()) out += " : " + m_superClass;
  out += "\n{\n";
  for (const auto& p : m_properties) {
    out += "\t" + MofQualifiers(p.getQualifiers()) + MofType(p.getDataType()) + " " + p.getName();
    if (p.getDataType().isArray) out += "[]";
    // A non-null property value is written as its default, for example " = 5".
    if (!p.getValue().isNull()) out += " = " + MofValue(p.getValue());
    out += ";\n";
  }
  for (const auto& m : m_methods) {
    out += "\t" + MofQualifiers(m.getQualifiers()) + CIMTypeName(m.getReturnType()) + " " +
           m.getName() + "(";
    for (size_t i = 0; i < m.getParameters().size(); ++i) {
      const CIMParameter& p = m.getParameters()[i];
      if (i) out += ", ";
      out += MofQualifiers(p.getQualifiers()) + MofType(p.getDataType()) + " " + p.getName();
      if (p.getDataType().isArray) out += "[]";
    }
    out += ");\n";
  }
  return out + "};\n";
}

String CIMParamValue::toString() const { return m_name + "=" + m_value.toString(); }

}  // namespace CimXml
