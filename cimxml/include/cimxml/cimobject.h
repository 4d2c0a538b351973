// The CIM data model: qualifiers, properties, object paths, instances,
// classes with methods and parameters, method parameter values.
#pragma once

#include <utility>

#include "cimxml/cimarray.h"
#include "cimxml/cimtypes.h"
#include "cimxml/cimvalue.h"

namespace CimXml {

class CIMQualifier {
 public:
  CIMQualifier() = default;
  CIMQualifier(String name, CIMValue value) : m_name(std::move(name)), m_value(std::move(value)) {}
  const String& getName() const { return m_name; }
  const CIMValue& getValue() const { return m_value; }
  void setValue(CIMValue v) { m_value = std::move(v); }

 private:
  String m_name;
  CIMValue m_value;
};
typedef Array<CIMQualifier> CIMQualifierArray;

// Finds a qualifier by name (ignoring case); nullptr when absent.
const CIMQualifier* FindQualifier(const CIMQualifierArray& qs, const String& name);
// True when the boolean qualifier `name` is present and not false.
bool HasTrueQualifier(const CIMQualifierArray& qs, const String& name);

class CIMProperty {
 public:
  CIMProperty() = default;
  // A property whose type is the value's (null values: CIMNULL unless given).
  CIMProperty(String name, CIMValue value);
  CIMProperty(String name, CIMValue value, const CIMDataType& type);

  const String& getName() const { return m_name; }
  void setName(const String& n) { m_name = n; }
  const CIMValue& getValue() const { return m_value; }
  // Sets the value; the declared type follows a non-null value.
  void setValue(CIMValue v);
  const CIMDataType& getDataType() const { return m_type; }
  void setDataType(const CIMDataType& t) { m_type = t; }
  CIMQualifierArray& qualifiers() { return m_qualifiers; }
  const CIMQualifierArray& getQualifiers() const { return m_qualifiers; }
  bool isKey() const { return HasTrueQualifier(m_qualifiers, "Key"); }
  // "name = value" (value in MOF form).
  String toString() const;

 private:
  String m_name;
  CIMDataType m_type;
  CIMValue m_value;
  CIMQualifierArray m_qualifiers;
};
typedef Array<CIMProperty> CIMPropertyArray;

class CIMInstance;

class CIMObjectPath {
 public:
  CIMObjectPath() = default;
  explicit CIMObjectPath(const String& className, const String& nameSpace = String());
  // The path of an instance: its class name and its keys.
  CIMObjectPath(const String& nameSpace, const CIMInstance& instance);

  const String& getNameSpace() const { return m_nameSpace; }
  void setNameSpace(const String& ns) { m_nameSpace = ns; }
  const String& getHost() const { return m_host; }
  void setHost(const String& h) { m_host = h; }
  const String& getClassName() const { return m_className; }
  void setClassName(const String& n) { m_className = n; }

  const CIMPropertyArray& getKeys() const { return m_keys; }
  void setKeys(const CIMPropertyArray& keys) { m_keys = keys; }
  // Adds or replaces the key `name`.
  CIMObjectPath& setKeyValue(const String& name, CIMValue value);
  // The key's value; null when the path has no such key.
  CIMValue getKeyValue(const String& name) const;
  const CIMProperty* getKey(const String& name) const;
  bool isClassPath() const { return m_keys.empty(); }

  // "//host/namespace:Class.key=\"text\",num=5" with the parts present;
  // keys sorted as given, strings quoted with \" and \\ escaped.
  String toString() const;
  // Class name and keys compared ignoring name case, namespace ignoring case,
  // key values by equal().
  bool equals(const CIMObjectPath& o) const;
  bool operator==(const CIMObjectPath& o) const { return equals(o); }
  bool operator!=(const CIMObjectPath& o) const { return !equals(o); }

 private:
  String m_host;
  String m_nameSpace;
  String m_className;
  CIMPropertyArray m_keys;
};
typedef Array<CIMObjectPath> CIMObjectPathArray;

class CIMInstance {
 public:
  CIMInstance() = default;
  explicit CIMInstance(const String& className) : m_className(className) {}

  const String& getClassName() const { return m_className; }
  void setClassName(const String& n) { m_className = n; }

  const CIMPropertyArray& getProperties() const { return m_properties; }
  CIMPropertyArray& properties() { return m_properties; }
  void setProperties(const CIMPropertyArray& p) { m_properties = p; }
  // The property (name compared ignoring case), nullptr when absent.
  const CIMProperty* getProperty(const String& name) const;
  // Its value; a null value when the property is absent.
  CIMValue getPropertyValue(const String& name) const;
  // Adds or replaces a property; a key of that name takes the value too.
  CIMInstance& setProperty(const String& name, CIMValue value);
  CIMInstance& setProperty(const CIMProperty& p);
  bool removeProperty(const String& name);

  // Key properties: those named by the instance's path.
  const CIMPropertyArray& getKeys() const { return m_keys; }
  void setKeys(const CIMPropertyArray& keys);

  CIMQualifierArray& qualifiers() { return m_qualifiers; }
  const CIMQualifierArray& getQualifiers() const { return m_qualifiers; }

  // Only the listed properties stay (names compared ignoring case).
  void filterProperties(const StringArray& names);

  // MOF text: "instance of Class\n{\n\tname = value;\n};\n".
  String toString() const;
  bool equals(const CIMInstance& o) const;
  bool operator==(const CIMInstance& o) const { return equals(o); }

 private:
  String m_className;
  CIMPropertyArray m_properties;
  CIMPropertyArray m_keys;
  CIMQualifierArray m_qualifiers;
};
typedef Array<CIMInstance> CIMInstanceArray;
typedef Enumeration<CIMInstance> CIMInstanceEnumeration;
typedef Enumeration<CIMObjectPath> CIMObjectPathEnumeration;

class CIMParameter {
 public:
  CIMParameter() = default;
  CIMParameter(const String& name, const CIMDataType& type) : m_name(name), m_type(type) {}
  const String& getName() const { return m_name; }
  const CIMDataType& getDataType() const { return m_type; }
  CIMQualifierArray& qualifiers() { return m_qualifiers; }
  const CIMQualifierArray& getQualifiers() const { return m_qualifiers; }
  bool isIn() const;   // [In] or no direction given
  bool isOut() const;  // [Out]

 private:
  String m_name;
  CIMDataType m_type;
  CIMQualifierArray m_qualifiers;
};
typedef Array<CIMParameter> CIMParameterArray;

class CIMMethod {
 public:
  CIMMethod() = default;
  CIMMethod(const String& name, CIMType returnType) : m_name(name), m_returnType(returnType) {}
  const String& getName() const { return m_name; }
  CIMType getReturnType() const { return m_returnType; }
  CIMParameterArray& parameters() { return m_parameters; }
  const CIMParameterArray& getParameters() const { return m_parameters; }
  const CIMParameter* getParameter(const String& name) const;
  CIMQualifierArray& qualifiers() { return m_qualifiers; }
  const CIMQualifierArray& getQualifiers() const { return m_qualifiers; }

 private:
  String m_name;
  CIMType m_returnType = CIMNULL;
  CIMParameterArray m_parameters;
  CIMQualifierArray m_qualifiers;
};
typedef Array<CIMMethod> CIMMethodArray;

class CIMClass {
 public:
  CIMClass() = default;
  explicit CIMClass(const String& name) : m_name(name) {}
  const String& getName() const { return m_name; }
  void setName(const String& n) { m_name = n; }
  const String& getSuperClass() const { return m_superClass; }
  void setSuperClass(const String& s) { m_superClass = s; }
  CIMPropertyArray& properties() { return m_properties; }
  const CIMPropertyArray& getProperties() const { return m_properties; }
  const CIMProperty* getProperty(const String& name) const;
  CIMMethodArray& methods() { return m_methods; }
  const CIMMethodArray& getMethods() const { return m_methods; }
  const CIMMethod* getMethod(const String& name) const;
  CIMQualifierArray& qualifiers() { return m_qualifiers; }
  const CIMQualifierArray& getQualifiers() const { return m_qualifiers; }
  bool isAssociation() const { return HasTrueQualifier(m_qualifiers, "Association"); }
  // Names of the key properties in declaration order.
  StringArray getKeyNames() const;
  // MOF text of the declaration.
  String toString() const;

 private:
  String m_name;
  String m_superClass;
  CIMPropertyArray m_properties;
  CIMMethodArray m_methods;
  CIMQualifierArray m_qualifiers;
};
typedef Array<CIMClass> CIMClassArray;

// One named parameter of a method call.
class CIMParamValue {
 public:
  CIMParamValue() = default;
  CIMParamValue(String name, CIMValue value) : m_name(std::move(name)), m_value(std::move(value)) {}
  const String& getName() const { return m_name; }
  const CIMValue& getValue() const { return m_value; }
  void setValue(CIMValue v) { m_value = std::move(v); }
  // "name=value".
  String toString() const;

 private:
  String m_name;
  CIMValue m_value;
};
typedef Array<CIMParamValue> CIMParamValueArray;

}  // namespace CimXml
