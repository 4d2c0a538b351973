/*
 * Loads CMPI provider libraries with dlopen and maps class names to the instance, method and
 * association interfaces their factory functions return, beside built-in providers and class
 * declarations read from MOF text. Every lookup map is keyed by Key's lower-cased name, so class
 * names match whatever their case. LoadRegistration reads one class per line and goes through
 * Load, which opens each library and provider pair only once. Shutdown releases every interface,
 * drops all tables and closes the libraries; it runs from the destructor too.
 */
#include "registry.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cimomlog.h"
#include "configlines.h"
#include "mof.h"

// Lower-cases byte by byte through tolower, so "Test_Widget" and "TEST_WIDGET" both become
// "test_widget"; this one key is what makes Find and FindClass ignore case.
std::string CProviderRegistry::Key(const std::string& className) {
  std::string k = className;
  for (auto& c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return k;
}

CProviderRegistry::~CProviderRegistry() { Shutdown(); }

XPROVIDER* CProviderRegistry::Load(const std::string& providerName, const std::string& library) {
  // The same provider name from the same library is opened once, so several registration lines for
  // different classes share one XPROVIDER and one set of interfaces.
  for (auto& p : m_providers)
    if (p->name == providerName && p->library == library) return p.get();
  // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
  // this library's symbols from resolving those of libraries opened after it.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) throw std::runtime_error("cannot load provider library " + library + ": " + dlerror());
  // Recorded before any factory runs, so Shutdown closes the handle even when a check below throws
  // and the provider is never registered.
  m_libraries.push_back(lib);
  auto prov = std::make_unique<XPROVIDER>();
  prov->name = providerName;
  prov->library = library;
  CmpiContext ctx;
  CMPIStatus st{CMPI_RC_OK, nullptr};
  // Factory names are the provider name plus a fixed suffix: provider "Widget" is looked up as
  // "Widget_Create_InstanceMI" and so on; a symbol that is absent gives nullptr and that interface
  // is skipped.
  auto sym = [&](const char* kind) { return dlsym(lib, (providerName + kind).c_str()); };
  if (void* f = sym("_Create_InstanceMI")) {
    CMPIInstanceMI* mi = reinterpret_cast<CmpiInstanceFactory>(f)(&m_broker, &ctx, &st);
    // An interface counts only with a handle, a function table and a table version of at least
    // 100; anything less stops the load with an error.
    if (!mi || !mi->hdl || !mi->ft || mi->ft->ftVersion < 100)
      throw std::runtime_error(providerName + "_Create_InstanceMI gave no usable interface");
    prov->instanceMI = mi->hdl;
  }
  if (void* f = sym("_Create_MethodMI")) {
    CMPIMethodMI* mi = reinterpret_cast<CmpiMethodFactory>(f)(&m_broker, &ctx, &st);
    if (!mi || !mi->hdl || !mi->ft || mi->ft->ftVersion < 100)
      throw std::runtime_error(providerName + "_Create_MethodMI gave no usable interface");
    prov->methodMI = mi->hdl;
  }
  if (void* f = sym("_Create_AssociationMI")) {
    CMPIAssociationMI* mi = reinterpret_cast<CmpiAssociationFactory>(f)(&m_broker, &ctx, &st);
    if (!mi || !mi->hdl || !mi->ft || mi->ft->ftVersion < 100)
      throw std::runtime_error(providerName + "_Create_AssociationMI gave no usable interface");
    prov->associationMI = mi->hdl;
  }
  // At least one of the three factories must exist, or the provider serves nothing.
  if (!prov->instanceMI && !prov->methodMI && !prov->associationMI)
    throw std::runtime_error(library + " has no factory of provider " + providerName);
  CimomLog(CIMOMLOG_INFO, "provider %s loaded from %s", providerName.c_str(), library.c_str());
  m_providers.push_back(std::move(prov));
  return m_providers.back().get();
}

void CProviderRegistry::LoadRegistration(const std::string& file) {
  std::vector<XCONFIGLINE> lines;
  if (!ReadConfigLines(file, lines)) throw std::runtime_error("cannot read registration file " + file);
  for (const auto& l : lines) {
    std::istringstream ls(l.text);
    std::string cls, name, lib, extra;
    ls >> cls;
    // Exactly three words per line: fewer fails the extraction, a fourth is caught by the extra
    // read, and both report the file and line number.
    if (!(ls >> name >> lib) || (ls >> extra))
      throw std::runtime_error(file + ":" + std::to_string(l.number) + ": expected <class> <provider> <library>");
    // A relative library path is taken from the registration file's folder.
    lib = BesideFile(file, lib);
    // Names that differ only in case count as the same class here, since both pass through Key.
    if (m_byClass.count(Key(cls)))
      throw std::runtime_error(file + ":" + std::to_string(l.number) + ": class " + cls + " registered twice");
    m_byClass[Key(cls)] = Load(name, lib);
  }
}

void CProviderRegistry::AddClasses(const std::string& mofText, const std::string& name) {
  // A later class of the same name, in any case, replaces an earlier one, across calls as well.
  for (const auto& c : ParseMof(mofText, name)) m_classes[Key(c.getName())] = c;
}

void CProviderRegistry::LoadClasses(const std::string& mofFile) {
  for (const auto& c : ReadMofFile(mofFile)) m_classes[Key(c.getName())] = c;
}

void CProviderRegistry::AddBuiltin(const std::string& className, CmpiBaseMI* owner, CmpiInstanceMI* inst,
                                   CmpiMethodMI* method) {
  // The registry owns `owner` from here on; it lives until Shutdown. The XPROVIDER's library stays
  // empty, which Shutdown reads to skip the release calls for it.
  m_builtins.emplace_back(owner);
  auto prov = std::make_unique<XPROVIDER>();
  prov->name = "builtin:" + className;
  prov->instanceMI = inst;
  prov->methodMI = method;
  // Replaces whatever provider the class had, including one from the registration file.
  m_byClass[Key(className)] = prov.get();
  m_providers.push_back(std::move(prov));
}

const XPROVIDER* CProviderRegistry::Find(const std::string& className) const {
  auto it = m_byClass.find(Key(className));
  return it == m_byClass.end() ? nullptr : it->second;
}

const CimXml::CIMClass* CProviderRegistry::FindClass(const std::string& className) const {
  auto it = m_classes.find(Key(className));
  // The pointer points into m_classes; a later declaration of the same class overwrites what it
  // points to.
  return it == m_classes.end() ? nullptr : &it->second;
}

void CProviderRegistry::Shutdown() {
  CmpiContext ctx;
  for (auto& p : m_providers) {
    // A provider whose cleanup throws is logged, and the remaining providers are still released.
    if (p->library.empty()) continue;  // built-ins go with m_builtins
    try {
      if (p->instanceMI) CmpiReleaseMI(p->instanceMI, ctx);
      if (p->methodMI) CmpiReleaseMI(p->methodMI, ctx);
      if (p->associationMI) CmpiReleaseMI(p->associationMI, ctx);
    } catch (...) {
      CimomLog(CIMOMLOG_ERROR, "provider %s failed in its cleanup", p->name.c_str());
    }
  }
  // Every pointer into provider code is dropped before dlclose unmaps the libraries; afterwards
  // all containers are empty, so the destructor's call does nothing more.
  m_byClass.clear();
  m_providers.clear();
  m_builtins.clear();
  for (void* lib : m_libraries) dlclose(lib);
  m_libraries.clear();
}
