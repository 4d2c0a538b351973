// The CIM-XML client: one handle per CIM object manager URL.
//
//   auto h = ClientCIMOMHandle::createFromURL("https://10.0.0.1:5989", authCb);
//   h->getWBEMProtocolHandler()->setReceiveTimeout(30);
//   CIMInstanceEnumeration e = h->enumInstances("root/cimv2", "Some_Class");
//
// Failures throw the exceptions of cimexception.h. HTTPS verifies the
// server's certificate and host name against the CA file of the options
// (or of the environment variable CIMXML_CA_FILE, or the system's store).
#pragma once

#include "cimxml/cimobject.h"
#include "cimxml/cimref.h"

namespace CimXml {

// Supplies user name and password when the server asks for them.
class ClientAuthCBIFC : public IntrusiveCountableBase {
 public:
  // realm: the server's authentication realm; details: the URL. Returns false
  // when there are no credentials to give.
  virtual bool getCredentials(const String& realm, String& name, String& password,
                              const String& details) = 0;
};
typedef IntrusiveReference<ClientAuthCBIFC> ClientAuthCBIFCRef;

struct SSLClientOptions {
  String caFile;  // empty: $CIMXML_CA_FILE, else the system's trust store
  bool verifyPeer = true;
  bool verifyHost = true;
};

// The transport of a handle, with its time-outs (seconds; 0 = no limit).
class CIMProtocolIFC : public IntrusiveCountableBase {
 public:
  virtual void setConnectTimeout(int seconds) = 0;
  virtual void setSendTimeout(int seconds) = 0;
  virtual void setReceiveTimeout(int seconds) = 0;
  virtual int getConnectTimeout() const = 0;
  virtual int getSendTimeout() const = 0;
  virtual int getReceiveTimeout() const = 0;
  // Accept gzip response bodies (default on) and gzip request bodies (default off).
  virtual void setCompression(bool acceptGzip, bool compressRequests) = 0;
  // Drops the kept-alive connection.
  virtual void close() = 0;
};
typedef IntrusiveReference<CIMProtocolIFC> CIMProtocolIFCRef;

class HTTPClient;

class ClientCIMOMHandle : public IntrusiveCountableBase {
 public:
  // Makes a handle for "http[s]://[user:password@]host[:port][/path]" (default
  // ports 5988 and 5989, path "/cimom"). The host name is resolved now
  // (UnknownHostException); no connection is opened until the first call.
  // Credentials in the URL are used first; the callback is asked when the
  // server refuses or asks for them.
  static IntrusiveReference<ClientCIMOMHandle> createFromURL(
      const String& url, const ClientAuthCBIFCRef& authCb = ClientAuthCBIFCRef(),
      const SSLClientOptions& ssl = SSLClientOptions());
  ~ClientCIMOMHandle() override;

  CIMProtocolIFCRef getWBEMProtocolHandler() const;
  void close();
  const String& getURL() const { return m_url; }

  // Intrinsic operations. A property list of nullptr asks for all properties.
  CIMInstance getInstance(const String& ns, const CIMObjectPath& path, bool localOnly = false,
                          bool includeQualifiers = false, bool includeClassOrigin = false,
                          const StringArray* propertyList = nullptr);
  CIMInstanceEnumeration enumInstances(const String& ns, const String& className, bool deep = true,
                                       bool localOnly = false, bool includeQualifiers = false,
                                       bool includeClassOrigin = false,
                                       const StringArray* propertyList = nullptr);
  CIMObjectPathEnumeration enumInstanceNames(const String& ns, const String& className);
  CIMObjectPath createInstance(const String& ns, const CIMInstance& instance);
  // The instance's path is made of its class name and keys.
  void modifyInstance(const String& ns, const CIMInstance& instance, bool includeQualifiers = true,
                      const StringArray* propertyList = nullptr);
  void deleteInstance(const String& ns, const CIMObjectPath& path);
  CIMInstanceEnumeration execQuery(const String& ns, const String& query, const String& language);
  CIMInstanceEnumeration associators(const String& ns, const CIMObjectPath& path,
                                     const String& assocClass = String(),
                                     const String& resultClass = String(),
                                     const String& role = String(), const String& resultRole = String(),
                                     bool includeQualifiers = false, bool includeClassOrigin = false,
                                     const StringArray* propertyList = nullptr);
  CIMObjectPathEnumeration associatorNames(const String& ns, const CIMObjectPath& path,
                                           const String& assocClass = String(),
                                           const String& resultClass = String(),
                                           const String& role = String(),
                                           const String& resultRole = String());
  CIMInstanceEnumeration references(const String& ns, const CIMObjectPath& path,
                                    const String& resultClass = String(), const String& role = String(),
                                    bool includeQualifiers = false, bool includeClassOrigin = false,
                                    const StringArray* propertyList = nullptr);
  CIMObjectPathEnumeration referenceNames(const String& ns, const CIMObjectPath& path,
                                          const String& resultClass = String(),
                                          const String& role = String());
  // The value as the server sent it: untyped values arrive as strings.
  CIMValue getProperty(const String& ns, const CIMObjectPath& path, const String& name);
  void setProperty(const String& ns, const CIMObjectPath& path, const String& name, const CIMValue& value);
  CIMClass getClass(const String& ns, const String& className, bool localOnly = false,
                    bool includeQualifiers = true, bool includeClassOrigin = false,
                    const StringArray* propertyList = nullptr);
  void createClass(const String& ns, const CIMClass& cls);
  void modifyClass(const String& ns, const CIMClass& cls);
  void deleteClass(const String& ns, const String& className);

  // Extrinsic method call; the return value (null when the method returned
  // none) and the output parameters (appended to `out`).
  CIMValue invokeMethod(const String& ns, const CIMObjectPath& path, const String& methodName,
                        const CIMParamValueArray& in, CIMParamValueArray& out);

 private:
  ClientCIMOMHandle(const String& url, HTTPClient* http);
  struct Call;
  // Sends one request and returns the decoded response; throws on failure.
  void roundTrip(Call& call);

  String m_url;
  IntrusiveReference<HTTPClient> m_http;
  Mutex m_mutex;
  uint64_t m_nextId = 1;
};
typedef IntrusiveReference<ClientCIMOMHandle> ClientCIMOMHandleRef;

}  // namespace CimXml
