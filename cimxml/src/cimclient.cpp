/*
 * Turns each CIM operation of ClientCIMOMHandle into a CIMRequest, sends it through HTTPClient,
 * and turns the decoded CIMResponse back into instances, paths, classes or values. Each public
 * method fills a Call, through the INTRINSIC macro or by hand for extrinsic methods, adds its
 * parameters with the helpers in the anonymous namespace, then calls roundTrip. roundTrip holds
 * the handle's mutex for the whole exchange, numbers the message and picks the CIMObject header.
 * It decodes the answer as it streams in and turns HTTP failures, CIM errors and mismatched
 * answers into exceptions. Enumerating methods set Call::collect so that instances are gathered
 * while the body is decoded, instead of being kept in the response.
 */
#include "cimxml/cimclient.h"

#include "cimxml/cimxmlcodec.h"
#include "httpclient.h"

namespace CimXml {

using Xml::CIMRequest;
using Xml::CIMResponse;
using Xml::IParamValue;
using Xml::ReturnObject;

namespace {

// Percent-encoding of a CIMObject header value: every byte outside the
// unreserved set.
String UriEscape(const String& s) {
  // Each byte other than letters, digits and -_.~ becomes %XY with upper-case hex digits, so a
  // space (0x20) gives %20 and ':' gives %3A.
  static const char* const hex = "0123456789ABCDEF";
  String out;
  // Iterating as unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F, so the hex lookup
  // stays inside the table.
  for (unsigned char c : s) {
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A null pointer leaves PropertyList out entirely, while an empty array is still sent as an empty
// PropertyList.
void AddPropertyList(CIMRequest& req, const StringArray* props) {
  if (props) req.iparams.push_back(IParamValue::Names("PropertyList", *props));
}

// An empty value leaves the parameter out. asClass chooses between a class-name parameter and a
// plain value parameter.
void AddOptional(CIMRequest& req, const char* name, const String& value, bool asClass) {
  if (value.empty()) return;
  req.iparams.push_back(asClass ? IParamValue::ClassName(name, value) : IParamValue::Value(name, value));
}

// What an instance answer carries: qualifiers, class origins, properties.
void AddInstanceShape(CIMRequest& req, bool includeQualifiers, bool includeClassOrigin,
                      const StringArray* propertyList) {
  req.iparams.push_back(IParamValue::Bool("IncludeQualifiers", includeQualifiers));
  req.iparams.push_back(IParamValue::Bool("IncludeClassOrigin", includeClassOrigin));
  AddPropertyList(req, propertyList);
}

// The filters of association operations; an empty one is left out (no
// association class or result role for references).
void AddAssociationFilters(CIMRequest& req, const String& assocClass, const String& resultClass, const String& role,
                           const String& resultRole) {
  AddOptional(req, "AssocClass", assocClass, true);
  AddOptional(req, "ResultClass", resultClass, true);
  AddOptional(req, "Role", role, false);
  AddOptional(req, "ResultRole", resultRole, false);
}

// A class path is sent as its class name only; any other path is sent whole as an instance name.
IParamValue ObjectName(const CIMObjectPath& path) {
  if (path.isClassPath()) return IParamValue::ClassName("ObjectName", path.getClassName());
  return IParamValue::InstanceName("ObjectName", path);
}

// Only these three kinds carry an instance; in a collecting call any other kind sets notInstance,
// and takeInstances then throws.
bool IsInstance(const ReturnObject& o) {
  return o.kind == ReturnObject::INSTANCE || o.kind == ReturnObject::NAMEDINSTANCE ||
         o.kind == ReturnObject::OBJECTWITHPATH;
}

// Moves every path out of rsp.objects, so the response's paths are left moved-from. Instance names
// without a namespace get ns, while object paths and class names are kept as sent. Any other kind
// of object throws XMLParseException.
CIMObjectPathEnumeration Paths(CIMResponse& rsp, const String& ns) {
  CIMObjectPathEnumeration e;
  for (auto& o : rsp.objects) {
    if (o.kind != ReturnObject::INSTANCENAME && o.kind != ReturnObject::OBJECTPATH &&
        o.kind != ReturnObject::CLASSNAME)
      CIMXML_THROW(XMLParseException, "response holds no object path where one was expected");
    if (o.kind == ReturnObject::INSTANCENAME && o.path.getNameSpace().empty()) o.path.setNameSpace(ns);
    e.addElement(std::move(o.path));
  }
  return e;
}

}  // namespace

// The request and response of one operation, plus the instances collected while the answer streams
// in.
struct ClientCIMOMHandle::Call {
  CIMRequest req;
  CIMResponse rsp;
  // Instances from VALUE.NAMEDINSTANCE / VALUE.OBJECTWITHPATH / INSTANCE,
  // taken while the answer is decoded when `collect` is set.
  bool collect = false;
  // Set by the sink when a collected object is not an instance. The failure is reported by
  // takeInstances after the whole answer has been read, not from inside the decoder.
  bool notInstance = false;
  CIMInstanceEnumeration instances;

  // Moves the collected instances out, so it yields them once, after roundTrip has returned.
  CIMInstanceEnumeration takeInstances() {
    if (notInstance) CIMXML_THROW(XMLParseException, "response holds no instance where one was expected");
    return std::move(instances);
  }
};

IntrusiveReference<ClientCIMOMHandle> ClientCIMOMHandle::createFromURL(const String& url,
                                                                       const ClientAuthCBIFCRef& authCb,
                                                                       const SSLClientOptions& ssl) {
  IntrusiveReference<HTTPClient> http(new HTTPClient(url, authCb, ssl));
  return IntrusiveReference<ClientCIMOMHandle>(new ClientCIMOMHandle(url, http.get()));
}

ClientCIMOMHandle::ClientCIMOMHandle(const String& url, HTTPClient* http) : m_url(url), m_http(http) {
  // The URL may carry credentials: keep only what precedes them for display.
  size_t sep = m_url.find("://");
  size_t at = m_url.find('@', sep == String::npos ? 0 : sep + 3);
  size_t slash = m_url.find('/', sep == String::npos ? 0 : sep + 3);
  if (sep != String::npos && at != String::npos && (slash == String::npos || at < slash))
    m_url = m_url.substr(0, sep + 3) + m_url.substr(at + 1);
}

ClientCIMOMHandle::~ClientCIMOMHandle() {}

CIMProtocolIFCRef ClientCIMOMHandle::getWBEMProtocolHandler() const { return CIMProtocolIFCRef(m_http.get()); }

void ClientCIMOMHandle::close() { m_http->close(); }

void ClientCIMOMHandle::roundTrip(Call& call) {
  // The lock covers numbering, sending and decoding, so calls on one handle run one at a time and
  // message ids rise by one per call.
  MutexLock lock(m_mutex);
  // This id is checked against the response's id at the end of roundTrip.
  call.req.messageId = std::to_string(m_nextId++);
  String body = Xml::EncodeRequest(call.req);
  // Intrinsic calls name only the namespace in the CIMObject header; extrinsic ones name
  // namespace:path. For example, namespace root/cimv2 with target X.k=1 gives
  // root%2Fcimv2%3AX.k%3D1.
  String object = call.req.intrinsic ? UriEscape(call.req.nameSpace)
                                     : UriEscape(call.req.nameSpace + ":" +
                                                 CIMObjectPath(call.req.target).toString());
  // The response is decoded while it arrives; instances go straight to
  // their enumeration.
  Xml::ResponseDecoder::ObjectSink sink;
  // Only collecting calls install a sink. The lambda captures call by reference, and the decoder
  // that holds it does not outlive this call.
  if (call.collect) {
    sink = [&call](ReturnObject&& o) {
      if (IsInstance(o)) call.instances.addElement(std::move(o.instance));
      else call.notInstance = true;
    };
  }
  Xml::ResponseDecoder decoder(Xml::XmlReader::Scanner, std::move(sink));
  HTTPResponse http = m_http->postCIM(body, call.req.method, object, &decoder);
  // A 503 is checked before the other statuses; the exception's code carries the Retry-After
  // seconds, or 0 when none was given.
  if (http.status == 503) {
    // The server is there and will not take the call now: no refused login.
    String msg = "HTTP status 503 from " + m_url;
    if (http.retryAfter > 0) msg += " (Retry-After: " + std::to_string(http.retryAfter) + " s)";
    CIMXML_THROW_CODE(ServiceUnavailableException, msg, static_cast<int>(http.retryAfter));
  }
  // Any other non-200 status throws HTTPException, with the HTTP status as its code.
  if (http.status != 200) {
    String msg = "HTTP status " + std::to_string(http.status) + " from " + m_url;
    if (!http.cimError.empty()) msg += " (CIMError: " + http.cimError + ")";
    CIMXML_THROW_CODE(HTTPException, msg, static_cast<int>(http.status));
  }
  // A 200 that still carries a CIMError header is refused, with code 200.
  if (!http.cimError.empty())
    CIMXML_THROW_CODE(HTTPException, "CIMError: " + http.cimError + " from " + m_url, 200);
  // The server failed after its answer had begun: the body is cut short.
  if (http.cimStatusCode != 0) CIMXML_THROW_CIM(http.cimStatusCode, http.cimStatusCodeDescription);
  // Decoding failures that surface as InvalidArgumentException are reported as XMLParseException
  // naming the server.
  try {
    call.rsp = decoder.finish();
  } catch (const InvalidArgumentException& e) {
    CIMXML_THROW(XMLParseException, "invalid response from " + m_url + ": " + e.getMessage());
  }
  // The answer must echo the message id, the method (in any letter case) and the intrinsic flag;
  // otherwise it belongs to another request.
  if (call.rsp.messageId != call.req.messageId || !EqualsIgnoreCase(call.rsp.method, call.req.method) ||
      call.rsp.intrinsic != call.req.intrinsic)
    CIMXML_THROW(XMLParseException, "response from " + m_url + " does not answer the request");
  // A CIM error in the body is thrown with its code and description, and only after the response
  // has been matched to the request.
  if (call.rsp.errorCode != 0) CIMXML_THROW_CIM(call.rsp.errorCode, call.rsp.errorDescription);
}

// Declares the local `call` and fills the common fields. It needs a parameter named ns in scope
// and is used without a trailing semicolon.
#define INTRINSIC(NAME)        \
  Call call;                   \
  call.req.intrinsic = true;   \
  call.req.method = NAME;      \
  call.req.nameSpace = ns;

CIMInstance ClientCIMOMHandle::getInstance(const String& ns, const CIMObjectPath& path, bool localOnly,
                                           bool includeQualifiers, bool includeClassOrigin,
                                           const StringArray* propertyList) {
  INTRINSIC("GetInstance")
  call.req.iparams.push_back(IParamValue::InstanceName("InstanceName", path));
  call.req.iparams.push_back(IParamValue::Bool("LocalOnly", localOnly));
  AddInstanceShape(call.req, includeQualifiers, includeClassOrigin, propertyList);
  roundTrip(call);
  // Exactly one INSTANCE object is accepted; none, several, or another kind throw.
  if (call.rsp.objects.size() != 1 || call.rsp.objects[0].kind != ReturnObject::INSTANCE)
    CIMXML_THROW(XMLParseException, "GetInstance response holds no single instance");
  CIMInstance inst = std::move(call.rsp.objects[0].instance);
  // The returned instance takes its keys from the requested path.
  inst.setKeys(path.getKeys());
  return inst;
}

CIMInstanceEnumeration ClientCIMOMHandle::enumInstances(const String& ns, const String& className, bool deep,
                                                        bool localOnly, bool includeQualifiers,
                                                        bool includeClassOrigin,
                                                        const StringArray* propertyList) {
  INTRINSIC("EnumerateInstances")
  call.req.iparams.push_back(IParamValue::ClassName("ClassName", className));
  call.req.iparams.push_back(IParamValue::Bool("DeepInheritance", deep));
  call.req.iparams.push_back(IParamValue::Bool("LocalOnly", localOnly));
  AddInstanceShape(call.req, includeQualifiers, includeClassOrigin, propertyList);
  // Instances are gathered by the sink during decoding, so rsp.objects is not read here.
  call.collect = true;
  roundTrip(call);
  // Throws if any returned object was not an instance.
  return call.takeInstances();
}

CIMObjectPathEnumeration ClientCIMOMHandle::enumInstanceNames(const String& ns, const String& className) {
  INTRINSIC("EnumerateInstanceNames")
  call.req.iparams.push_back(IParamValue::ClassName("ClassName", className));
  roundTrip(call);
  // Instance names without a namespace are given ns.
  return Paths(call.rsp, ns);
}

CIMObjectPath ClientCIMOMHandle::createInstance(const String& ns, const CIMInstance& instance) {
  INTRINSIC("CreateInstance")
  call.req.iparams.push_back(IParamValue::Instance("NewInstance", instance));
  roundTrip(call);
  CIMObjectPathEnumeration e = Paths(call.rsp, ns);
  // Exactly one path is accepted; zero or several throw.
  if (e.numberOfElements() != 1) CIMXML_THROW(XMLParseException, "CreateInstance response holds no single path");
  return e.nextElement();
}

void ClientCIMOMHandle::modifyInstance(const String& ns, const CIMInstance& instance, bool includeQualifiers,
                                       const StringArray* propertyList) {
  // The instance goes as a named instance whose path is built from its own class name and keys,
  // with an empty namespace.
  INTRINSIC("ModifyInstance")
  call.req.iparams.push_back(
      IParamValue::NamedInstance("ModifiedInstance", CIMObjectPath(String(), instance), instance));
  call.req.iparams.push_back(IParamValue::Bool("IncludeQualifiers", includeQualifiers));
  AddPropertyList(call.req, propertyList);
  roundTrip(call);
}

void ClientCIMOMHandle::deleteInstance(const String& ns, const CIMObjectPath& path) {
  INTRINSIC("DeleteInstance")
  call.req.iparams.push_back(IParamValue::InstanceName("InstanceName", path));
  roundTrip(call);
}

CIMInstanceEnumeration ClientCIMOMHandle::execQuery(const String& ns, const String& query,
                                                    const String& language) {
  // QueryLanguage is added before Query, so the two parameters appear in that order.
  INTRINSIC("ExecQuery")
  call.req.iparams.push_back(IParamValue::Value("QueryLanguage", language));
  call.req.iparams.push_back(IParamValue::Value("Query", query));
  call.collect = true;
  roundTrip(call);
  return call.takeInstances();
}

CIMInstanceEnumeration ClientCIMOMHandle::associators(const String& ns, const CIMObjectPath& path,
                                                      const String& assocClass, const String& resultClass,
                                                      const String& role, const String& resultRole,
                                                      bool includeQualifiers, bool includeClassOrigin,
                                                      const StringArray* propertyList) {
  INTRINSIC("Associators")
  call.req.iparams.push_back(ObjectName(path));
  AddAssociationFilters(call.req, assocClass, resultClass, role, resultRole);
  AddInstanceShape(call.req, includeQualifiers, includeClassOrigin, propertyList);
  call.collect = true;
  roundTrip(call);
  return call.takeInstances();
}

CIMObjectPathEnumeration ClientCIMOMHandle::associatorNames(const String& ns, const CIMObjectPath& path,
                                                            const String& assocClass,
                                                            const String& resultClass, const String& role,
                                                            const String& resultRole) {
  INTRINSIC("AssociatorNames")
  call.req.iparams.push_back(ObjectName(path));
  AddAssociationFilters(call.req, assocClass, resultClass, role, resultRole);
  roundTrip(call);
  return Paths(call.rsp, ns);
}

CIMInstanceEnumeration ClientCIMOMHandle::references(const String& ns, const CIMObjectPath& path,
                                                     const String& resultClass, const String& role,
                                                     bool includeQualifiers, bool includeClassOrigin,
                                                     const StringArray* propertyList) {
  INTRINSIC("References")
  call.req.iparams.push_back(ObjectName(path));
  // References take no AssocClass or ResultRole, so passing empty strings keeps those parameters
  // out.
  AddAssociationFilters(call.req, String(), resultClass, role, String());
  AddInstanceShape(call.req, includeQualifiers, includeClassOrigin, propertyList);
  call.collect = true;
  roundTrip(call);
  return call.takeInstances();
}

CIMObjectPathEnumeration ClientCIMOMHandle::referenceNames(const String& ns, const CIMObjectPath& path,
                                                           const String& resultClass, const String& role) {
  INTRINSIC("ReferenceNames")
  call.req.iparams.push_back(ObjectName(path));
  AddAssociationFilters(call.req, String(), resultClass, role, String());
  roundTrip(call);
  return Paths(call.rsp, ns);
}

CIMValue ClientCIMOMHandle::getProperty(const String& ns, const CIMObjectPath& path, const String& name) {
  INTRINSIC("GetProperty")
  call.req.iparams.push_back(IParamValue::InstanceName("InstanceName", path));
  call.req.iparams.push_back(IParamValue::Value("PropertyName", name));
  roundTrip(call);
  // An empty answer yields a null CIMValue; several objects, or one that is not a VALUE, throw.
  if (call.rsp.objects.empty()) return CIMValue();
  if (call.rsp.objects.size() != 1 || call.rsp.objects[0].kind != ReturnObject::VALUE)
    CIMXML_THROW(XMLParseException, "GetProperty response holds no single value");
  return call.rsp.objects[0].value;
}

void ClientCIMOMHandle::setProperty(const String& ns, const CIMObjectPath& path, const String& name,
                                    const CIMValue& value) {
  INTRINSIC("SetProperty")
  call.req.iparams.push_back(IParamValue::InstanceName("InstanceName", path));
  call.req.iparams.push_back(IParamValue::Value("PropertyName", name));
  // A null value is sent by leaving NewValue out.
  if (!value.isNull()) call.req.iparams.push_back(IParamValue::FromValue("NewValue", value));
  roundTrip(call);
}

CIMClass ClientCIMOMHandle::getClass(const String& ns, const String& className, bool localOnly,
                                     bool includeQualifiers, bool includeClassOrigin,
                                     const StringArray* propertyList) {
  INTRINSIC("GetClass")
  call.req.iparams.push_back(IParamValue::ClassName("ClassName", className));
  call.req.iparams.push_back(IParamValue::Bool("LocalOnly", localOnly));
  AddInstanceShape(call.req, includeQualifiers, includeClassOrigin, propertyList);
  roundTrip(call);
  if (call.rsp.objects.size() != 1 || call.rsp.objects[0].kind != ReturnObject::CLASS)
    CIMXML_THROW(XMLParseException, "GetClass response holds no single class");
  return call.rsp.objects[0].cls;
}

void ClientCIMOMHandle::createClass(const String& ns, const CIMClass& cls) {
  INTRINSIC("CreateClass")
  call.req.iparams.push_back(IParamValue::Class("NewClass", cls));
  roundTrip(call);
}

void ClientCIMOMHandle::modifyClass(const String& ns, const CIMClass& cls) {
  INTRINSIC("ModifyClass")
  call.req.iparams.push_back(IParamValue::Class("ModifiedClass", cls));
  roundTrip(call);
}

void ClientCIMOMHandle::deleteClass(const String& ns, const String& className) {
  INTRINSIC("DeleteClass")
  call.req.iparams.push_back(IParamValue::ClassName("ClassName", className));
  roundTrip(call);
}

CIMValue ClientCIMOMHandle::invokeMethod(const String& ns, const CIMObjectPath& path, const String& methodName,
                                         const CIMParamValueArray& in, CIMParamValueArray& out) {
  // Extrinsic calls are built by hand, since INTRINSIC sets intrinsic to true.
  Call call;
  call.req.intrinsic = false;
  call.req.method = methodName;
  call.req.nameSpace = ns;
  call.req.target = path;
  // Namespace and host are cleared from the target so that the CIMObject header, built from
  // nameSpace plus the target, names the namespace only once.
  call.req.target.setNameSpace(String());
  call.req.target.setHost(String());
  call.req.params = in;
  roundTrip(call);
  // Output parameters are appended to `out`, so anything it already held stays in front.
  for (auto& p : call.rsp.outParams) out.push_back(std::move(p));
  return call.rsp.returnValue;
}

}  // namespace CimXml
