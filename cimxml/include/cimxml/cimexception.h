// Failures of the CIM library. Every exception carries a sub-class id and an
// error code; callers turn the id into a connection state, so the ids are
// fixed values and never change.
#pragma once

#include <exception>
#include <string>

namespace CimXml {

typedef std::string String;

// Sub-class ids.
enum ECIMEXCEPTIONID : int {
  CIMEXC_CIM = 1,              // the server answered with a CIM error; code = CIM status
  CIMEXC_HTTP = 3,             // unexpected HTTP status; code = HTTP status
  CIMEXC_AUTHENTICATION = 7,   // credentials refused (401) or none to give
  CIMEXC_UNKNOWN_HOST = 9,     // host name does not resolve
  CIMEXC_SOCKET_ADDRESS = 10,  // address cannot be used (bad port, bad address)
  CIMEXC_SOCKET = 11,          // connection refused, reset or dropped
  CIMEXC_SOCKET_TIMEOUT = 12,  // connect, send or receive time-out
  // The server will not take the call now (HTTP 503); code = the seconds its
  // Retry-After asked to wait, 0 when it named none. Not a refused login.
  CIMEXC_SERVICE_UNAVAILABLE = 13,
  CIMEXC_MALFORMED_URL = 42,   // URL cannot be parsed
  CIMEXC_SSL = 51,             // TLS handshake or certificate verification failed
  CIMEXC_XML_PARSE = 101,      // a document or message that does not parse
  CIMEXC_OUT_OF_BOUNDS = 102,  // index outside an array
  CIMEXC_VALUE_CAST = 103,     // value read as a type it does not hold, or null
  CIMEXC_DATETIME = 104,       // text that is no CIM datetime
  CIMEXC_IO = 105,             // local failure of the transport (setup, resources)
  CIMEXC_INVALID_ARGUMENT = 106,  // a value that cannot be encoded or used
};

class Exception : public std::exception {
 public:
  Exception(const char* file, int line, const String& message, int errorCode = 0);
  ~Exception() override;

  const char* what() const noexcept override { return m_message.c_str(); }
  const String& getMessage() const { return m_message; }
  int getErrorCode() const { return m_errorCode; }
  const char* getFile() const { return m_file; }
  int getLine() const { return m_line; }
  // The concrete class name, such as "CimXml::SocketException".
  virtual const char* type() const = 0;
  virtual int getSubClassId() const = 0;
  virtual Exception* clone() const = 0;
  // "type: message (code N, id M)" for logs.
  String describe() const;

 private:
  const char* m_file;
  int m_line;
  String m_message;
  int m_errorCode;
};

#define CIMXML_DECLARE_EXCEPTION(NAME, ID)                                        \
  class NAME : public Exception {                                                 \
   public:                                                                        \
    NAME(const char* file, int line, const String& message, int errorCode = 0)   \
        : Exception(file, line, message, errorCode) {}                            \
    const char* type() const override { return "CimXml::" #NAME; }               \
    int getSubClassId() const override { return ID; }                             \
    Exception* clone() const override { return new NAME(*this); }                \
  };

CIMXML_DECLARE_EXCEPTION(HTTPException, CIMEXC_HTTP)
CIMXML_DECLARE_EXCEPTION(AuthenticationException, CIMEXC_AUTHENTICATION)
CIMXML_DECLARE_EXCEPTION(UnknownHostException, CIMEXC_UNKNOWN_HOST)
CIMXML_DECLARE_EXCEPTION(SocketAddressException, CIMEXC_SOCKET_ADDRESS)
CIMXML_DECLARE_EXCEPTION(SocketException, CIMEXC_SOCKET)
CIMXML_DECLARE_EXCEPTION(SocketTimeoutException, CIMEXC_SOCKET_TIMEOUT)
CIMXML_DECLARE_EXCEPTION(ServiceUnavailableException, CIMEXC_SERVICE_UNAVAILABLE)
CIMXML_DECLARE_EXCEPTION(MalformedURLException, CIMEXC_MALFORMED_URL)
CIMXML_DECLARE_EXCEPTION(SSLException, CIMEXC_SSL)
CIMXML_DECLARE_EXCEPTION(XMLParseException, CIMEXC_XML_PARSE)
CIMXML_DECLARE_EXCEPTION(OutOfBoundsException, CIMEXC_OUT_OF_BOUNDS)
CIMXML_DECLARE_EXCEPTION(ValueCastException, CIMEXC_VALUE_CAST)
CIMXML_DECLARE_EXCEPTION(DateTimeException, CIMEXC_DATETIME)
CIMXML_DECLARE_EXCEPTION(IOException, CIMEXC_IO)
CIMXML_DECLARE_EXCEPTION(InvalidArgumentException, CIMEXC_INVALID_ARGUMENT)

// CIM status codes of the CIM operations protocol.
enum ECIMSTATUS : int {
  CIM_ERR_FAILED = 1,
  CIM_ERR_ACCESS_DENIED = 2,
  CIM_ERR_INVALID_NAMESPACE = 3,
  CIM_ERR_INVALID_PARAMETER = 4,
  CIM_ERR_INVALID_CLASS = 5,
  CIM_ERR_NOT_FOUND = 6,
  CIM_ERR_NOT_SUPPORTED = 7,
  CIM_ERR_CLASS_HAS_CHILDREN = 8,
  CIM_ERR_CLASS_HAS_INSTANCES = 9,
  CIM_ERR_INVALID_SUPERCLASS = 10,
  CIM_ERR_ALREADY_EXISTS = 11,
  CIM_ERR_NO_SUCH_PROPERTY = 12,
  CIM_ERR_TYPE_MISMATCH = 13,
  CIM_ERR_QUERY_LANGUAGE_NOT_SUPPORTED = 14,
  CIM_ERR_INVALID_QUERY = 15,
  CIM_ERR_METHOD_NOT_AVAILABLE = 16,
  CIM_ERR_METHOD_NOT_FOUND = 17,
};

// The symbolic name of a status code ("CIM_ERR_NOT_FOUND"), or "CIM_ERR_UNKNOWN".
const char* CIMStatusName(int code);

// A CIM error; the error code is the CIM status code.
class CIMException : public Exception {
 public:
  CIMException(const char* file, int line, int status, const String& description = String());
  const char* type() const override { return "CimXml::CIMException"; }
  int getSubClassId() const override { return CIMEXC_CIM; }
  Exception* clone() const override { return new CIMException(*this); }
  int getStatus() const { return getErrorCode(); }
  const String& getDescription() const { return m_description; }

 private:
  String m_description;
};

#define CIMXML_THROW(CLASS, MESSAGE) throw CLASS(__FILE__, __LINE__, (MESSAGE))
#define CIMXML_THROW_CODE(CLASS, MESSAGE, CODE) throw CLASS(__FILE__, __LINE__, (MESSAGE), (CODE))
#define CIMXML_THROW_CIM(STATUS, DESCRIPTION) \
  throw ::CimXml::CIMException(__FILE__, __LINE__, (STATUS), (DESCRIPTION))

}  // namespace CimXml
