// One connection to one CIM object manager (a peer cluster's, or for scripts
// any CIM server): a URL, a namespace and a credential callback, shared by
// reference counting, with a recursive lock and a record of the last failure.
//
// Every CIM call goes through the ZubCim::Util wrappers (zubcim/util.h),
// which hold the lock for the whole call and keep the failure record; the
// forwarding operations below take no lock and catch nothing.
#pragma once

#include <cstdint>

#include "cimxml/cimclient.h"
#include "zub/zubconnstate.h"

namespace ZubCim {

using CimXml::String;

class Client : public CimXml::IntrusiveCountableBase {
 public:
  // A new client (reference count 0: the caller wraps it in a reference), or
  // null after one log line. HTTPS always verifies the server's certificate
  // chain and host name: against caFile when one is given, otherwise against
  // the CA file of $CIMXML_CA_FILE or the system's trust store. Never throws.
  static Client* Create(const String& url, const String& nameSpace,
                        const CimXml::ClientAuthCBIFCRef& credentials,
                        const String& caFile = String());

  // May throw whatever the CIM library throws for the URL (an unresolvable
  // host, a malformed URL).
  Client(const String& url, const String& nameSpace, const CimXml::ClientAuthCBIFCRef& credentials,
         const String& caFile = String());
  ~Client() override;

  void lock() { m_mutex.acquire(); }
  void unlock() { m_mutex.release(); }

  // The failure record: the last failed call's exception id (the CIM
  // library's sub-class id, -1 for any other exception), its error code and
  // message; 0, 0 and "" after a successful wrapped call. Each read takes the
  // lock, so a field is never read while another thread's call writes it.
  int exceptionId() const;
  void setExceptionId(int id);
  int errorCode() const;
  String lastError() const;
  // Set by the wrappers, under the lock they hold.
  void clearFailure();
  void recordFailure(int id, int code, const String& message);

  const String& url() const { return m_url; }
  const String& nameSpace() const { return m_namespace; }

  // Time-outs of the transport in seconds; no lock (set before the client is
  // shared).
  void setConnectTimeout(int seconds);
  void setSendTimeout(int seconds);
  void setReceiveTimeout(int seconds);

  // A test call (the clusters the server serves): 1 when it worked, 0 with
  // the failure recorded and one log line. Exceptions other than the CIM
  // library's and the standard library's pass to the caller.
  int validate();

  // The peer connection state of a recorded failure.
  static _EZUBCONNSTATE TranslateExceptionToConnState(int id, int code);
  // The seconds a server that would not take the call (503) asked to wait
  // (0: it named none); -1 for any other failure.
  static int RetryAfterOf(int id, int code);

  // Forwarding operations: the client's namespace, the handle, no lock, no catch.
  CimXml::CIMInstanceEnumeration enumInstances(const String& className, bool deep, bool localOnly,
                                               bool includeQualifiers, bool includeClassOrigin,
                                               const CimXml::StringArray* propertyList);
  CimXml::CIMObjectPathEnumeration enumInstanceNames(const String& className);
  CimXml::CIMInstanceEnumeration execQuery(const String& query, const String& language);
  CimXml::CIMValue invokeMethod(const CimXml::CIMObjectPath& path, const String& method,
                                const CimXml::CIMParamValueArray& in, CimXml::CIMParamValueArray& out);
  void modifyClass(const CimXml::CIMClass& cls);
  void createClass(const CimXml::CIMClass& cls);
  void deleteClass(const String& className);
  void modifyInstance(const CimXml::CIMInstance& instance, bool includeQualifiers,
                      const CimXml::StringArray* propertyList);
  CimXml::CIMObjectPath createInstance(const CimXml::CIMInstance& instance);
  void deleteInstance(const CimXml::CIMObjectPath& path);
  void setProperty(const CimXml::CIMObjectPath& path, const String& name, const CimXml::CIMValue& value);
  CimXml::CIMValue getProperty(const CimXml::CIMObjectPath& path, const String& name);
  CimXml::CIMInstanceEnumeration associators(const CimXml::CIMObjectPath& path, const String& assocClass,
                                             const String& resultClass);

 private:
  mutable CimXml::Mutex m_mutex;
  int m_errorCode = 0;
  int m_exceptionId = 0;
  String m_lastError;
  const String m_url;
  const String m_namespace;
  CimXml::ClientCIMOMHandleRef m_handle;
};

typedef CimXml::IntrusiveReference<Client> ClientRef;

// Holds a reference to a client and its lock for one scope.
class ClientLocker {
 public:
  explicit ClientLocker(const ClientRef& client) : m_client(client) { m_client->lock(); }
  ~ClientLocker() {
    m_client->unlock();
    m_client.reset();
  }
  ClientLocker(const ClientLocker&) = delete;
  ClientLocker& operator=(const ClientLocker&) = delete;

 private:
  ClientRef m_client;
};

// "%s(what=%s,eCode=%d,eID=%d) at %s:%d ": the exception's type, message,
// error code, sub-class id, source file and line (the trailing blank belongs
// to the text). The engine's log lines of CIM failures use the same text.
String DescribeException(const CimXml::Exception& e);

}  // namespace ZubCim

extern "C" {
// The library's start-up and shut-down hooks; they keep no state.
uint32_t ZUBCIM_Init(void);
uint32_t ZUBCIM_Deinit(void);
}
