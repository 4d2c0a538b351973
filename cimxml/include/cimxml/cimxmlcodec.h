// CIM-XML: the encoding of CIM objects and of operation requests and
// responses in the simple (one request, one response) message form.
#pragma once

#include <functional>
#include <memory>

#include "cimxml/cimobject.h"
#include "cimxml/xmltree.h"

namespace CimXml {
namespace Xml {

// --- objects ----------------------------------------------------------------

// Value elements: VALUE, VALUE.ARRAY, VALUE.REFERENCE or VALUE.REFARRAY;
// nothing for a null value.
void EncodeValue(String& out, const CIMValue& v);
// Wire text of element i of a value (booleans TRUE/FALSE, embedded objects as
// their XML).
String ValueText(const CIMValue& v, size_t i);
void EncodeLocalNamespacePath(String& out, const String& ns);
void EncodeInstanceName(String& out, const CIMObjectPath& path);
// INSTANCEPATH with the path's host (or `host` when it has none).
void EncodeInstancePath(String& out, const CIMObjectPath& path, const String& host);
// The shortest element that carries the path: INSTANCEPATH with a host,
// LOCALINSTANCEPATH with a namespace, else INSTANCENAME (class paths alike).
void EncodeReference(String& out, const CIMObjectPath& path);
void EncodeProperty(String& out, const CIMProperty& p);
void EncodeInstance(String& out, const CIMInstance& inst);
void EncodeClass(String& out, const CIMClass& cls);
void EncodeQualifier(String& out, const CIMQualifier& q);
void EncodeParamValue(String& out, const CIMParamValue& p, const char* element = "PARAMVALUE");

// Decoders take the element itself; `depth` counts nested embedded objects.
CIMValue DecodeValueNode(const Node& n, CIMType type, int depth = 0);
CIMObjectPath DecodeInstanceName(const Node& n);
// Any path element: INSTANCEPATH, LOCALINSTANCEPATH, INSTANCENAME, CLASSPATH,
// LOCALCLASSPATH, CLASSNAME, OBJECTPATH, VALUE.REFERENCE.
CIMObjectPath DecodePath(const Node& n);
String DecodeNamespace(const Node& localNamespacePath);
CIMProperty DecodeProperty(const Node& n, int depth = 0);
CIMInstance DecodeInstance(const Node& n, int depth = 0);
CIMClass DecodeClass(const Node& n, int depth = 0);
CIMParamValue DecodeParamValue(const Node& n, int depth = 0);

// --- messages ---------------------------------------------------------------

// One intrinsic parameter. Plain values travel untyped, as text.
struct IParamValue {
  enum Kind { NONE, VALUE, VALUE_ARRAY, REFERENCE, CLASSNAME, INSTANCENAME, INSTANCE, NAMEDINSTANCE, CLASS };
  String name;
  Kind kind = NONE;
  String text;           // VALUE; CLASSNAME: the class name
  StringArray texts;     // VALUE_ARRAY
  CIMObjectPath path;    // REFERENCE, INSTANCENAME, NAMEDINSTANCE
  CIMInstance instance;  // INSTANCE, NAMEDINSTANCE
  CIMClass cls;          // CLASS

  static IParamValue Value(const String& name, const String& text);
  static IParamValue Bool(const String& name, bool b);
  static IParamValue Names(const String& name, const StringArray& texts);
  static IParamValue ClassName(const String& name, const String& cls);
  static IParamValue InstanceName(const String& name, const CIMObjectPath& path);
  static IParamValue Instance(const String& name, const CIMInstance& inst);
  static IParamValue NamedInstance(const String& name, const CIMObjectPath& path, const CIMInstance& inst);
  static IParamValue Class(const String& name, const CIMClass& cls);
  // A typed value as the untyped element its kind needs.
  static IParamValue FromValue(const String& name, const CIMValue& v);
};

struct CIMRequest {
  String messageId = "1";
  bool intrinsic = true;
  String method;
  String nameSpace;                 // "root/cimv2"
  Array<IParamValue> iparams;       // intrinsic
  CIMObjectPath target;             // extrinsic: instance path, or class path without keys
  CIMParamValueArray params;        // extrinsic

  // Intrinsic parameter by name (ignoring case), nullptr when absent.
  const IParamValue* param(const String& name) const;
  // A boolean parameter ("TRUE"/"FALSE", any case); `dflt` when absent;
  // InvalidArgumentException for another kind or text.
  bool boolParam(const String& name, bool dflt) const;
  // A string parameter; `dflt` when absent or null.
  String stringParam(const String& name, const String& dflt = String()) const;
};

// One object of an intrinsic method's return value.
struct ReturnObject {
  enum Kind { INSTANCE, NAMEDINSTANCE, OBJECTWITHPATH, INSTANCENAME, OBJECTPATH, CLASS, CLASSNAME, VALUE };
  Kind kind = INSTANCE;
  CIMInstance instance;
  CIMObjectPath path;
  CIMClass cls;
  CIMValue value;
};

struct CIMResponse {
  String messageId = "1";
  bool intrinsic = true;
  String method;
  int errorCode = 0;  // non-zero: ERROR element
  String errorDescription;
  // Intrinsic.
  Array<ReturnObject> objects;
  // Extrinsic.
  CIMValue returnValue;
  CIMParamValueArray outParams;
};

// What reads the XML under the decoders: the CIM-XML scanner, or expat,
// kept as the reference the scanner is checked and measured against.
enum class XmlReader { Scanner, Expat };

String EncodeRequest(const CIMRequest& req);
// XMLParseException when the body is not well-formed XML,
// InvalidArgumentException when it is not a valid CIM-XML request.
CIMRequest DecodeRequest(const char* data, size_t len, XmlReader reader = XmlReader::Scanner);

// Appends a whole response; `host` names this server in INSTANCEPATH elements.
void EncodeResponse(String& out, const CIMResponse& rsp, const String& host);
// An intrinsic method's answer in parts, for answers encoded while their
// objects arrive: the head up to the start of IRETURNVALUE, each object,
// then the end.
void EncodeResponseOpen(String& out, const CIMResponse& rsp);
void EncodeReturnObject(String& out, const ReturnObject& o, const String& host);
void EncodeResponseClose(String& out);
// Same exceptions as DecodeRequest.
CIMResponse DecodeResponse(const char* data, size_t len, XmlReader reader = XmlReader::Scanner);

// Decodes a response while its body arrives: feed() the pieces in order
// (failures are kept, so the rest of the body may still be fed), then
// finish() gives the response or throws as DecodeResponse does.
class ResponseDecoder {
 public:
  // Takes each object of an intrinsic method's answer as soon as it is
  // whole; the response's objects then stay empty. Objects handed on count
  // only once finish() has succeeded and the response holds no error.
  typedef std::function<void(ReturnObject&&)> ObjectSink;

  explicit ResponseDecoder(XmlReader reader = XmlReader::Scanner, ObjectSink sink = nullptr);
  ~ResponseDecoder();
  ResponseDecoder(const ResponseDecoder&) = delete;
  ResponseDecoder& operator=(const ResponseDecoder&) = delete;
  void feed(const char* data, size_t len);
  CIMResponse finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Xml
}  // namespace CimXml
