/*
 * Implements the client: a CIM handle built with TLS peer and host checks, a failure record kept
 * under the client's recursive mutex, and forwarding operations that call the handle in the
 * client's namespace. Create is the non-throwing way to build one, and validate is a test call
 * that takes the lock itself. The forwarding operations take no lock, so a caller must hold it for
 * the whole call, as the Util wrappers do. TranslateExceptionToConnState and RetryAfterOf read a
 * recorded id and code, so they apply only after a failure has been recorded.
 */
#include "zubcim/client.h"

#include <exception>
#include <new>

#include "zub/zublog.h"

namespace ZubCim {

using CimXml::MutexLock;

String DescribeException(const CimXml::Exception& e) {
  return String(e.type()) + "(what=" + e.getMessage() + ",eCode=" + std::to_string(e.getErrorCode()) +
         ",eID=" + std::to_string(e.getSubClassId()) + ") at " + (e.getFile() ? e.getFile() : "") + ":" +
         std::to_string(e.getLine()) + " ";
}

Client* Client::Create(const String& url, const String& nameSpace, const CimXml::ClientAuthCBIFCRef& credentials,
                       const String& caFile) {
  // The constructor throws when MakeHandle's createFromURL rejects the URL. Catching every
  // exception type here is what keeps Create from throwing, and the caller gets null instead.
  try {
    return new Client(url, nameSpace, credentials, caFile);
  } catch (const CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "Client(41.r862): Caught an exception: %s", DescribeException(e).c_str());
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Client(45.r862): Caught a std::exception: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "Client(49.r862): Caught an exception creating client.");
  }
  return nullptr;
}

namespace {

CimXml::ClientCIMOMHandleRef MakeHandle(const String& url, const CimXml::ClientAuthCBIFCRef& credentials,
                                        const String& caFile) {
  CimXml::SSLClientOptions tls;
  tls.caFile = caFile;
  // Both checks are set whatever caFile holds, so an empty caFile changes only which CA
  // certificates are used, never whether the chain and host name are checked.
  tls.verifyPeer = true;
  tls.verifyHost = true;
  return CimXml::ClientCIMOMHandle::createFromURL(url, credentials, tls);
}

}  // namespace

// m_handle is declared last, so the URL and namespace are already set when MakeHandle runs. If it
// throws, the members built so far are destroyed and ~Client does not run.
Client::Client(const String& url, const String& nameSpace, const CimXml::ClientAuthCBIFCRef& credentials,
               const String& caFile)
    : m_url(url), m_namespace(nameSpace), m_handle(MakeHandle(url, credentials, caFile)) {}

Client::~Client() {
  // Closing drops the kept-alive connection; releasing the handle wipes the
  // credentials the transport still holds.
  try {
    // close may throw, and a destructor that lets an exception escape during unwinding would end
    // the process, so any exception is swallowed here.
    m_handle->close();
  } catch (...) {
  }
}

int Client::exceptionId() const {
  // The mutex is recursive, so these accessors can also be called by a thread that already holds
  // the lock through a wrapper or a ClientLocker.
  MutexLock lock(m_mutex);
  return m_exceptionId;
}

void Client::setExceptionId(int id) {
  MutexLock lock(m_mutex);
  m_exceptionId = id;
}

int Client::errorCode() const {
  MutexLock lock(m_mutex);
  return m_errorCode;
}

String Client::lastError() const {
  MutexLock lock(m_mutex);
  return m_lastError;
}

void Client::clearFailure() {
  // The mutex is re-entered here as well, so the wrappers can call this while they hold the lock
  // for the whole operation.
  MutexLock lock(m_mutex);
  m_errorCode = 0;
  m_exceptionId = 0;
  m_lastError.clear();
}

void Client::recordFailure(int id, int code, const String& message) {
  MutexLock lock(m_mutex);
  m_exceptionId = id;
  m_errorCode = code;
  m_lastError = message;
}

// Each setter goes straight to the handle's protocol handler, so it only affects calls made after
// it.
void Client::setConnectTimeout(int seconds) { m_handle->getWBEMProtocolHandler()->setConnectTimeout(seconds); }
void Client::setSendTimeout(int seconds) { m_handle->getWBEMProtocolHandler()->setSendTimeout(seconds); }
void Client::setReceiveTimeout(int seconds) { m_handle->getWBEMProtocolHandler()->setReceiveTimeout(seconds); }

int Client::validate() {
  // A plain lock, not a ClientLocker: the engine validates a client that may
  // not be held by a reference yet.
  MutexLock lock(m_mutex);
  try {
    // The enumeration itself is discarded; only whether the call throws matters. Any exception
    // type not caught below still leaves through the caller, and MutexLock releases the lock on
    // the way out.
    enumInstances("Tarvex_FarwatchCluster", true, false, false, false, nullptr);
    return 1;
  } catch (const CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "Client(102.r862): Caught an exception: %s", DescribeException(e).c_str());
    recordFailure(e.getSubClassId(), e.getErrorCode(), e.getMessage());
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Client(109.r862): Caught a std::exception: %s", e.what());
    // With no CIM sub-class, both the id and the code are recorded as -1.
    recordFailure(-1, -1, e.what());
  }
  return 0;
}

_EZUBCONNSTATE Client::TranslateExceptionToConnState(int id, int code) {
  switch (id) {
    case CimXml::CIMEXC_CIM:
      // A CIM error counts as "not authorized" only for access denied; any other CIM error code
      // gives an unknown state.
      return code == CimXml::CIM_ERR_ACCESS_DENIED ? CONN_NOT_AUTHORIZED : CONN_UNKNOWN;
    case CimXml::CIMEXC_HTTP:
    case CimXml::CIMEXC_AUTHENTICATION:
    case 8001:
      return CONN_INVALID_CREDENTIALS;
    // A peer that will not take the call now (503) is no wrong password: it
    // is out of reach for this attempt, as one that does not answer.
    case CimXml::CIMEXC_SERVICE_UNAVAILABLE:
    case CimXml::CIMEXC_UNKNOWN_HOST:
    case CimXml::CIMEXC_SOCKET_ADDRESS:
    case CimXml::CIMEXC_SOCKET:
    case CimXml::CIMEXC_SOCKET_TIMEOUT:
    case CimXml::CIMEXC_MALFORMED_URL:
      return CONN_CANNOT_CONNECT;
    default:
      return CONN_UNKNOWN;
  }
}

int Client::RetryAfterOf(int id, int code) {
  // The code of a service-unavailable failure carries the delay the server asked for. For example,
  // code 30 gives 30, code 0 or a negative code gives 0, and a socket failure gives -1.
  if (id != CimXml::CIMEXC_SERVICE_UNAVAILABLE) return -1;
  return code > 0 ? code : 0;
}

CimXml::CIMInstanceEnumeration Client::enumInstances(const String& className, bool deep, bool localOnly,
                                                     bool includeQualifiers, bool includeClassOrigin,
                                                     const CimXml::StringArray* propertyList) {
  return m_handle->enumInstances(m_namespace, className, deep, localOnly, includeQualifiers, includeClassOrigin,
                                 propertyList);
}

CimXml::CIMObjectPathEnumeration Client::enumInstanceNames(const String& className) {
  return m_handle->enumInstanceNames(m_namespace, className);
}

CimXml::CIMInstanceEnumeration Client::execQuery(const String& query, const String& language) {
  return m_handle->execQuery(m_namespace, query, language);
}

CimXml::CIMValue Client::invokeMethod(const CimXml::CIMObjectPath& path, const String& method,
                                      const CimXml::CIMParamValueArray& in, CimXml::CIMParamValueArray& out) {
  return m_handle->invokeMethod(m_namespace, path, method, in, out);
}

void Client::modifyClass(const CimXml::CIMClass& cls) { m_handle->modifyClass(m_namespace, cls); }
void Client::createClass(const CimXml::CIMClass& cls) { m_handle->createClass(m_namespace, cls); }
void Client::deleteClass(const String& className) { m_handle->deleteClass(m_namespace, className); }

void Client::modifyInstance(const CimXml::CIMInstance& instance, bool includeQualifiers,
                            const CimXml::StringArray* propertyList) {
  m_handle->modifyInstance(m_namespace, instance, includeQualifiers, propertyList);
}

CimXml::CIMObjectPath Client::createInstance(const CimXml::CIMInstance& instance) {
  return m_handle->createInstance(m_namespace, instance);
}

void Client::deleteInstance(const CimXml::CIMObjectPath& path) { m_handle->deleteInstance(m_namespace, path); }

void Client::setProperty(const CimXml::CIMObjectPath& path, const String& name, const CimXml::CIMValue& value) {
  m_handle->setProperty(m_namespace, path, name, value);
}

CimXml::CIMValue Client::getProperty(const CimXml::CIMObjectPath& path, const String& name) {
  return m_handle->getProperty(m_namespace, path, name);
}

CimXml::CIMInstanceEnumeration Client::associators(const CimXml::CIMObjectPath& path, const String& assocClass,
                                                   const String& resultClass) {
  // The role and result-role filters are sent empty, qualifiers and class origin are left out, and
  // the null property list asks for every property.
  return m_handle->associators(m_namespace, path, assocClass, resultClass, String(), String(), false, false,
                               nullptr);
}

}  // namespace ZubCim

// Both hooks return 0 on every call.
extern "C" uint32_t ZUBCIM_Init(void) { return 0; }

extern "C" uint32_t ZUBCIM_Deinit(void) { return 0; }
