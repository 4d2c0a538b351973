/*
 * Gives providers object paths, instances, method arguments, context entries and results, each
 * wrapping a CIM library object. Lookups by name or index throw CmpiStatus when nothing matches.
 * An instance keeps its path's keys in step with its properties. A result either passes instances
 * to a sink or collects them, and records each one's property count as a per-thread size hint for
 * the next instance constructed.
 */
#include "cmpi/cmpiobjects.h"

#include <algorithm>

using namespace CimXml;

namespace {
// A null name is printed as "(null)": a missing key Name gives "key Name not found".
[[noreturn]] void Missing(CMPIrc rc, const char* what, const char* name) {
  throw CmpiStatus(rc, (std::string(what) + " " + (name ? name : "(null)") + " not found").c_str());
}
}  // namespace

CmpiObjectPath::CmpiObjectPath(const char* nameSpace, const char* className)
    : m_path(className ? className : "", nameSpace ? nameSpace : "") {}

CmpiString CmpiObjectPath::getNameSpace() const { return m_path.getNameSpace(); }
void CmpiObjectPath::setNameSpace(const char* ns) { m_path.setNameSpace(ns ? ns : ""); }
CmpiString CmpiObjectPath::getHostname() const { return m_path.getHost(); }
CmpiString CmpiObjectPath::getClassName() const { return m_path.getClassName(); }
void CmpiObjectPath::setClassName(const char* cn) { m_path.setClassName(cn ? cn : ""); }

CmpiData CmpiObjectPath::getKey(const char* name) const {
  const CIMProperty* k = name ? m_path.getKey(name) : nullptr;
  if (!k) Missing(CMPI_RC_ERR_NO_SUCH_PROPERTY, "key", name);
  return CmpiData(k->getValue());
}

void CmpiObjectPath::setKey(const char* name, const CmpiData& value) {
  if (!name) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "key without a name");
  m_path.setKeyValue(name, value.getCIMValue());
}

unsigned CmpiObjectPath::getKeyCount() const { return static_cast<unsigned>(m_path.getKeys().size()); }

CmpiData CmpiObjectPath::getKey(unsigned index, CmpiString* name) const {
  if (index >= m_path.getKeys().size()) throw CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "key index out of range");
  const CIMProperty& k = m_path.getKeys()[index];
  if (name) *name = k.getName();
  return CmpiData(k.getValue());
}

// Compares only the path's own class name, ignoring case; no class hierarchy is consulted.
bool CmpiObjectPath::classPathIsA(const char* className) const {
  return className && EqualsIgnoreCase(m_path.getClassName(), className);
}

namespace {
// Properties of the instance a provider returned last on this thread: the
// instances of one answer mostly have the same, so the next one takes its
// room at once instead of growing a property at a time.
thread_local size_t t_lastPropertyCount = 0;
// Caps the hint so one very large instance does not make every later instance on the thread
// reserve that much.
const size_t kMaxGuessedProperties = 256;
}  // namespace

CmpiInstance::CmpiInstance(const CmpiObjectPath& path)
    : m_inst(path.getCIMObjectPath().getClassName()), m_path(path.getCIMObjectPath()) {
  m_inst.setKeys(m_path.getKeys());
  // Reserves as many properties as the last instance returned on this thread had, zero before the
  // first.
  m_inst.properties().reserve(t_lastPropertyCount);
}

CmpiInstance::CmpiInstance(const CIMInstance& inst, const CIMObjectPath& path) : m_inst(inst), m_path(path) {
  // Keys already in the instance win; the path's keys fill in only when it has none.
  if (m_inst.getKeys().empty()) m_inst.setKeys(m_path.getKeys());
}

void CmpiInstance::setProperty(const char* name, const CmpiData& value) {
  if (!name) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "property without a name");
  const String n(name);
  m_inst.setProperty(n, value.getCIMValue());
  // A key set as a property also names the instance.
  if (m_path.getKey(n)) m_path.setKeyValue(n, value.getCIMValue());
}

void CmpiInstance::setProperty(const char* name, CmpiData&& value) {
  if (!name) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "property without a name");
  const String n(name);
  // The path is updated before takeCIMValue moves the value into the instance; the other order
  // would read the value after it was moved out.
  if (m_path.getKey(n)) m_path.setKeyValue(n, value.getCIMValue());
  m_inst.setProperty(n, std::move(value).takeCIMValue());
}

CmpiData CmpiInstance::getProperty(const char* name) const {
  const CIMProperty* p = name ? m_inst.getProperty(name) : nullptr;
  if (!p) Missing(CMPI_RC_ERR_NO_SUCH_PROPERTY, "property", name);
  return CmpiData(p->getValue());
}

unsigned CmpiInstance::getPropertyCount() const { return static_cast<unsigned>(m_inst.getProperties().size()); }

CmpiData CmpiInstance::getProperty(unsigned index, CmpiString* name) const {
  if (index >= m_inst.getProperties().size())
    throw CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, "property index out of range");
  const CIMProperty& p = m_inst.getProperties()[index];
  if (name) *name = p.getName();
  return CmpiData(p.getValue());
}

CmpiObjectPath CmpiInstance::getObjectPath() const { return CmpiObjectPath(m_path); }

void CmpiArgs::setArg(const char* name, const CmpiData& value) {
  if (!name) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "argument without a name");
  for (auto& p : m_params) {
    // Names match ignoring case; an existing argument is overwritten in place, keeping its
    // position, and only a new name is appended.
    if (EqualsIgnoreCase(p.getName(), name)) {
      p.setValue(value.getCIMValue());
      return;
    }
  }
  m_params.push_back(CIMParamValue(name, value.getCIMValue()));
}

// A missing argument reports CMPI_RC_ERR_NOT_FOUND, unlike keys and properties; a null name
// matches nothing.
CmpiData CmpiArgs::getArg(const char* name) const {
  for (const auto& p : m_params)
    if (name && EqualsIgnoreCase(p.getName(), name)) return CmpiData(p.getValue());
  Missing(CMPI_RC_ERR_NOT_FOUND, "argument", name);
}

CmpiData CmpiArgs::getArg(unsigned index, CmpiString* name) const {
  if (index >= m_params.size()) throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "argument index out of range");
  if (name) *name = m_params[index].getName();
  return CmpiData(m_params[index].getValue());
}

// Entry names compare exactly, case included, unlike argument names; a null name matches nothing
// and throws.
CmpiData CmpiContext::getEntry(const char* name) const {
  for (const auto& e : m_entries)
    if (name && e.first == name) return e.second;
  Missing(CMPI_RC_ERR_NO_SUCH_PROPERTY, "context entry", name);
}

void CmpiContext::setEntry(const char* name, const CmpiData& value) {
  for (auto& e : m_entries) {
    if (e.first == name) {
      e.second = value;
      return;
    }
  }
  m_entries.emplace_back(name, value);
}

void CmpiResult::returnData(const CmpiInstance& i) {
  // Records the property count, capped at 256, as the reserve hint for the next CmpiInstance on
  // this thread.
  t_lastPropertyCount = std::min(i.getCIMInstance().getProperties().size(), kMaxGuessedProperties);
  // Without a sink the instance and its path are stored; with one, copies are handed over since
  // the argument is const.
  if (!m_sink) return m_instances.emplace_back(i.getCIMInstance(), i.getPath()), void();
  CimXml::CIMInstance inst = i.getCIMInstance();
  CimXml::CIMObjectPath path = i.getPath();
  m_sink(std::move(inst), std::move(path));
}

// Moves the instance and its path to the sink or the store, so neither is copied.
void CmpiResult::returnData(CmpiInstance&& i) {
  t_lastPropertyCount = std::min(i.m_inst.getProperties().size(), kMaxGuessedProperties);
  if (m_sink) m_sink(std::move(i.m_inst), std::move(i.m_path));
  else m_instances.emplace_back(std::move(i.m_inst), std::move(i.m_path));
}
