/*
 * Runs each CIM client operation through one shared wrapper: the client is locked, its recorded
 * failure cleared, the operation run, and any exception logged and recorded on the client, so
 * callers get an int code instead of an exception. Each public function supplies only the client
 * call and a number that tags its log lines. Results are assigned to out-arguments inside the
 * operation, so a throwing call leaves them as the caller had them.
 */
#include "zubcim/util.h"

#include <exception>
#include <utility>

#include "zub/zublog.h"

namespace ZubCim {

namespace {

using namespace CimXml;

// The steps every wrapper shares; `line` is the number its log lines carry.
template <class Operation>
int Wrapped(const ClientRef& client, int line, Operation operation) {
  // The locker lives until return, covering the clear, the call and the final read of the failure
  // code.
  ClientLocker locker(client);
  // Cleared first so that a failure left by an earlier call is not reported as this one's.
  client->clearFailure();
  try {
    operation(*client);
  } catch (const CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Caught an exception: %s", line, DescribeException(e).c_str());
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Client connection=%s", line, client->url().c_str());
    // The CIM library's own subclass id and error code are kept; the other exception kinds below
    // are recorded as -1, -1.
    client->recordFailure(e.getSubClassId(), e.getErrorCode(), e.getMessage());
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Caught a std::exception: %s", line, e.what());
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Client connection=%s", line, client->url().c_str());
    client->recordFailure(-1, -1, e.what());
  } catch (...) {
    // Recorded as a failure too: a caller must never take an empty
    // out-argument for a result.
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Caught an exception.", line);
    ZUBLIB_Log(LOG_ERR, "Util(%d.r862): Client connection=%s", line, client->url().c_str());
    client->recordFailure(-1, -1, "unknown exception");
  }
  // The code comes from the client's record rather than from the catch blocks, so it is whatever
  // recordFailure left, or the cleared state when nothing threw.
  return client->exceptionId();
}

}  // namespace

int Util::enumerateInstances(const ClientRef& client, const String& className, CIMInstanceEnumeration& instances) {
  return Wrapped(client, 71, [&](Client& c) {
    // Deep enumeration with local-only, qualifiers and class origin all off and no property list;
    // the longer overload lets callers choose these.
    instances = c.enumInstances(className, true, false, false, false, nullptr);
  });
}

int Util::enumerateInstances(const ClientRef& client, const String& className, bool deep, bool localOnly,
                             bool includeQualifiers, bool includeClassOrigin, const StringArray* propertyList,
                             CIMInstanceEnumeration& instances) {
  return Wrapped(client, 87, [&](Client& c) {
    instances = c.enumInstances(className, deep, localOnly, includeQualifiers, includeClassOrigin, propertyList);
  });
}

int Util::enumerateInstanceNames(const ClientRef& client, const String& className, CIMObjectPathEnumeration& paths) {
  return Wrapped(client, 96, [&](Client& c) { paths = c.enumInstanceNames(className); });
}

int Util::execQuery(const ClientRef& client, const String& query, CIMInstanceEnumeration& instances) {
  // The query is sent with the query language named "wql2".
  return Wrapped(client, 105, [&](Client& c) { instances = c.execQuery(query, "wql2"); });
}

int Util::invokeMethod(const ClientRef& client, const CIMObjectPath& path, const String& method,
                       const CIMParamValueArray& in, CIMParamValueArray& out, CIMValue& returnValue) {
  return Wrapped(client, 120, [&](Client& c) {
    CIMParamValueArray outParams;
    // Output parameters and the return value are gathered in locals and moved out only after
    // invokeMethod returns, so a throw leaves out and returnValue unchanged; RemoteFile's Call
    // relies on this by presetting the return value.
    CIMValue value = c.invokeMethod(path, method, in, outParams);
    out = std::move(outParams);
    returnValue = std::move(value);
  });
}

int Util::modifyClass(const ClientRef& client, const CIMClass& cls) {
  return Wrapped(client, 130, [&](Client& c) { c.modifyClass(cls); });
}

int Util::createClass(const ClientRef& client, const CIMClass& cls) {
  return Wrapped(client, 140, [&](Client& c) { c.createClass(cls); });
}

int Util::deleteClass(const ClientRef& client, const String& className) {
  return Wrapped(client, 150, [&](Client& c) { c.deleteClass(className); });
}

int Util::modifyInstance(const ClientRef& client, const CIMInstance& instance) {
  return Wrapped(client, 160, [&](Client& c) { c.modifyInstance(instance, true, nullptr); });
}

int Util::createInstance(const ClientRef& client, const CIMInstance& instance, CIMObjectPath* path) {
  return Wrapped(client, 175, [&](Client& c) {
    CIMObjectPath created = c.createInstance(instance);
    // The new path is optional: with a null path it is discarded, though the instance is still
    // created.
    if (path) *path = std::move(created);
  });
}

int Util::deleteInstance(const ClientRef& client, const CIMObjectPath& path) {
  return Wrapped(client, 185, [&](Client& c) { c.deleteInstance(path); });
}

int Util::setProperty(const ClientRef& client, const CIMObjectPath& path, const String& name,
                      const CIMValue& value) {
  return Wrapped(client, 197, [&](Client& c) { c.setProperty(path, name, value); });
}

int Util::getProperty(const ClientRef& client, const CIMObjectPath& path, const String& name, CIMValue& value) {
  return Wrapped(client, 209, [&](Client& c) { value = c.getProperty(path, name); });
}

int Util::associators(const ClientRef& client, const CIMInstance& instance, CIMInstanceEnumeration& instances,
                      const String& resultClass, const String& assocClass) {
  return Wrapped(client, 224, [&](Client& c) {
    // The path is built from the client's namespace and the instance. Note that the client call
    // takes the association class before the result class, the reverse of this function's
    // parameter order.
    CIMObjectPath path(c.nameSpace(), instance);
    instances = c.associators(path, assocClass, resultClass);
  });
}

}  // namespace ZubCim
