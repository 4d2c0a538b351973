// One static wrapper per CIM operation. Each locks the client for the whole
// call, clears its failure record, performs the operation, and turns every
// exception into a recorded failure with two log lines. The result is the
// recorded exception id: 0 on success, the CIM library's sub-class id, or -1
// for any other exception. Out-arguments are written only on success.
#pragma once

#include "zubcim/client.h"

namespace ZubCim {

class Util {
 public:
  // Deep, not local-only, without qualifiers and class origin, all properties.
  static int enumerateInstances(const ClientRef& client, const String& className,
                                CimXml::CIMInstanceEnumeration& instances);
  static int enumerateInstances(const ClientRef& client, const String& className, bool deep, bool localOnly,
                                bool includeQualifiers, bool includeClassOrigin,
                                const CimXml::StringArray* propertyList, CimXml::CIMInstanceEnumeration& instances);
  static int enumerateInstanceNames(const ClientRef& client, const String& className,
                                    CimXml::CIMObjectPathEnumeration& paths);
  // Always in the query language "wql2".
  static int execQuery(const ClientRef& client, const String& query, CimXml::CIMInstanceEnumeration& instances);
  static int invokeMethod(const ClientRef& client, const CimXml::CIMObjectPath& path, const String& method,
                          const CimXml::CIMParamValueArray& in, CimXml::CIMParamValueArray& out,
                          CimXml::CIMValue& returnValue);
  static int modifyClass(const ClientRef& client, const CimXml::CIMClass& cls);
  static int createClass(const ClientRef& client, const CimXml::CIMClass& cls);
  static int deleteClass(const ClientRef& client, const String& className);
  // With qualifiers, all properties.
  static int modifyInstance(const ClientRef& client, const CimXml::CIMInstance& instance);
  // The new instance's path goes through `path` when it is not null.
  static int createInstance(const ClientRef& client, const CimXml::CIMInstance& instance,
                            CimXml::CIMObjectPath* path);
  static int deleteInstance(const ClientRef& client, const CimXml::CIMObjectPath& path);
  static int setProperty(const ClientRef& client, const CimXml::CIMObjectPath& path, const String& name,
                         const CimXml::CIMValue& value);
  static int getProperty(const ClientRef& client, const CimXml::CIMObjectPath& path, const String& name,
                         CimXml::CIMValue& value);
  // Associators of the instance's path (the client's namespace and the
  // instance's keys); empty class names are left out of the request.
  static int associators(const ClientRef& client, const CimXml::CIMInstance& instance,
                         CimXml::CIMInstanceEnumeration& instances, const String& resultClass,
                         const String& assocClass);
};

}  // namespace ZubCim
