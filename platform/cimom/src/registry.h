// Providers by class name: loaded from the registration file (one line per
// class: "<class> <provider name> <library>", '#' comments; a library path
// without a leading '/' is taken from the file's folder) by their factory
// names <provider>_Create_InstanceMI, _Create_MethodMI and
// _Create_AssociationMI, plus built-in providers. Class declarations for
// GetClass and for typing untyped method parameters come from MOF files.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmpi/cmpimi.h"

struct XPROVIDER {
  std::string name;
  std::string library;
  CmpiInstanceMI* instanceMI = nullptr;
  CmpiMethodMI* methodMI = nullptr;
  CmpiAssociationMI* associationMI = nullptr;
};

class CProviderRegistry {
 public:
  explicit CProviderRegistry(const CmpiBroker& broker) : m_broker(broker) {}
  ~CProviderRegistry();
  // Throw std::runtime_error with the reason.
  void LoadRegistration(const std::string& file);
  void LoadClasses(const std::string& mofFile);
  void AddClasses(const std::string& mofText, const std::string& name);
  // A built-in provider object (owned from now on) serving `className`.
  void AddBuiltin(const std::string& className, CmpiBaseMI* owner, CmpiInstanceMI* inst, CmpiMethodMI* method);

  // By class name, ignoring case; nullptr when nobody serves the class.
  const XPROVIDER* Find(const std::string& className) const;
  const CimXml::CIMClass* FindClass(const std::string& className) const;
  // Every loaded class by its lower-case name.
  const std::map<std::string, CimXml::CIMClass>& Classes() const { return m_classes; }
  // Releases every provider (cleanup, unload). Called once at shutdown.
  void Shutdown();

 private:
  XPROVIDER* Load(const std::string& providerName, const std::string& library);
  static std::string Key(const std::string& className);

  CmpiBroker m_broker;
  std::map<std::string, XPROVIDER*> m_byClass;
  std::vector<std::unique_ptr<XPROVIDER>> m_providers;
  std::vector<void*> m_libraries;
  std::vector<std::unique_ptr<CmpiBaseMI>> m_builtins;
  std::map<std::string, CimXml::CIMClass> m_classes;
};
