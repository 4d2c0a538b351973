// Decoding of CIM-XML into CIM objects and messages.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cimxml/cimxmlcodec.h"

namespace CimXml {
namespace Xml {

namespace {

// Embedded objects are documents inside values; their nesting is bounded.
const int kMaxEmbedding = 8;

[[noreturn]] void Invalid(const String& why) { CIMXML_THROW(InvalidArgumentException, why); }

bool Is(const Node& n, const char* name) { return n.name == name; }

const Node& Required(const Node& n, const char* child) {
  const Node* c = n.child(child);
  if (!c) Invalid("element " + n.name + " lacks " + child);
  return *c;
}

CIMType TypeAttr(const Node& n, const char* attr) {
  const String* t = n.attr(attr);
  if (!t) return CIMNULL;
  CIMType type = CIMTypeFromName(*t);
  if (type == CIMNULL) Invalid("unknown type \"" + *t + "\" in " + n.name);
  return type;
}

// EmbeddedObject="instance" / "object" (either spelling of the attribute).
const String* EmbeddedAttr(const Node& n) {
  const String* e = n.attr("EmbeddedObject");
  return e ? e : n.attr("EMBEDDEDOBJECT");
}

CIMType EmbeddedType(const Node& n, CIMType declared) {
  const String* e = EmbeddedAttr(n);
  if (!e) return declared;
  if (EqualsIgnoreCase(*e, "instance")) return EMBEDDEDINSTANCE;
  if (EqualsIgnoreCase(*e, "object")) return EMBEDDEDCLASS;  // refined by the content
  Invalid("unknown EmbeddedObject \"" + *e + "\"");
}

// Parses the XML of one embedded object: an INSTANCE or a CLASS.
CIMValue EmbeddedFromText(const String& text, int depth, bool* isInstance) {
  if (depth >= kMaxEmbedding) Invalid("embedded objects nested too deeply");
  std::unique_ptr<Document> parsed;
  try {
    parsed.reset(new Document(text.data(), text.size()));
  } catch (const XMLParseException& e) {
    Invalid("embedded object: " + e.getMessage());
  }
  const Document& doc = *parsed;
  if (Is(doc.root(), "INSTANCE")) {
    *isInstance = true;
    return CIMValue(DecodeInstance(doc.root(), depth + 1));
  }
  if (Is(doc.root(), "CLASS")) {
    *isInstance = false;
    return CIMValue(DecodeClass(doc.root(), depth + 1));
  }
  Invalid("embedded object is neither an instance nor a class");
}

String NullElementText(CIMType t) {
  switch (t) {
    case STRING: return String();
    case BOOLEAN: return "FALSE";
    case DATETIME: return "00000000000000.000000:000";
    case CHAR16: return " ";
    default: return "0";
  }
}

CIMQualifierArray DecodeQualifiers(const Node& n, int depth) {
  CIMQualifierArray qs;
  for (const Node* c : n.children) {
    if (!Is(*c, "QUALIFIER")) continue;
    CIMType t = TypeAttr(*c, "TYPE");
    if (t == CIMNULL) t = STRING;
    const Node* v = c->child("VALUE");
    if (!v) v = c->child("VALUE.ARRAY");
    qs.push_back(CIMQualifier(c->requiredAttr("NAME"),
                              v ? DecodeValueNode(*v, t, depth) : CIMValue::nullOf(t)));
  }
  return qs;
}

CIMObjectPath KeyedPath(const Node& nsParent, const Node& name, const char* nsElement) {
  CIMObjectPath p = Is(name, "CLASSNAME") ? CIMObjectPath(name.requiredAttr("NAME"))
                                          : DecodeInstanceName(name);
  const Node& ns = Required(nsParent, nsElement);
  if (Is(ns, "NAMESPACEPATH")) {
    if (const Node* host = ns.child("HOST")) p.setHost(host->text);
    p.setNameSpace(DecodeNamespace(Required(ns, "LOCALNAMESPACEPATH")));
  } else {
    p.setNameSpace(DecodeNamespace(ns));
  }
  return p;
}

CIMValue KeyValue(const Node& kv) {
  CIMType t = TypeAttr(kv, "TYPE");
  if (t == CIMNULL) {
    const String* vt = kv.attr("VALUETYPE");
    if (!vt || *vt == "string") t = STRING;
    else if (*vt == "boolean") t = BOOLEAN;
    else if (*vt == "numeric") {
      const String& s = kv.text;
      bool hex = s.find("0x") != String::npos || s.find("0X") != String::npos;
      if (!hex && s.find_first_of(".eE") != String::npos) t = REAL64;
      else if (s.find('-') != String::npos) t = SINT64;
      else t = UINT64;
    } else {
      Invalid("unknown VALUETYPE \"" + *vt + "\"");
    }
  }
  if (t == REFERENCE || t == EMBEDDEDCLASS || t == EMBEDDEDINSTANCE) Invalid("key of type " + String(CIMTypeName(t)) + " given as text");
  return CIMValue::fromText(t, kv.text);
}

CIMParameter DecodeParameter(const Node& n) {
  CIMDataType t;
  if (Is(n, "PARAMETER.REFERENCE") || Is(n, "PARAMETER.REFARRAY")) {
    t.type = REFERENCE;
    t.isArray = Is(n, "PARAMETER.REFARRAY");
    if (const String* rc = n.attr("REFERENCECLASS")) t.refClassName = *rc;
  } else {
    t.type = TypeAttr(n, "TYPE");
    if (t.type == CIMNULL) Invalid("parameter without a type");
    t.isArray = Is(n, "PARAMETER.ARRAY");
  }
  CIMParameter p(n.requiredAttr("NAME"), t);
  p.qualifiers() = DecodeQualifiers(n, 0);
  return p;
}

CIMMethod DecodeMethod(const Node& n) {
  CIMMethod m(n.requiredAttr("NAME"), TypeAttr(n, "TYPE"));
  m.qualifiers() = DecodeQualifiers(n, 0);
  for (const Node* c : n.children)
    if (c->name.compare(0, 9, "PARAMETER") == 0) m.parameters().push_back(DecodeParameter(*c));
  return m;
}

const Node& MessageBody(const Node& root, const char* simple) {
  if (!Is(root, "CIM")) Invalid("document element is " + root.name + ", not CIM");
  const Node& msg = Required(root, "MESSAGE");
  if (msg.child("MULTIREQ") || msg.child("MULTIRSP")) Invalid("multiple requests are not supported");
  return Required(msg, simple);
}

IParamValue DecodeIParam(const Node& n) {
  IParamValue p;
  p.name = n.requiredAttr("NAME");
  if (n.children.empty()) return p;
  const Node& c = *n.children.front();
  if (Is(c, "VALUE")) {
    p.kind = IParamValue::VALUE;
    p.text = c.text;
  } else if (Is(c, "VALUE.ARRAY")) {
    p.kind = IParamValue::VALUE_ARRAY;
    for (const Node* v : c.children) {
      if (Is(*v, "VALUE")) p.texts.push_back(v->text);
      else if (Is(*v, "VALUE.NULL")) p.texts.push_back(String());
      else Invalid("unexpected " + v->name + " in VALUE.ARRAY");
    }
  } else if (Is(c, "VALUE.REFERENCE")) {
    p.kind = IParamValue::REFERENCE;
    p.path = DecodePath(c);
  } else if (Is(c, "CLASSNAME")) {
    p.kind = IParamValue::CLASSNAME;
    p.text = c.requiredAttr("NAME");
  } else if (Is(c, "INSTANCENAME")) {
    p.kind = IParamValue::INSTANCENAME;
    p.path = DecodeInstanceName(c);
  } else if (Is(c, "INSTANCE")) {
    p.kind = IParamValue::INSTANCE;
    p.instance = DecodeInstance(c);
  } else if (Is(c, "VALUE.NAMEDINSTANCE")) {
    p.kind = IParamValue::NAMEDINSTANCE;
    p.path = DecodeInstanceName(Required(c, "INSTANCENAME"));
    p.instance = DecodeInstance(Required(c, "INSTANCE"));
    p.instance.setKeys(p.path.getKeys());
  } else if (Is(c, "CLASS")) {
    p.kind = IParamValue::CLASS;
    p.cls = DecodeClass(c);
  } else {
    Invalid("unexpected " + c.name + " in IPARAMVALUE " + p.name);
  }
  return p;
}

ReturnObject DecodeReturnObject(const Node& n) {
  ReturnObject o;
  if (Is(n, "INSTANCE")) {
    o.kind = ReturnObject::INSTANCE;
    o.instance = DecodeInstance(n);
  } else if (Is(n, "VALUE.NAMEDINSTANCE") || Is(n, "VALUE.OBJECTWITHPATH") ||
             Is(n, "VALUE.OBJECTWITHLOCALPATH")) {
    o.kind = Is(n, "VALUE.NAMEDINSTANCE") ? ReturnObject::NAMEDINSTANCE : ReturnObject::OBJECTWITHPATH;
    if (n.children.size() != 2) Invalid(n.name + " needs a path and an object");
    o.path = DecodePath(*n.children[0]);
    if (Is(*n.children[1], "CLASS")) {
      o.kind = ReturnObject::CLASS;
      o.cls = DecodeClass(*n.children[1]);
    } else {
      o.instance = DecodeInstance(Required(n, "INSTANCE"));
      o.instance.setKeys(o.path.getKeys());
    }
  } else if (Is(n, "VALUE.OBJECT")) {
    const Node* inst = n.child("INSTANCE");
    if (inst) {
      o.kind = ReturnObject::INSTANCE;
      o.instance = DecodeInstance(*inst);
    } else {
      o.kind = ReturnObject::CLASS;
      o.cls = DecodeClass(Required(n, "CLASS"));
    }
  } else if (Is(n, "INSTANCENAME")) {
    o.kind = ReturnObject::INSTANCENAME;
    o.path = DecodeInstanceName(n);
  } else if (Is(n, "OBJECTPATH") || Is(n, "INSTANCEPATH") || Is(n, "CLASSPATH")) {
    o.kind = ReturnObject::OBJECTPATH;
    o.path = DecodePath(n);
  } else if (Is(n, "CLASS")) {
    o.kind = ReturnObject::CLASS;
    o.cls = DecodeClass(n);
  } else if (Is(n, "CLASSNAME")) {
    o.kind = ReturnObject::CLASSNAME;
    o.path = CIMObjectPath(n.requiredAttr("NAME"));
  } else if (Is(n, "VALUE") || Is(n, "VALUE.ARRAY") || Is(n, "VALUE.REFERENCE") ||
             Is(n, "VALUE.REFARRAY")) {
    o.kind = ReturnObject::VALUE;
    o.value = DecodeValueNode(n, STRING);
  } else {
    Invalid("unexpected " + n.name + " in IRETURNVALUE");
  }
  return o;
}

int ParseErrorCode(const String& s) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (s.empty() || *end || v <= 0 || v > 0xFFFF) return CIM_ERR_FAILED;
  return static_cast<int>(v);
}

}  // namespace

CIMValue DecodeValueNode(const Node& n, CIMType type, int depth) {
  if (type == CIMNULL) type = STRING;
  if (Is(n, "VALUE.NULL")) return CIMValue::nullOf(CIMDataType(type));
  if (Is(n, "VALUE.REFERENCE")) {
    if (n.children.size() != 1) Invalid("VALUE.REFERENCE needs one path");
    return CIMValue(DecodePath(*n.children.front()));
  }
  if (Is(n, "VALUE.REFARRAY")) {
    Array<CIMObjectPath> paths;
    for (const Node* c : n.children) {
      if (!Is(*c, "VALUE.REFERENCE") || c->children.size() != 1) Invalid("bad VALUE.REFARRAY");
      paths.push_back(DecodePath(*c->children.front()));
    }
    return CIMValue(paths);
  }
  if (Is(n, "VALUE")) {
    if (type == EMBEDDEDINSTANCE || type == EMBEDDEDCLASS) {
      bool isInstance = false;
      return EmbeddedFromText(n.text, depth, &isInstance);
    }
    if (type == REFERENCE) Invalid("reference given as text");
    return CIMValue::fromText(type, n.text);
  }
  if (Is(n, "VALUE.ARRAY")) {
    if (type == EMBEDDEDINSTANCE || type == EMBEDDEDCLASS) {
      Array<CIMInstance> insts;
      Array<CIMClass> classes;
      for (const Node* c : n.children) {
        if (!Is(*c, "VALUE")) Invalid("null element in an array of embedded objects");
        bool isInstance = false;
        CIMValue v = EmbeddedFromText(c->text, depth, &isInstance);
        if (isInstance) insts.push_back(v.toCIMInstance());
        else classes.push_back(v.toCIMClass());
      }
      if (!insts.empty() && !classes.empty()) Invalid("array mixes embedded instances and classes");
      return !classes.empty() ? CIMValue(classes) : CIMValue(insts);
    }
    if (type == REFERENCE) Invalid("references given as text");
    StringArray texts;
    texts.reserve(n.children.size());
    for (const Node* c : n.children) {
      if (Is(*c, "VALUE")) texts.push_back(c->text);
      else if (Is(*c, "VALUE.NULL")) texts.push_back(NullElementText(type));
      else Invalid("unexpected " + c->name + " in VALUE.ARRAY");
    }
    return CIMValue::fromTexts(type, texts);
  }
  Invalid("unexpected " + n.name + " where a value belongs");
}

String DecodeNamespace(const Node& lnp) {
  String ns;
  for (const Node* c : lnp.children) {
    if (!Is(*c, "NAMESPACE")) continue;
    if (!ns.empty()) ns += '/';
    ns += c->requiredAttr("NAME");
  }
  return ns;
}

CIMObjectPath DecodeInstanceName(const Node& n) {
  if (!Is(n, "INSTANCENAME")) Invalid("expected INSTANCENAME, found " + n.name);
  CIMObjectPath p(n.requiredAttr("CLASSNAME"));
  for (const Node* c : n.children) {
    if (Is(*c, "KEYBINDING")) {
      const String& name = c->requiredAttr("NAME");
      if (const Node* kv = c->child("KEYVALUE")) {
        p.setKeyValue(name, KeyValue(*kv));
      } else if (const Node* ref = c->child("VALUE.REFERENCE")) {
        p.setKeyValue(name, DecodeValueNode(*ref, REFERENCE));
      } else {
        Invalid("KEYBINDING " + name + " without a value");
      }
    } else if (Is(*c, "KEYVALUE") || Is(*c, "VALUE.REFERENCE")) {
      Invalid("unnamed keys are not supported");
    }
  }
  return p;
}

CIMObjectPath DecodePath(const Node& n) {
  if (Is(n, "INSTANCENAME")) return DecodeInstanceName(n);
  if (Is(n, "CLASSNAME")) return CIMObjectPath(n.requiredAttr("NAME"));
  if (Is(n, "INSTANCEPATH")) return KeyedPath(n, Required(n, "INSTANCENAME"), "NAMESPACEPATH");
  if (Is(n, "LOCALINSTANCEPATH")) return KeyedPath(n, Required(n, "INSTANCENAME"), "LOCALNAMESPACEPATH");
  if (Is(n, "CLASSPATH")) return KeyedPath(n, Required(n, "CLASSNAME"), "NAMESPACEPATH");
  if (Is(n, "LOCALCLASSPATH")) return KeyedPath(n, Required(n, "CLASSNAME"), "LOCALNAMESPACEPATH");
  if (Is(n, "OBJECTPATH") || Is(n, "VALUE.REFERENCE")) {
    if (n.children.size() != 1) Invalid(n.name + " needs one path");
    return DecodePath(*n.children.front());
  }
  Invalid("expected an object path, found " + n.name);
}

CIMProperty DecodeProperty(const Node& n, int depth) {
  CIMDataType t;
  const Node* valueNode = nullptr;
  if (Is(n, "PROPERTY.REFERENCE")) {
    t.type = REFERENCE;
    if (const String* rc = n.attr("REFERENCECLASS")) t.refClassName = *rc;
    valueNode = n.child("VALUE.REFERENCE");
  } else if (Is(n, "PROPERTY") || Is(n, "PROPERTY.ARRAY")) {
    t.isArray = Is(n, "PROPERTY.ARRAY");
    t.type = TypeAttr(n, "TYPE");
    if (t.type == CIMNULL) t.type = STRING;
    t.type = EmbeddedType(n, t.type);
    valueNode = n.child(t.isArray ? (t.type == REFERENCE ? "VALUE.REFARRAY" : "VALUE.ARRAY") : "VALUE");
  } else {
    Invalid("expected a property, found " + n.name);
  }
  CIMProperty p(n.requiredAttr("NAME"), CIMValue(), t);
  p.qualifiers() = DecodeQualifiers(n, depth);
  if (valueNode) p.setValue(DecodeValueNode(*valueNode, t.type, depth));
  else p.setValue(CIMValue::nullOf(t));
  if (const String* rc = n.attr("REFERENCECLASS")) {
    CIMDataType dt = p.getDataType();
    dt.refClassName = *rc;
    p.setDataType(dt);
  }
  return p;
}

CIMInstance DecodeInstance(const Node& n, int depth) {
  if (!Is(n, "INSTANCE")) Invalid("expected INSTANCE, found " + n.name);
  CIMInstance inst(n.requiredAttr("CLASSNAME"));
  inst.qualifiers() = DecodeQualifiers(n, depth);
  CIMPropertyArray& props = inst.properties();
  props.reserve(n.children.size());
  for (const Node* c : n.children)
    if (c->name.compare(0, 8, "PROPERTY") == 0) props.push_back(DecodeProperty(*c, depth));
  return inst;
}

CIMClass DecodeClass(const Node& n, int depth) {
  if (!Is(n, "CLASS")) Invalid("expected CLASS, found " + n.name);
  CIMClass cls(n.requiredAttr("NAME"));
  if (const String* s = n.attr("SUPERCLASS")) cls.setSuperClass(*s);
  cls.qualifiers() = DecodeQualifiers(n, depth);
  for (const Node* c : n.children) {
    if (c->name.compare(0, 8, "PROPERTY") == 0) cls.properties().push_back(DecodeProperty(*c, depth));
    else if (Is(*c, "METHOD")) cls.methods().push_back(DecodeMethod(*c));
  }
  return cls;
}

CIMParamValue DecodeParamValue(const Node& n, int depth) {
  String name = Is(n, "RETURNVALUE") ? String() : n.requiredAttr("NAME");
  CIMType t = TypeAttr(n, "PARAMTYPE");
  t = EmbeddedType(n, t == CIMNULL ? STRING : t);
  bool typed = n.attr("PARAMTYPE") || EmbeddedAttr(n);
  if (n.children.empty()) {
    return CIMParamValue(name, typed ? CIMValue::nullOf(CIMDataType(t)) : CIMValue());
  }
  const Node& c = *n.children.front();
  if (Is(c, "INSTANCE")) return CIMParamValue(name, CIMValue(DecodeInstance(c, depth)));
  if (Is(c, "CLASS")) return CIMParamValue(name, CIMValue(DecodeClass(c, depth)));
  if (Is(c, "INSTANCENAME") || Is(c, "CLASSNAME")) return CIMParamValue(name, CIMValue(DecodePath(c)));
  if (Is(c, "VALUE.NAMEDINSTANCE")) {
    CIMInstance inst = DecodeInstance(Required(c, "INSTANCE"), depth);
    inst.setKeys(DecodeInstanceName(Required(c, "INSTANCENAME")).getKeys());
    return CIMParamValue(name, CIMValue(inst));
  }
  return CIMParamValue(name, DecodeValueNode(c, t, depth));
}

// --- messages ---------------------------------------------------------------

const IParamValue* CIMRequest::param(const String& name) const {
  for (const auto& p : iparams)
    if (EqualsIgnoreCase(p.name, name)) return &p;
  return nullptr;
}

bool CIMRequest::boolParam(const String& name, bool dflt) const {
  const IParamValue* p = param(name);
  if (!p || p->kind == IParamValue::NONE) return dflt;
  if (p->kind == IParamValue::VALUE) {
    if (EqualsIgnoreCase(p->text, "true")) return true;
    if (EqualsIgnoreCase(p->text, "false")) return false;
  }
  Invalid("parameter " + name + " is not a boolean");
}

String CIMRequest::stringParam(const String& name, const String& dflt) const {
  const IParamValue* p = param(name);
  if (!p || p->kind == IParamValue::NONE) return dflt;
  if (p->kind == IParamValue::VALUE || p->kind == IParamValue::CLASSNAME) return p->text;
  Invalid("parameter " + name + " is not a string");
}

CIMRequest DecodeRequest(const char* data, size_t len) {
  Document doc(data, len);
  const Node& root = doc.root();
  const Node& simple = MessageBody(root, "SIMPLEREQ");
  CIMRequest req;
  req.messageId = Required(root, "MESSAGE").requiredAttr("ID");
  if (const Node* call = simple.child("IMETHODCALL")) {
    req.intrinsic = true;
    req.method = call->requiredAttr("NAME");
    req.nameSpace = DecodeNamespace(Required(*call, "LOCALNAMESPACEPATH"));
    for (const Node* c : call->children)
      if (Is(*c, "IPARAMVALUE")) req.iparams.push_back(DecodeIParam(*c));
  } else if (const Node* mc = simple.child("METHODCALL")) {
    req.intrinsic = false;
    req.method = mc->requiredAttr("NAME");
    const Node* target = mc->child("LOCALINSTANCEPATH");
    if (!target) target = mc->child("LOCALCLASSPATH");
    if (!target) Invalid("METHODCALL without a target path");
    req.target = DecodePath(*target);
    req.nameSpace = req.target.getNameSpace();
    for (const Node* c : mc->children)
      if (Is(*c, "PARAMVALUE")) req.params.push_back(DecodeParamValue(*c));
  } else {
    Invalid("SIMPLEREQ holds no method call");
  }
  return req;
}

CIMResponse DecodeResponse(const char* data, size_t len) {
  Document doc(data, len);
  const Node& root = doc.root();
  const Node& simple = MessageBody(root, "SIMPLERSP");
  CIMResponse rsp;
  rsp.messageId = Required(root, "MESSAGE").requiredAttr("ID");
  const Node* body = simple.child("IMETHODRESPONSE");
  rsp.intrinsic = body != nullptr;
  if (!body) body = simple.child("METHODRESPONSE");
  if (!body) Invalid("SIMPLERSP holds no method response");
  rsp.method = body->requiredAttr("NAME");
  if (const Node* err = body->child("ERROR")) {
    rsp.errorCode = ParseErrorCode(err->requiredAttr("CODE"));
    if (const String* d = err->attr("DESCRIPTION")) rsp.errorDescription = *d;
    return rsp;
  }
  if (rsp.intrinsic) {
    if (const Node* rv = body->child("IRETURNVALUE")) {
      rsp.objects.reserve(rv->children.size());
      for (const Node* c : rv->children) rsp.objects.push_back(DecodeReturnObject(*c));
    }
  } else {
    for (const Node* c : body->children) {
      if (Is(*c, "RETURNVALUE")) rsp.returnValue = DecodeParamValue(*c).getValue();
      else if (Is(*c, "PARAMVALUE")) rsp.outParams.push_back(DecodeParamValue(*c));
    }
  }
  return rsp;
}

}  // namespace Xml
}  // namespace CimXml
