// Encoding of CIM objects and messages into CIM-XML.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "cimxml/cimxmlcodec.h"

namespace CimXml {
namespace Xml {

namespace {

// The most an answer reserves on a guess.
const size_t kMaxReserve = 64u << 20;

// Writes ` name="value"` with the value escaped for attribute context (the `true` flag), so quotes
// and markup in names or descriptions cannot end the attribute early. A string literal passed as
// the value picks the unescaped `const char*` overload below instead.
void Attr(String& out, const char* name, const String& value) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendEscaped(out, value, true);
  out += '"';
}

// Fixed markup, appended in one piece.
template <size_t N>
inline void Put(String& out, const char (&text)[N]) {
  // N counts the literal's terminating NUL, so N - 1 appends only the markup. For example,
  // "<VALUE>" is a char[8] and appends 7 characters.
  out.append(text, N - 1);
}

// An attribute whose value is one of our own fixed words (type names and
// the like), which need no escaping.
void Attr(String& out, const char* name, const char* word) {
  // The word is copied as it is, so it must be free of quotes, `<` and `&`.
  out += ' ';
  out += name;
  out += "=\"";
  out += word;
  out += '"';
}

// Writes `<tag>text</tag>`. The text is escaped for element content rather than for an attribute.
void TextElement(String& out, const char* tag, const String& text) {
  out += '<';
  out += tag;
  out += '>';
  AppendEscaped(out, text);
  out += "</";
  out += tag;
  out += '>';
}

// CIMTypeName gives an empty name for types it has none for. Falling back to "string" keeps TYPE
// and PARAMTYPE attributes from ever being empty.
const char* WireTypeName(CIMType t) {
  const char* n = CIMTypeName(t);
  return *n ? n : "string";
}

// Only the two embedded types get an EmbeddedObject attribute. A class is written as "object" and
// an instance as "instance"; any other type adds nothing.
void EmbeddedAttr(String& out, CIMType t) {
  if (t == EMBEDDEDINSTANCE) Attr(out, "EmbeddedObject", "instance");
  else if (t == EMBEDDEDCLASS) Attr(out, "EmbeddedObject", "object");
}

// A full namespace path: the HOST text element followed by the namespace split into NAMESPACE
// elements.
void EncodeNamespacePath(String& out, const String& host, const String& ns) {
  out += "<NAMESPACEPATH>";
  TextElement(out, "HOST", host);
  EncodeLocalNamespacePath(out, ns);
  out += "</NAMESPACEPATH>";
}

void EncodeClassName(String& out, const String& name) {
  out += "<CLASSNAME";
  Attr(out, "NAME", name);
  out += "/>";
}

void EncodeQualifiers(String& out, const CIMQualifierArray& qs) {
  for (const auto& q : qs) EncodeQualifier(out, q);
}

// Sorts a key's type into the three VALUETYPE words of KEYVALUE. For example, UINT32 gives
// "numeric", while DATETIME and an untyped CIMNULL both give "string".
const char* KeyValueType(CIMType t) {
  switch (t) {
    case BOOLEAN:
      return "boolean";
    case STRING:
    case CHAR16:
    case DATETIME:
    case CIMNULL:
      return "string";
    default:
      return "numeric";
  }
}

// The element name depends on both reference-ness and array-ness, and the same tag is reused for
// the closing element. References carry REFERENCECLASS only when it is known; every other
// parameter carries TYPE.
void EncodeParameter(String& out, const CIMParameter& p) {
  const CIMDataType& t = p.getDataType();
  const char* tag = t.type == REFERENCE ? (t.isArray ? "PARAMETER.REFARRAY" : "PARAMETER.REFERENCE")
                                        : (t.isArray ? "PARAMETER.ARRAY" : "PARAMETER");
  out += '<';
  out += tag;
  Attr(out, "NAME", p.getName());
  if (t.type == REFERENCE) {
    if (!t.refClassName.empty()) Attr(out, "REFERENCECLASS", t.refClassName);
  } else {
    Attr(out, "TYPE", WireTypeName(t.type));
  }
  out += '>';
  EncodeQualifiers(out, p.getQualifiers());
  out += "</";
  out += tag;
  out += '>';
}

void EncodeMethod(String& out, const CIMMethod& m) {
  out += "<METHOD";
  Attr(out, "NAME", m.getName());
  // A method with a CIMNULL return type is written without TYPE.
  if (m.getReturnType() != CIMNULL) Attr(out, "TYPE", WireTypeName(m.getReturnType()));
  out += '>';
  EncodeQualifiers(out, m.getQualifiers());
  for (const auto& p : m.getParameters()) EncodeParameter(out, p);
  out += "</METHOD>";
}

// These methods are matched case-insensitively. EncodeResponse leaves out the IRETURNVALUE element
// for them when there are no objects to return.
bool ReturnsNothing(const String& method) {
  static const char* const kVoid[] = {"ModifyInstance", "DeleteInstance", "SetProperty",
                                      "CreateClass",    "ModifyClass",    "DeleteClass"};
  for (const char* m : kVoid)
    if (EqualsIgnoreCase(method, m)) return true;
  return false;
}

// Opens the XML declaration, CIM, MESSAGE with the escaped ID, and then `kind`. MessageEnd must
// later be given the same kind so the closing tags match.
void MessageStart(String& out, const String& id, const char* kind) {
  out += "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.0\" DTDVERSION=\"2.0\"><MESSAGE";
  Attr(out, "ID", id);
  out += " PROTOCOLVERSION=\"1.0\"><";
  out += kind;
  out += '>';
}

void MessageEnd(String& out, const char* kind) {
  out += "</";
  out += kind;
  out += "></MESSAGE></CIM>\n";
}

void EncodeError(String& out, int code, const String& description) {
  out += "<ERROR";
  Attr(out, "CODE", std::to_string(code));
  // An empty description is left out entirely rather than written as an empty attribute.
  if (!description.empty()) Attr(out, "DESCRIPTION", description);
  out += "/>";
}

}  // namespace

// Gives the unescaped text of element i. For a scalar, i is ignored and element 0 is used.
// Embedded instances and classes come back as their full CIM-XML markup, which the caller escapes
// again when it is placed in a VALUE.
String ValueText(const CIMValue& v, size_t i) {
  switch (v.getType()) {
    case BOOLEAN:
      // Any element text other than exactly "true" becomes FALSE, and the case is always written
      // in upper case.
      return v.elementText(i) == "true" ? "TRUE" : "FALSE";
    case EMBEDDEDINSTANCE: {
      String s;
      EncodeInstance(s, v.elements()[v.isArray() ? i : 0].inst());
      return s;
    }
    case EMBEDDEDCLASS: {
      String s;
      EncodeClass(s, v.elements()[v.isArray() ? i : 0].cls());
      return s;
    }
    default:
      return v.elementText(i);
  }
}

namespace {

// Appends the wire text of element i of a value, escaped for element
// content, without making a text of its own where it can.
void AppendValueText(String& out, const CIMValue& v, size_t i) {
  // A scalar value keeps its single element at index 0, whatever i is.
  const CIMValue::Element& e = v.elements()[v.isArray() ? i : 0];
  // 64 bytes holds any 64-bit integer (at most 20 digits and a sign) and the shortest round-trip
  // text of any float or double.
  char buf[64];
  // r is only read after the numeric cases. Every other case returns before the final append.
  std::to_chars_result r{buf, std::errc()};
  switch (v.getType()) {
    case UINT8:
    case UINT16:
    case UINT32:
    case UINT64:
      r = std::to_chars(buf, buf + sizeof buf, e.n.u);
      break;
    case SINT8:
    case SINT16:
    case SINT32:
    case SINT64:
      r = std::to_chars(buf, buf + sizeof buf, e.n.s);
      break;
    case REAL32:
      // Narrowing to float makes to_chars print the shortest text for the float. For example, a
      // REAL32 0.1 stored as the double 0.100000001490116… is written "0.1".
      r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(e.n.d));
      break;
    case REAL64:
      r = std::to_chars(buf, buf + sizeof buf, e.n.d);
      break;
    case BOOLEAN:
      out += e.n.b ? "TRUE" : "FALSE";
      return;
    case STRING:
    case DATETIME:
      // Strings and datetimes are escaped straight from their stored text, with no intermediate
      // copy.
      AppendEscaped(out, e.str);
      return;
    default:
      // The remaining types (CHAR16, embedded objects and the like) go through ValueText, which
      // builds a temporary String.
      AppendEscaped(out, ValueText(v, i));
      return;
  }
  // Appends the characters from the start of buf up to where to_chars stopped.
  out.append(buf, r.ptr);
}

void ValueElement(String& out, const CIMValue& v, size_t i) {
  Put(out, "<VALUE>");
  AppendValueText(out, v, i);
  Put(out, "</VALUE>");
}

}  // namespace

// A null value writes nothing, so the enclosing element comes out empty. References are written
// one VALUE.REFERENCE per element, wrapped in VALUE.REFARRAY only for arrays. An empty array still
// produces an empty VALUE.ARRAY.
void EncodeValue(String& out, const CIMValue& v) {
  if (v.isNull()) return;
  if (v.getType() == REFERENCE) {
    if (v.isArray()) out += "<VALUE.REFARRAY>";
    for (const auto& e : v.elements()) {
      out += "<VALUE.REFERENCE>";
      EncodeReference(out, e.path());
      out += "</VALUE.REFERENCE>";
    }
    if (v.isArray()) out += "</VALUE.REFARRAY>";
    return;
  }
  if (!v.isArray()) {
    ValueElement(out, v, 0);
    return;
  }
  out += "<VALUE.ARRAY>";
  for (size_t i = 0; i < v.getArraySize(); ++i) ValueElement(out, v, i);
  out += "</VALUE.ARRAY>";
}

// Writes one NAMESPACE per non-empty segment between slashes. The condition `pos <= size` lets the
// last segment be handled. For "root/cimv2": pos 0 finds '/' at 4 and writes root; pos 5 finds
// none, so next is 10 and it writes cimv2; pos becomes 11 and the loop stops. "root//cimv2/" gives
// the same result, and an empty namespace leaves only the wrapper element.
void EncodeLocalNamespacePath(String& out, const String& ns) {
  out += "<LOCALNAMESPACEPATH>";
  size_t pos = 0;
  while (pos <= ns.size()) {
    size_t next = ns.find('/', pos);
    if (next == String::npos) next = ns.size();
    if (next > pos) {
      out += "<NAMESPACE";
      Attr(out, "NAME", ns.substr(pos, next - pos));
      out += "/>";
    }
    pos = next + 1;
  }
  out += "</LOCALNAMESPACEPATH>";
}

void EncodeInstanceName(String& out, const CIMObjectPath& path) {
  out += "<INSTANCENAME";
  Attr(out, "CLASSNAME", path.getClassName());
  out += '>';
  for (const auto& k : path.getKeys()) {
    Put(out, "<KEYBINDING NAME=\"");
    AppendEscaped(out, k.getName(), true);
    Put(out, "\">");
    const CIMValue& v = k.getValue();
    // Only a non-null scalar reference key becomes VALUE.REFERENCE; every other key is written as
    // KEYVALUE. TYPE is added only for a typed, non-null value. A null key gives an empty KEYVALUE
    // carrying only VALUETYPE.
    if (v.getType() == REFERENCE && !v.isNull() && !v.isArray()) {
      out += "<VALUE.REFERENCE>";
      EncodeReference(out, v.toCIMObjectPath());
      out += "</VALUE.REFERENCE>";
    } else {
      Put(out, "<KEYVALUE");
      Attr(out, "VALUETYPE", KeyValueType(v.getType()));
      if (!v.isNull() && v.getType() != CIMNULL) Attr(out, "TYPE", WireTypeName(v.getType()));
      out += '>';
      if (!v.isNull()) AppendValueText(out, v, 0);
      Put(out, "</KEYVALUE>");
    }
    Put(out, "</KEYBINDING>");
  }
  Put(out, "</INSTANCENAME>");
}

// The path's own host wins, and `host` is used only when the path has none.
void EncodeInstancePath(String& out, const CIMObjectPath& path, const String& host) {
  out += "<INSTANCEPATH>";
  EncodeNamespacePath(out, path.getHost().empty() ? host : path.getHost(), path.getNameSpace());
  EncodeInstanceName(out, path);
  out += "</INSTANCEPATH>";
}

// The wrapper depends on what the path knows. With a host it becomes CLASSPATH or INSTANCEPATH
// with a NAMESPACEPATH. With only a namespace it becomes the LOCAL form. With neither, a bare
// CLASSNAME or INSTANCENAME is written. The closing tags test the same conditions, so they always
// match the opening.
void EncodeReference(String& out, const CIMObjectPath& path) {
  bool isClass = path.isClassPath();
  if (!path.getHost().empty()) {
    out += isClass ? "<CLASSPATH>" : "<INSTANCEPATH>";
    EncodeNamespacePath(out, path.getHost(), path.getNameSpace());
  } else if (!path.getNameSpace().empty()) {
    out += isClass ? "<LOCALCLASSPATH>" : "<LOCALINSTANCEPATH>";
    EncodeLocalNamespacePath(out, path.getNameSpace());
  }
  if (isClass) EncodeClassName(out, path.getClassName());
  else EncodeInstanceName(out, path);
  if (!path.getHost().empty()) out += isClass ? "</CLASSPATH>" : "</INSTANCEPATH>";
  else if (!path.getNameSpace().empty()) out += isClass ? "</LOCALCLASSPATH>" : "</LOCALINSTANCEPATH>";
}

void EncodeQualifier(String& out, const CIMQualifier& q) {
  const CIMValue& v = q.getValue();
  out += "<QUALIFIER";
  Attr(out, "NAME", q.getName());
  // TYPE comes from the value itself; a CIMNULL-typed value is written as "string".
  Attr(out, "TYPE", WireTypeName(v.getType()));
  out += '>';
  EncodeValue(out, v);
  out += "</QUALIFIER>";
}

void EncodeProperty(String& out, const CIMProperty& p) {
  const CIMDataType& declared = p.getDataType();
  const CIMValue& v = p.getValue();
  struct {
    CIMType type;
    bool isArray;
  } t{declared.type, declared.isArray};
  // A non-null value's own type and array-ness override the declared ones. A null property falls
  // back to its declaration, so it is still written with a type.
  if (!v.isNull()) {
    t.type = v.getType();
    t.isArray = v.isArray();
  }
  if (t.type == REFERENCE && !t.isArray) {
    out += "<PROPERTY.REFERENCE";
    Attr(out, "NAME", p.getName());
    // REFERENCECLASS comes from the declaration even when a value is present.
    if (!declared.refClassName.empty()) Attr(out, "REFERENCECLASS", declared.refClassName);
    out += '>';
    EncodeQualifiers(out, p.getQualifiers());
    EncodeValue(out, v);
    out += "</PROPERTY.REFERENCE>";
    return;
  }
  // The most common element of all, in as few pieces as it takes.
  if (t.isArray) Put(out, "<PROPERTY.ARRAY NAME=\"");
  else Put(out, "<PROPERTY NAME=\"");
  AppendEscaped(out, p.getName(), true);
  Put(out, "\" TYPE=\"");
  out += WireTypeName(t.type);
  out += '"';
  EmbeddedAttr(out, t.type);
  out += '>';
  EncodeQualifiers(out, p.getQualifiers());
  EncodeValue(out, v);
  if (t.isArray) Put(out, "</PROPERTY.ARRAY>");
  else Put(out, "</PROPERTY>");
}

// Writes only the class name, qualifiers and properties; an instance's path is never part of this
// element.
void EncodeInstance(String& out, const CIMInstance& inst) {
  Put(out, "<INSTANCE CLASSNAME=\"");
  AppendEscaped(out, inst.getClassName(), true);
  Put(out, "\">");
  EncodeQualifiers(out, inst.getQualifiers());
  for (const auto& p : inst.getProperties()) EncodeProperty(out, p);
  Put(out, "</INSTANCE>");
}

void EncodeClass(String& out, const CIMClass& cls) {
  out += "<CLASS";
  Attr(out, "NAME", cls.getName());
  if (!cls.getSuperClass().empty()) Attr(out, "SUPERCLASS", cls.getSuperClass());
  out += '>';
  EncodeQualifiers(out, cls.getQualifiers());
  for (const auto& p : cls.getProperties()) EncodeProperty(out, p);
  for (const auto& m : cls.getMethods()) EncodeMethod(out, m);
  out += "</CLASS>";
}

void EncodeParamValue(String& out, const CIMParamValue& p, const char* element) {
  const CIMValue& v = p.getValue();
  // RETURNVALUE is the one element without a NAME. PARAMTYPE, and any EmbeddedObject, are left out
  // for a CIMNULL-typed value.
  bool isReturn = std::strcmp(element, "RETURNVALUE") == 0;
  out += '<';
  out += element;
  if (!isReturn) Attr(out, "NAME", p.getName());
  if (v.getType() != CIMNULL) {
    Attr(out, "PARAMTYPE", WireTypeName(v.getType()));
    EmbeddedAttr(out, v.getType());
  }
  out += '>';
  EncodeValue(out, v);
  out += "</";
  out += element;
  out += '>';
}

// --- intrinsic parameters ----------------------------------------------------

IParamValue IParamValue::Value(const String& name, const String& text) {
  // The text is stored raw; TextElement escapes it when the request is encoded.
  IParamValue p;
  p.name = name;
  p.kind = VALUE;
  p.text = text;
  return p;
}
// Booleans travel as the upper-case words that AppendValueText also writes.
IParamValue IParamValue::Bool(const String& name, bool b) { return Value(name, b ? "TRUE" : "FALSE"); }
IParamValue IParamValue::Names(const String& name, const StringArray& texts) {
  IParamValue p;
  p.name = name;
  p.kind = VALUE_ARRAY;
  p.texts = texts;
  return p;
}
IParamValue IParamValue::ClassName(const String& name, const String& cls) {
  IParamValue p;
  p.name = name;
  p.kind = CLASSNAME;
  p.text = cls;
  return p;
}
IParamValue IParamValue::InstanceName(const String& name, const CIMObjectPath& path) {
  IParamValue p;
  p.name = name;
  p.kind = INSTANCENAME;
  p.path = path;
  return p;
}
IParamValue IParamValue::Instance(const String& name, const CIMInstance& inst) {
  IParamValue p;
  p.name = name;
  p.kind = INSTANCE;
  p.instance = inst;
  return p;
}
IParamValue IParamValue::NamedInstance(const String& name, const CIMObjectPath& path,
                                       const CIMInstance& inst) {
  IParamValue p;
  p.name = name;
  p.kind = NAMEDINSTANCE;
  p.path = path;
  p.instance = inst;
  return p;
}
IParamValue IParamValue::Class(const String& name, const CIMClass& cls) {
  IParamValue p;
  p.name = name;
  p.kind = CLASS;
  p.cls = cls;
  return p;
}
// A null value keeps only the name. A scalar reference keeps its path. Other values are turned
// into wire text through ValueText, element by element for arrays. Reference arrays have no
// untyped form here, so they throw.
IParamValue IParamValue::FromValue(const String& name, const CIMValue& v) {
  IParamValue p;
  p.name = name;
  if (v.isNull()) return p;
  if (v.getType() == CimXml::REFERENCE && !v.isArray()) {
    p.kind = REFERENCE;
    p.path = v.toCIMObjectPath();
  } else if (v.isArray()) {
    if (v.getType() == CimXml::REFERENCE)
      CIMXML_THROW(InvalidArgumentException, "reference arrays cannot travel untyped");
    p.kind = VALUE_ARRAY;
    for (size_t i = 0; i < v.getArraySize(); ++i) p.texts.push_back(ValueText(v, i));
  } else {
    p.kind = VALUE;
    p.text = ValueText(v, 0);
  }
  return p;
}

namespace {
void EncodeIParam(String& out, const IParamValue& p) {
  out += "<IPARAMVALUE";
  Attr(out, "NAME", p.name);
  out += '>';
  switch (p.kind) {
    // A parameter with no value is written as an empty IPARAMVALUE carrying only its NAME.
    case IParamValue::NONE:
      break;
    case IParamValue::VALUE:
      TextElement(out, "VALUE", p.text);
      break;
    case IParamValue::VALUE_ARRAY:
      out += "<VALUE.ARRAY>";
      for (const auto& t : p.texts) TextElement(out, "VALUE", t);
      out += "</VALUE.ARRAY>";
      break;
    case IParamValue::REFERENCE:
      out += "<VALUE.REFERENCE>";
      EncodeReference(out, p.path);
      out += "</VALUE.REFERENCE>";
      break;
    case IParamValue::CLASSNAME:
      EncodeClassName(out, p.text);
      break;
    case IParamValue::INSTANCENAME:
      EncodeInstanceName(out, p.path);
      break;
    case IParamValue::INSTANCE:
      EncodeInstance(out, p.instance);
      break;
    case IParamValue::NAMEDINSTANCE:
      out += "<VALUE.NAMEDINSTANCE>";
      EncodeInstanceName(out, p.path);
      EncodeInstance(out, p.instance);
      out += "</VALUE.NAMEDINSTANCE>";
      break;
    case IParamValue::CLASS:
      EncodeClass(out, p.cls);
      break;
  }
  out += "</IPARAMVALUE>";
}
}  // namespace

String EncodeRequest(const CIMRequest& req) {
  String out;
  // 1024 bytes is an initial guess; larger requests still grow the string as needed.
  out.reserve(1024);
  MessageStart(out, req.messageId, "SIMPLEREQ");
  if (req.intrinsic) {
    out += "<IMETHODCALL";
    Attr(out, "NAME", req.method);
    out += '>';
    EncodeLocalNamespacePath(out, req.nameSpace);
    for (const auto& p : req.iparams) EncodeIParam(out, p);
    out += "</IMETHODCALL>";
  } else {
    out += "<METHODCALL";
    Attr(out, "NAME", req.method);
    out += '>';
    // Both target forms take their namespace from the request rather than from the target path.
    if (req.target.isClassPath()) {
      out += "<LOCALCLASSPATH>";
      EncodeLocalNamespacePath(out, req.nameSpace);
      EncodeClassName(out, req.target.getClassName());
      out += "</LOCALCLASSPATH>";
    } else {
      out += "<LOCALINSTANCEPATH>";
      EncodeLocalNamespacePath(out, req.nameSpace);
      EncodeInstanceName(out, req.target);
      out += "</LOCALINSTANCEPATH>";
    }
    for (const auto& p : req.params) EncodeParamValue(out, p);
    out += "</METHODCALL>";
  }
  MessageEnd(out, "SIMPLEREQ");
  return out;
}

// `host` matters only for the two kinds that write an INSTANCEPATH, and even then only when the
// object's path has no host. CLASSNAME is taken from the path's class name.
void EncodeReturnObject(String& out, const ReturnObject& o, const String& host) {
  switch (o.kind) {
    case ReturnObject::INSTANCE:
      EncodeInstance(out, o.instance);
      break;
    case ReturnObject::NAMEDINSTANCE:
      out += "<VALUE.NAMEDINSTANCE>";
      EncodeInstanceName(out, o.path);
      EncodeInstance(out, o.instance);
      out += "</VALUE.NAMEDINSTANCE>";
      break;
    case ReturnObject::OBJECTWITHPATH:
      out += "<VALUE.OBJECTWITHPATH>";
      EncodeInstancePath(out, o.path, host);
      EncodeInstance(out, o.instance);
      out += "</VALUE.OBJECTWITHPATH>";
      break;
    case ReturnObject::INSTANCENAME:
      EncodeInstanceName(out, o.path);
      break;
    case ReturnObject::OBJECTPATH:
      out += "<OBJECTPATH>";
      EncodeInstancePath(out, o.path, host);
      out += "</OBJECTPATH>";
      break;
    case ReturnObject::CLASS:
      EncodeClass(out, o.cls);
      break;
    case ReturnObject::CLASSNAME:
      EncodeClassName(out, o.path.getClassName());
      break;
    case ReturnObject::VALUE:
      EncodeValue(out, o.value);
      break;
  }
}

// Together with EncodeResponseClose, this lets a caller stream objects: open, then append
// EncodeReturnObject for each object, then close. This form is always an intrinsic response with
// an IRETURNVALUE and no ERROR.
void EncodeResponseOpen(String& out, const CIMResponse& rsp) {
  MessageStart(out, rsp.messageId, "SIMPLERSP");
  out += "<IMETHODRESPONSE";
  Attr(out, "NAME", rsp.method);
  out += "><IRETURNVALUE>";
}

void EncodeResponseClose(String& out) {
  out += "</IRETURNVALUE></IMETHODRESPONSE>";
  MessageEnd(out, "SIMPLERSP");
}

void EncodeResponse(String& out, const CIMResponse& rsp, const String& host) {
  MessageStart(out, rsp.messageId, "SIMPLERSP");
  const char* tag = rsp.intrinsic ? "IMETHODRESPONSE" : "METHODRESPONSE";
  out += '<';
  out += tag;
  Attr(out, "NAME", rsp.method);
  out += '>';
  // A nonzero error code replaces the whole body with ERROR, even if objects or a return value are
  // set.
  if (rsp.errorCode != 0) {
    EncodeError(out, rsp.errorCode, rsp.errorDescription);
  } else if (rsp.intrinsic) {
    // IRETURNVALUE is left out only for a method that returns nothing and has no objects.
    if (!ReturnsNothing(rsp.method) || !rsp.objects.empty()) {
      out += "<IRETURNVALUE>";
      size_t first = out.size();
      for (size_t k = 0; k < rsp.objects.size(); ++k) {
        // The first object tells about how large the others will be.
        if (k == 1) out.reserve(out.size() + std::min<size_t>((out.size() - first) * 9 / 8 * rsp.objects.size(), kMaxReserve));
        EncodeReturnObject(out, rsp.objects[k], host);
      }
      out += "</IRETURNVALUE>";
    }
  } else {
    // A null return value produces no RETURNVALUE element; output parameters follow in their
    // stored order.
    if (!rsp.returnValue.isNull()) EncodeParamValue(out, CIMParamValue("", rsp.returnValue), "RETURNVALUE");
    for (const auto& p : rsp.outParams) EncodeParamValue(out, p);
  }
  out += "</";
  out += tag;
  out += '>';
  MessageEnd(out, "SIMPLERSP");
}

}  // namespace Xml
}  // namespace CimXml
