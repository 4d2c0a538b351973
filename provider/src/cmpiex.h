// The provider's additions to the binding's values, paths and instances: the
// comparison of a built path with the request's path, and properties set
// only when the request's property list names them.
#pragma once

#include <utility>
#include <variant>
#include <vector>

#include "cmpi/cmpiobjects.h"

// A value with the equality the path comparison uses: equal types only;
// strings byte for byte, integers by value, references as paths; any other
// type throws CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED).
class CmpiDataEx : public CmpiData {
 public:
  using CmpiData::CmpiData;
  CmpiDataEx(const CmpiData& d) : CmpiData(d) {}  // NOLINT
  bool operator==(const CmpiData& other) const;
};

// A path compared with a request's path (this one is the built path):
// namespaces ignoring case; an empty class name or a path without keys
// matches anything; otherwise every key of this path must equal the
// request's key of the same name.
class CmpiObjectPathEx : public CmpiObjectPath {
 public:
  using CmpiObjectPath::CmpiObjectPath;
  CmpiObjectPathEx(const CmpiObjectPath& p) : CmpiObjectPath(p) {}  // NOLINT
  bool operator==(const CmpiObjectPath& request) const;
};
// The same without a copy of the built path.
bool ZubPrvPathMatches(const CmpiObjectPath& built, const CmpiObjectPath& request);

class CmpiInstanceEx : public CmpiInstance {
 public:
  explicit CmpiInstanceEx(const CmpiObjectPath& path) : CmpiInstance(path) {}
  // Sets the property unless the list (null-terminated, or null for all)
  // leaves it out; names compare ignoring case.
  void setFilteredProperty(const char* name, CmpiData&& value, const char** properties);
};

// One built object: a path, or an instance with its path.
class CmpiObjectEx {
 public:
  explicit CmpiObjectEx(CmpiObjectPath&& p) : m_object(std::move(p)) {}
  explicit CmpiObjectEx(CmpiInstance&& i) : m_object(std::move(i)) {}
  bool isInstance() const { return std::holds_alternative<CmpiInstance>(m_object); }
  // The path, for an instance the one it carries.
  CmpiObjectPath path() const;
  // Hands the object to the result.
  void returnTo(CmpiResult& rslt) &&;

 private:
  std::variant<CmpiObjectPath, CmpiInstance> m_object;
};

typedef std::vector<CmpiObjectEx> CZubObjectList;
