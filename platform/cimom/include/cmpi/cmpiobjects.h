// Object paths, instances, method arguments, the invocation context, the
// result collector and the broker of the provider binding.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cimxml/cimobject.h"
#include "cmpi/cmpidata.h"

class CmpiObjectPath {
 public:
  CmpiObjectPath(const char* nameSpace, const char* className);
  explicit CmpiObjectPath(const CimXml::CIMObjectPath& p) : m_path(p) {}
  CmpiString getNameSpace() const;
  void setNameSpace(const char* ns);
  CmpiString getHostname() const;
  CmpiString getClassName() const;
  void setClassName(const char* cn);
  // The key's value; CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY) when absent.
  CmpiData getKey(const char* name) const;
  void setKey(const char* name, const CmpiData& value);
  unsigned getKeyCount() const;
  // Key by position; its name goes to *name when given.
  CmpiData getKey(unsigned index, CmpiString* name = nullptr) const;
  bool classPathIsA(const char* className) const;
  std::string toString() const { return m_path.toString(); }
  const CimXml::CIMObjectPath& getCIMObjectPath() const { return m_path; }

 private:
  CimXml::CIMObjectPath m_path;
};

class CmpiInstance {
 public:
  // An instance of the path's class whose keys are the path's keys.
  explicit CmpiInstance(const CmpiObjectPath& path);
  explicit CmpiInstance(const CimXml::CIMInstance& inst, const CimXml::CIMObjectPath& path);
  void setProperty(const char* name, const CmpiData& value);
  void setProperty(const char* name, CmpiData&& value);
  // CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY) when absent.
  CmpiData getProperty(const char* name) const;
  unsigned getPropertyCount() const;
  CmpiData getProperty(unsigned index, CmpiString* name = nullptr) const;
  // Class name, namespace and keys of the instance.
  CmpiObjectPath getObjectPath() const;
  const CimXml::CIMInstance& getCIMInstance() const { return m_inst; }
  const CimXml::CIMObjectPath& getPath() const { return m_path; }

 private:
  friend class CmpiResult;
  CimXml::CIMInstance m_inst;
  CimXml::CIMObjectPath m_path;
};

class CmpiArgs {
 public:
  CmpiArgs() = default;
  explicit CmpiArgs(const CimXml::CIMParamValueArray& params) : m_params(params) {}
  void setArg(const char* name, const CmpiData& value);
  // CmpiStatus(CMPI_RC_ERR_NOT_FOUND) when absent.
  CmpiData getArg(const char* name) const;
  unsigned getArgCount() const { return static_cast<unsigned>(m_params.size()); }
  CmpiData getArg(unsigned index, CmpiString* name = nullptr) const;
  const CimXml::CIMParamValueArray& getParams() const { return m_params; }

 private:
  CimXml::CIMParamValueArray m_params;
};

// Named entries of the invocation; the object manager sets "CMPIPrincipal"
// to the authenticated user's name.
class CmpiContext {
 public:
  // CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY) when absent.
  CmpiData getEntry(const char* name) const;
  void setEntry(const char* name, const CmpiData& value);

 private:
  std::vector<std::pair<std::string, CmpiData>> m_entries;
};

// Collects what an operation returns. With an instance sink the object
// manager takes each instance as the provider returns it (and encodes it
// while the provider builds the next) instead of collecting them.
class CmpiResult {
 public:
  typedef std::function<void(CimXml::CIMInstance&&, CimXml::CIMObjectPath&&)> InstanceSink;
  void setInstanceSink(InstanceSink sink) { m_sink = std::move(sink); }

  void returnData(const CmpiData& d) { m_data.push_back(d); }
  void returnData(const CmpiObjectPath& p) { m_paths.push_back(p.getCIMObjectPath()); }
  void returnData(const CmpiInstance& i);
  // Takes the instance over instead of copying it.
  void returnData(CmpiInstance&& i);
  void returnDone() { m_done = true; }

  const std::vector<CmpiData>& data() const { return m_data; }
  const std::vector<CimXml::CIMObjectPath>& paths() const { return m_paths; }
  std::vector<CimXml::CIMObjectPath>& paths() { return m_paths; }
  // Returned instances with the paths they carry.
  std::vector<std::pair<CimXml::CIMInstance, CimXml::CIMObjectPath>>& instances() { return m_instances; }
  bool done() const { return m_done; }

 private:
  std::vector<CmpiData> m_data;
  std::vector<CimXml::CIMObjectPath> m_paths;
  std::vector<std::pair<CimXml::CIMInstance, CimXml::CIMObjectPath>> m_instances;
  InstanceSink m_sink;
  bool m_done = false;
};

// The object manager as providers see it.
class CmpiBroker {
 public:
  explicit CmpiBroker(const char* name = "cimomd") : m_name(name) {}
  const char* getName() const { return m_name.c_str(); }

 private:
  std::string m_name;
};

// The C names the factories use.
typedef CmpiBroker CMPIBroker;
typedef CmpiContext CMPIContext;
