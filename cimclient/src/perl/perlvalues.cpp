// Value arrays, object-path hashes and instance hashes.
#include <cstring>

#include "perl/perlaccess.h"

using CimXml::Array;
using CimXml::CIMValue;

namespace ZubCim {
namespace Perl {

namespace {

// Type codes are accepted as one contiguous range, UINT8 through EMBEDDEDINSTANCE; anything
// outside it gives a null value before ByType is reached.
bool IsKnownType(UV code) { return code >= CimXml::UINT8 && code <= CimXml::EMBEDDEDINSTANCE; }

// One element read by the rules of its type code.
template <class T>
T Read(pTHX_ SV* sv);
// Integer types up to 32 bits, and SINT64, are read as a signed IV and narrowed by the cast, so
// out-of-range numbers wrap: 300 read as uint8 gives 44, and -1 read as uint32 gives 4294967295.
template <> uint8_t Read(pTHX_ SV* sv) { return static_cast<uint8_t>(ToIV(aTHX_ sv)); }
template <> int8_t Read(pTHX_ SV* sv) { return static_cast<int8_t>(ToIV(aTHX_ sv)); }
template <> uint16_t Read(pTHX_ SV* sv) { return static_cast<uint16_t>(ToIV(aTHX_ sv)); }
template <> int16_t Read(pTHX_ SV* sv) { return static_cast<int16_t>(ToIV(aTHX_ sv)); }
template <> uint32_t Read(pTHX_ SV* sv) { return static_cast<uint32_t>(ToIV(aTHX_ sv)); }
template <> int32_t Read(pTHX_ SV* sv) { return static_cast<int32_t>(ToIV(aTHX_ sv)); }
// UINT64 alone is read as a UV, so values above the IV range keep their size.
template <> uint64_t Read(pTHX_ SV* sv) { return static_cast<uint64_t>(ToUV(aTHX_ sv)); }
template <> int64_t Read(pTHX_ SV* sv) { return static_cast<int64_t>(ToIV(aTHX_ sv)); }
template <> float Read(pTHX_ SV* sv) { return static_cast<float>(ToNV(aTHX_ sv)); }
template <> double Read(pTHX_ SV* sv) { return static_cast<double>(ToNV(aTHX_ sv)); }
// Any nonzero number is true; text is read by Perl's numeric rules first.
template <> bool Read(pTHX_ SV* sv) { return ToIV(aTHX_ sv) != 0; }
template <> String Read(pTHX_ SV* sv) { return ToText(aTHX_ sv); }
template <> CimXml::Char16 Read(pTHX_ SV* sv) { return CimXml::Char16::fromUTF8(ToText(aTHX_ sv)); }
template <> CimXml::CIMDateTime Read(pTHX_ SV* sv) { return CimXml::CIMDateTime(ToText(aTHX_ sv)); }
template <> CimXml::CIMClass Read(pTHX_ SV* sv) { return CimXml::CIMClass(ToText(aTHX_ sv)); }
template <> CimXml::CIMInstance Read(pTHX_ SV* sv) { return CimXml::CIMInstance(ToText(aTHX_ sv)); }
// A reference element must be a hash reference; anything else gives an empty path.
template <> CimXml::CIMObjectPath Read(pTHX_ SV* sv) {
  return HVToObjectPath(aTHX_ HashRef(aTHX_ sv));
}

template <class T>
CIMValue Single(pTHX_ SV* sv) {
  return CIMValue(Read<T>(aTHX_ sv));
}

// Elements start at slot 2, after the array flag in slot 0 and the type code in slot 1, so [1,
// code, a, b] gives a two-element array.
template <class T>
CIMValue Many(pTHX_ AV* av) {
  Array<T> values;
  const SSize_t last = LastIndex(aTHX_ av);
  for (SSize_t i = 2; i <= last; ++i) values.append(Read<T>(aTHX_ Element(aTHX_ av, i)));
  return CIMValue(values);
}

// Calls F<T> with the C++ type of a known type code.
template <template <class> class F, class... A>
CIMValue ByType(UV code, A&&... args) {
  switch (code) {
    case CimXml::UINT8: return F<uint8_t>::Run(args...);
    case CimXml::SINT8: return F<int8_t>::Run(args...);
    case CimXml::UINT16: return F<uint16_t>::Run(args...);
    case CimXml::SINT16: return F<int16_t>::Run(args...);
    case CimXml::UINT32: return F<uint32_t>::Run(args...);
    case CimXml::SINT32: return F<int32_t>::Run(args...);
    case CimXml::UINT64: return F<uint64_t>::Run(args...);
    case CimXml::SINT64: return F<int64_t>::Run(args...);
    case CimXml::STRING: return F<String>::Run(args...);
    case CimXml::BOOLEAN: return F<bool>::Run(args...);
    case CimXml::REAL32: return F<float>::Run(args...);
    case CimXml::REAL64: return F<double>::Run(args...);
    case CimXml::DATETIME: return F<CimXml::CIMDateTime>::Run(args...);
    case CimXml::CHAR16: return F<CimXml::Char16>::Run(args...);
    case CimXml::REFERENCE: return F<CimXml::CIMObjectPath>::Run(args...);
    case CimXml::EMBEDDEDCLASS: return F<CimXml::CIMClass>::Run(args...);
    case CimXml::EMBEDDEDINSTANCE: return F<CimXml::CIMInstance>::Run(args...);
    default: return CIMValue();
  }
}
template <class T>
struct SingleOf {
  static CIMValue Run(PerlInterpreter* perl, SV* sv) { return Single<T>(perl, sv); }
};
template <class T>
struct ManyOf {
  static CIMValue Run(PerlInterpreter* perl, AV* av) { return Many<T>(perl, av); }
};

// One element of a CIM value as a new Perl value; null when none was made.
SV* ElementToSV(pTHX_ CimXml::CIMType type, const CIMValue& value, size_t i) {
  // Numeric kinds read the matching member of the element's number union: unsigned as u, signed as
  // s, and both real kinds as d, so REAL32 widens to an NV.
  const CIMValue::Element& e = value.elements()[i];
  switch (type) {
    case CimXml::UINT8:
    case CimXml::UINT16:
    case CimXml::UINT32:
    case CimXml::UINT64:
      return newSVuv(static_cast<UV>(e.n.u));
    case CimXml::SINT8:
    case CimXml::SINT16:
    case CimXml::SINT32:
    case CimXml::SINT64:
      return newSViv(static_cast<IV>(e.n.s));
    case CimXml::BOOLEAN:
      return newSViv(e.n.b ? 1 : 0);
    case CimXml::REAL32:
    case CimXml::REAL64:
      return newSVnv(e.n.d);
    // A reference element becomes a reference to an object-path hash built by ObjectPathToHV.
    case CimXml::REFERENCE: {
      HV* hv = newHV();
      if (!hv) return nullptr;
      ObjectPathToHV(aTHX_ hv, e.path());
      return newRV_noinc(reinterpret_cast<SV*>(hv));
    }
    default:  // texts: strings, datetimes, characters, embedded objects
      return NewText(aTHX_ value.elementText(i));
  }
}

// Builds the layout that the readers expect: slot 0 is the array flag, slot 1 the type code, slots
// 2 onward the elements. An element that can't be made is skipped and the later ones move down, so
// the count can be lower than the value's.
AV* ValueToAV(pTHX_ const CIMValue& value, bool array) {
  AV* av = newAV();
  if (!av) return nullptr;
  Store(aTHX_ av, 0, newSViv(array ? 1 : 0));
  Store(aTHX_ av, 1, newSVuv(static_cast<UV>(value.getType())));
  const size_t n = value.elements().size();
  SSize_t next = 2;
  for (size_t i = 0; i < n; ++i) {
    SV* sv = ElementToSV(aTHX_ value.getType(), value, i);
    if (sv) Store(aTHX_ av, next++, sv);
  }
  return av;
}

}  // namespace

// Only slot 2 is read. A missing or unknown type code gives a null value, as does a REFERENCE
// whose slot 2 is neither an array nor a hash reference.
CIMValue AVToSingletonValue(PerlInterpreter* perl, AV* av) {
  dTHXa(perl);
  SV* code = Element(aTHX_ av, 1);
  if (!code) return CIMValue();
  UV type = ToUV(aTHX_ code);
  if (!IsKnownType(type)) return CIMValue();
  SV* sv = Element(aTHX_ av, 2);
  if (type == CimXml::REFERENCE && !ArrayRef(aTHX_ sv) && !HashRef(aTHX_ sv)) return CIMValue();
  return ByType<SingleOf>(type, perl, sv);
}

CIMValue AVToArrayValue(PerlInterpreter* perl, AV* av) {
  dTHXa(perl);
  // The type comes from slot 1; an unknown code gives a null value.
  UV type = ToUV(aTHX_ Element(aTHX_ av, 1));
  if (!IsKnownType(type)) return CIMValue();
  return ByType<ManyOf>(type, perl, av);
}

AV* SingletonValueToAV(PerlInterpreter* perl, const CIMValue& value) {
  dTHXa(perl);
  return ValueToAV(aTHX_ value, false);
}

AV* ArrayValueToAV(PerlInterpreter* perl, const CIMValue& value) {
  dTHXa(perl);
  return ValueToAV(aTHX_ value, true);
}

CIMValue ValueOfEntry(PerlInterpreter* perl, SV* entry) {
  dTHXa(perl);
  AV* av = ArrayRef(aTHX_ entry);
  // At least three slots are needed (last index 2 or more), so an entry must carry one element:
  // [1, code] alone is null, not an empty array.
  if (!av || LastIndex(aTHX_ av) <= 1) return CIMValue();
  // Slot 0 picks the form: nonzero reads slots 2 onward as an array, zero reads slot 2 alone.
  return ToIV(aTHX_ Element(aTHX_ av, 0)) != 0 ? AVToArrayValue(perl, av) : AVToSingletonValue(perl, av);
}

CimXml::CIMObjectPath HVToObjectPath(PerlInterpreter* perl, HV* hv) {
  dTHXa(perl);
  CimXml::CIMObjectPath path;
  if (!hv) return path;
  String className, nameSpace;
  CimXml::CIMPropertyArray keys;
  // Every key other than the two special ones becomes a key property holding a value-array entry,
  // added in Perl's hash order.
  Guard(aTHX_ [&] { return hv_iterinit(hv); });
  for (;;) {
    HE* he = Guard(aTHX_ [&] { return hv_iternext(hv); });
    if (!he) break;
    I32 length = 0;
    const char* key = Guard(aTHX_ [&] { return static_cast<const char*>(hv_iterkey(he, &length)); });
    String name(key, static_cast<size_t>(length));
    SV* value = Guard(aTHX_ [&] { return hv_iterval(hv, he); });
    // Both special names are 13 characters; the length check comes before the case-insensitive
    // compare, so __classname__ also matches.
    if (name.size() == 13 && CimXml::EqualsIgnoreCase(name, "__CLASSNAME__")) {
      className = ToText(aTHX_ value);
    } else if (name.size() == 13 && CimXml::EqualsIgnoreCase(name, "__NAMESPACE__")) {
      nameSpace = ToText(aTHX_ value);
    } else {
      keys.append(CimXml::CIMProperty(name, ValueOfEntry(perl, value)));
    }
  }
  // A hash without __CLASSNAME__ or __NAMESPACE__ leaves that part empty.
  path.setClassName(className);
  path.setKeys(keys);
  path.setNameSpace(nameSpace);
  return path;
}

void ObjectPathToHV(PerlInterpreter* perl, HV* hv, const String& className, const String& nameSpace,
                    const CimXml::CIMPropertyArray& keys) {
  dTHXa(perl);
  // The special keys are written first; null key values are left out, so the hash can hold fewer
  // keys than the path.
  Store(aTHX_ hv, "__CLASSNAME__", 13, NewText(aTHX_ className));
  Store(aTHX_ hv, "__NAMESPACE__", 13, NewText(aTHX_ nameSpace));
  for (const CimXml::CIMProperty& key : keys) {
    if (key.getValue().isNull()) continue;
    SV* ref = ValueRef(aTHX_ key.getValue());
    if (ref) Store(aTHX_ hv, key.getName().data(), key.getName().size(), ref);
  }
}

void ObjectPathToHV(PerlInterpreter* perl, HV* hv, const CimXml::CIMObjectPath& path) {
  ObjectPathToHV(perl, hv, path.getClassName(), path.getNameSpace(), path.getKeys());
}

// Each instance becomes a hash pushed onto INSTANCES, holding OBJECTPATH (an object-path hash of
// its keys in the given namespace) plus every property. The list is attached to out before it is
// filled, so a return of 12 still leaves the instances made so far in out.
int InstanceEnumerationToHV(PerlInterpreter* perl, HV* out, const String& nameSpace,
                            CimXml::CIMInstanceEnumeration& instances) {
  dTHXa(perl);
  AV* list = newAV();
  if (!list) return 12;
  Store(aTHX_ out, "INSTANCES", 9, newRV_noinc(reinterpret_cast<SV*>(list)));
  while (instances.hasMoreElements()) {
    CimXml::CIMInstance instance = instances.nextElement();
    HV* hv = newHV();
    if (!hv) return 12;
    Push(aTHX_ list, newRV_noinc(reinterpret_cast<SV*>(hv)));
    HV* path = newHV();
    // If the path hash can't be made, the instance is still listed, just without OBJECTPATH.
    if (path) {
      CimXml::CIMObjectPath keys(nameSpace, instance);
      ObjectPathToHV(perl, path, instance.getClassName(), nameSpace, keys.getKeys());
      Store(aTHX_ hv, "OBJECTPATH", 10, newRV_noinc(reinterpret_cast<SV*>(path)));
    }
    // Properties are stored as their value's text form, not as value arrays as keys are.
    for (const CimXml::CIMProperty& p : instance.getProperties())
      Store(aTHX_ hv, p.getName().data(), p.getName().size(), NewText(aTHX_ p.getValue().toString()));
  }
  return 0;
}

// newRV_noinc hands the new array's only count to the reference, so the array lives exactly as
// long as the reference.
SV* ValueRef(pTHX_ const CIMValue& value) {
  AV* av = value.isArray() ? ArrayValueToAV(aTHX_ value) : SingletonValueToAV(aTHX_ value);
  return av ? newRV_noinc(reinterpret_cast<SV*>(av)) : nullptr;
}

}  // namespace Perl
}  // namespace ZubCim
