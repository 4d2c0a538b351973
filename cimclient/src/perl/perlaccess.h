// Guarded reads and writes of Perl values for the script bridge: each one
// a single step of Perl's API under Guard.
#pragma once

#include <cstdint>

#include "perl/perlguard.h"

namespace ZubCim {
namespace Perl {

// Element `index` of an array; null when absent.
SV* Element(pTHX_ AV* av, SSize_t index);
// The last index of an array (-1 for an empty one).
SSize_t LastIndex(pTHX_ AV* av);
// Entry of a hash; null when absent.
SV* Entry(pTHX_ HV* hv, const char* key);
// Perl's conversions; an absent value reads as 0 or "".
IV ToIV(pTHX_ SV* sv);
UV ToUV(pTHX_ SV* sv);
NV ToNV(pTHX_ SV* sv);
String ToText(pTHX_ SV* sv);
// The array or hash a reference refers to; null for anything else.
AV* ArrayRef(pTHX_ SV* sv);
HV* HashRef(pTHX_ SV* sv);
// Stores take over the value's reference (also when the store fails).
bool Store(pTHX_ AV* av, SSize_t index, SV* value);
bool Push(pTHX_ AV* av, SV* value);
bool Store(pTHX_ HV* hv, const char* key, size_t length, SV* value);
SV* NewText(pTHX_ const String& text);
// A key or parameter entry: a reference to a value array of at least three
// elements, else the null value.
CimXml::CIMValue ValueOfEntry(PerlInterpreter* perl, SV* entry);
// A reference to a new value array of the value (array or single by its
// kind); null when none was made.
SV* ValueRef(pTHX_ const CimXml::CIMValue& value);

}  // namespace Perl
}  // namespace ZubCim
