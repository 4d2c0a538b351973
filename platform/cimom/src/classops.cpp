/*
 * Answers class operations from the registry's loaded classes. Each operation checks its
 * parameters, looks up the class and appends one ReturnObject per class to the response, or throws
 * a CmpiStatus. Shaped copies a class and, as asked, merges inherited properties and methods,
 * filters properties by a list and strips qualifiers. SubclassNames walks the inheritance
 * breadth-first, one level of parent names at a time.
 */
#include "classops.h"

#include <set>

#include "cmpi/cmpidata.h"

using namespace CimXml;
using namespace CimXml::Xml;

namespace {

// Case-folded key, so set membership ignores letter case.
std::string Lower(const std::string& s) {
  std::string k = s;
  for (auto& c : k) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return k;
}

template <class T>
bool HasNamed(const Array<T>& items, const String& name) {
  for (const auto& i : items)
    if (EqualsIgnoreCase(i.getName(), name)) return true;
  return false;
}

// The class as one answer asks for it: with what it inherits (LocalOnly
// false: the nearest declaration of a name wins), without qualifiers, and
// only the listed properties.
CIMClass Shaped(const CProviderRegistry& reg, const CIMClass& cls, bool localOnly, bool qualifiers,
                const StringArray* properties) {
  CIMClass out = cls;
  if (!localOnly) {
    // `seen` holds every class already merged, so a superclass loop in the declarations ends the
    // walk. The walk also stops at the first superclass that is not loaded.
    std::set<std::string> seen{Lower(cls.getName())};
    for (const CIMClass* up = reg.FindClass(cls.getSuperClass()); up && seen.insert(Lower(up->getName())).second;
         up = reg.FindClass(up->getSuperClass())) {
      // A name already in `out` wins, so the class's own declaration or the nearest ancestor's
      // hides one further up.
      for (const auto& p : up->getProperties())
        if (!HasNamed(out.properties(), p.getName())) out.properties().push_back(p);
      for (const auto& m : up->getMethods())
        if (!HasNamed(out.methods(), m.getName())) out.methods().push_back(m);
    }
  }
  if (properties) {
    CIMPropertyArray kept;
    // Properties are kept in the class's order, not the list's; listed names matching no property
    // are ignored, and an empty list keeps none.
    for (const auto& p : out.getProperties())
      for (const auto& n : *properties)
        if (EqualsIgnoreCase(p.getName(), n)) {
          kept.push_back(p);
          break;
        }
    out.properties() = kept;
  }
  if (!qualifiers) {
    out.qualifiers().clear();
    for (auto& p : out.properties()) p.qualifiers().clear();
    for (auto& m : out.methods()) {
      m.qualifiers().clear();
      for (auto& prm : m.parameters()) prm.qualifiers().clear();
    }
  }
  return out;
}

const CIMClass& NamedClass(const CProviderRegistry& reg, const std::string& name, CMPIrc unknown) {
  const CIMClass* c = reg.FindClass(name);
  // `unknown` lets GetClass report NOT_FOUND while EnumerateClasses reports INVALID_CLASS for the
  // same missing name.
  if (!c) throw CmpiStatus(unknown, ("no class " + name).c_str());
  return *c;
}

}  // namespace

StringArray SubclassNames(const CProviderRegistry& reg, const std::string& parent, bool deep) {
  StringArray out;
  std::set<std::string> taken;
  std::vector<std::string> level{parent};
  while (!level.empty()) {
    std::vector<std::string> next;
    // Each pass scans every loaded class and keeps those whose superclass is in `level`; the
    // classes found become the next level.
    for (const auto& entry : reg.Classes()) {
      const CIMClass& c = entry.second;
      const std::string& super = c.getSuperClass();
      for (const auto& p : level) {
        // For the empty parent, a class is at the top when it has no superclass or its superclass
        // is not loaded. For example, with A, B: A, and C: X where X is absent, the top is A and
        // C.
        bool under = p.empty() ? super.empty() || !reg.FindClass(super) : EqualsIgnoreCase(super, p);
        // A loop of superclasses in the declarations must not loop here.
        if (under && taken.insert(entry.first).second) {
          out.push_back(c.getName());
          next.push_back(c.getName());
          break;
        }
      }
    }
    // Without `deep`, only the first level is returned.
    if (!deep) break;
    level.swap(next);
  }
  return out;
}

void GetClassOp(const CProviderRegistry& reg, const CIMRequest& req, CIMResponse& rsp) {
  const IParamValue* name = req.param("ClassName");
  if (!name || name->kind != IParamValue::CLASSNAME)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ClassName must be a class name");
  // LocalOnly and IncludeQualifiers default to true when the request omits them.
  bool localOnly = req.boolParam("LocalOnly", true);
  bool qualifiers = req.boolParam("IncludeQualifiers", true);
  const IParamValue* list = req.param("PropertyList");
  StringArray single;
  const StringArray* properties = nullptr;
  // A PropertyList sent as a single value counts as a list of one name; an absent or null list
  // keeps all properties.
  if (list && list->kind == IParamValue::VALUE_ARRAY) {
    properties = &list->texts;
  } else if (list && list->kind == IParamValue::VALUE) {
    single.push_back(list->text);
    properties = &single;
  } else if (list && list->kind != IParamValue::NONE) {
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "PropertyList must be a list of names");
  }
  ReturnObject o;
  o.kind = ReturnObject::CLASS;
  o.cls = Shaped(reg, NamedClass(reg, name->text, CMPI_RC_ERR_NOT_FOUND), localOnly, qualifiers, properties);
  rsp.objects.push_back(std::move(o));
}

void EnumerateClassesOp(const CProviderRegistry& reg, const CIMRequest& req, CIMResponse& rsp, bool namesOnly) {
  const IParamValue* name = req.param("ClassName");
  std::string parent;
  // The parent's declared name is used, so a parent that is not loaded fails here rather than
  // yielding an empty answer.
  if (name && name->kind == IParamValue::CLASSNAME) parent = NamedClass(reg, name->text, CMPI_RC_ERR_INVALID_CLASS).getName();
  else if (name && name->kind != IParamValue::NONE)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ClassName must be a class name");
  bool deep = req.boolParam("DeepInheritance", false);
  bool localOnly = req.boolParam("LocalOnly", true);
  bool qualifiers = req.boolParam("IncludeQualifiers", true);
  for (const auto& n : SubclassNames(reg, parent, deep)) {
    ReturnObject o;
    if (namesOnly) {
      o.kind = ReturnObject::CLASSNAME;
      o.path.setClassName(n);
    } else {
      o.kind = ReturnObject::CLASS;
      // Enumeration applies no PropertyList, only LocalOnly and IncludeQualifiers.
      o.cls = Shaped(reg, *reg.FindClass(n), localOnly, qualifiers, nullptr);
    }
    rsp.objects.push_back(std::move(o));
  }
}
