/*
 * Gives the provider its own equality for CMPI values and object paths, plus property filtering
 * and a holder for a built path or instance. CmpiDataEx::operator== compares two values of the
 * same kind. For references it calls ZubPrvPathMatches, which compares keys with
 * CmpiDataEx::operator== again, so a reference key is itself compared as a path. Any unsupported
 * type throws, and ZubPrvPathMatches turns that throw into a mismatch. Every comparison step logs
 * its outcome only when ZubPrvDebug() is on.
 */
#include "cmpiex.h"

#include <strings.h>

#include <cstring>

#include "providercommon.h"
#include "zub/zublog.h"

using CimXml::EqualsIgnoreCase;

namespace {

// CMPI_chars is a string handed over as a C string: the same kind.
CMPIType Kind(CMPIType t) { return t == CMPI_chars ? CMPI_string : t; }

// Names used only in debug logs; every kind without its own case logs as "other".
const char* TypeName(CMPIType t) {
  switch (t) {
    case CMPI_string: return "CMPI_string";
    case CMPI_uint8: return "CMPI_uint8";
    case CMPI_sint8: return "CMPI_sint8";
    case CMPI_uint16: return "CMPI_uint16";
    case CMPI_sint16: return "CMPI_sint16";
    case CMPI_uint32: return "CMPI_uint32";
    case CMPI_sint32: return "CMPI_sint32";
    case CMPI_uint64: return "CMPI_uint64";
    case CMPI_sint64: return "CMPI_sint64";
    case CMPI_ref: return "CMPI_ref";
    default: return "other";
  }
}

// Both sides are converted to the same T, which operator== has already checked is the type of both
// values.
template <class T>
bool SameNumber(const CmpiData& a, const CmpiData& b) {
  return static_cast<T>(a) == static_cast<T>(b);
}

// Logs the line tag and the outcome when debugging, and returns the outcome unchanged.
bool Result(int line, CMPIType t, bool equal) {
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "DataEx(%d.r862): DataEx::== type %s..rtn %s", line, TypeName(t), equal ? "true" : "false");
  return equal;
}

}  // namespace

// Types are compared after CMPI_chars is mapped to CMPI_string, so a chars value and a string
// value are compared as text. Different integer widths never match: uint32 5 against uint64 5
// returns false.
bool CmpiDataEx::operator==(const CmpiData& other) const {
  const CMPIType t = Kind(type());
  if (t != Kind(other.type())) {
    if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "DataEx(61.r862): DataEx::=: types are not equal... Rtn false.");
    return false;
  }
  switch (t) {
    // strcmp is case-sensitive, so "Abc" and "abc" differ here, although path namespaces and class
    // names are compared ignoring case.
    case CMPI_string: return Result(77, t, std::strcmp(getCString(), other.getCString()) == 0);
    case CMPI_uint8: return Result(85, t, SameNumber<CMPIUint8>(*this, other));
    case CMPI_sint8: return Result(85, t, SameNumber<CMPISint8>(*this, other));
    case CMPI_uint16: return Result(85, t, SameNumber<CMPIUint16>(*this, other));
    case CMPI_sint16: return Result(85, t, SameNumber<CMPISint16>(*this, other));
    case CMPI_uint32: return Result(85, t, SameNumber<CMPIUint32>(*this, other));
    case CMPI_sint32: return Result(85, t, SameNumber<CMPISint32>(*this, other));
    case CMPI_uint64: return Result(85, t, SameNumber<CMPIUint64>(*this, other));
    case CMPI_sint64: return Result(85, t, SameNumber<CMPISint64>(*this, other));
    case CMPI_ref: {
      // An association's path holds the paths of its two ends; an end given
      // without a namespace lies in the namespace of the path holding it.
      CmpiObjectPath mine = static_cast<CmpiObjectPath>(*this);
      CmpiObjectPath theirs = static_cast<CmpiObjectPath>(other);
      // Only the copy on the other side takes the namespace. For example, mine "root/zub" and
      // theirs "" make theirs "root/zub" before the paths are compared.
      if (theirs.getCIMObjectPath().getNameSpace().empty())
        theirs.setNameSpace(mine.getCIMObjectPath().getNameSpace().c_str());
      return Result(93, t, ZubPrvPathMatches(mine, theirs));
    }
    default:
      if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "DataEx(101.r862): DataEx::== type not supported");
      // ZubPrvPathMatches catches this throw and reports a mismatch instead of passing the error
      // on.
      throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "values of this type are not compared");
  }
}

namespace {

bool Outcome(int line, const char* what, bool equal) {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "ObjectPathEx(%d.r862): ObjectPathEx::==:%s", line, what);
  return equal;
}

}  // namespace

// The checks run in a fixed order: namespace, then class name, then key count, then each key. The
// first check that decides the result returns.
bool ZubPrvPathMatches(const CmpiObjectPath& builtPath, const CmpiObjectPath& requestPath) {
  const CimXml::CIMObjectPath& built = builtPath.getCIMObjectPath();
  const CimXml::CIMObjectPath& request = requestPath.getCIMObjectPath();
  try {
    if (!EqualsIgnoreCase(built.getNameSpace(), request.getNameSpace()))
      return Outcome(91, "namespaces differ", false);
    // An empty class name on either side matches without any key being compared.
    if (built.getClassName().empty() || request.getClassName().empty()) return Outcome(97, "no class name", true);
    if (!EqualsIgnoreCase(built.getClassName(), request.getClassName()))
      return Outcome(101, "class names differ", false);
    const unsigned keys = builtPath.getKeyCount(), requestKeys = requestPath.getKeyCount();
    // Unequal key counts match only when one side has no keys: 1 against 0 gives true, 2 against 1
    // gives false.
    if (keys != requestKeys) {
      bool either = keys == 0 || requestKeys == 0;
      return Outcome(109, either ? "no keys" : "key counts differ", either);
    }
    // Each key of the built path is fetched by index, and the request's key of the same name is
    // fetched for comparison. A name the request lacks ends in the catch below.
    for (unsigned i = 0; i < keys; ++i) {
      CmpiString name;
      CmpiDataEx mine = builtPath.getKey(i, &name);
      if (!(mine == requestPath.getKey(name.charPtr()))) return Outcome(117, "keys differ", false);
    }
    return Outcome(123, "success", true);
  } catch (...) {
    // A request path without the key, or a value that cannot be compared.
    return Outcome(129, "failure", false);
  }
}

bool CmpiObjectPathEx::operator==(const CmpiObjectPath& request) const { return ZubPrvPathMatches(*this, request); }

// A null list sets every property. A list whose first entry is null sets none. Otherwise the name
// is searched linearly, ignoring case, and a name that is not listed is dropped silently.
void CmpiInstanceEx::setFilteredProperty(const char* name, CmpiData&& value, const char** properties) {
  if (properties) {
    const char** p = properties;
    while (*p && strcasecmp(*p, name) != 0) ++p;
    if (!*p) return;
  }
  setProperty(name, std::move(value));
}

// The variant holds one of its two alternatives, so when it is not an instance, std::get finds a
// path.
CmpiObjectPath CmpiObjectEx::path() const {
  if (const CmpiInstance* i = std::get_if<CmpiInstance>(&m_object)) return i->getObjectPath();
  return std::get<CmpiObjectPath>(m_object);
}

// This is rvalue-qualified because an instance is moved into the result; the object must not be
// used after this call.
void CmpiObjectEx::returnTo(CmpiResult& rslt) && {
  if (CmpiInstance* i = std::get_if<CmpiInstance>(&m_object)) rslt.returnData(std::move(*i));
  else rslt.returnData(std::get<CmpiObjectPath>(m_object));
}
