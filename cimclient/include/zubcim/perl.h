// The script bridge: CIM data as plain Perl data (value arrays, object-path
// hashes, instance hashes) and the four CIM operations that scripts call.
//
// A value array is [is-array flag, CIM type code, value...]; an object-path
// hash holds "__CLASSNAME__", "__NAMESPACE__" and one value array reference
// per key property; an instance hash holds "OBJECTPATH" and every property as
// its text. Every function works on the calling script's interpreter.
//
// A Perl die or exit inside one of these functions (a tied hash's FETCH, an
// overloaded value) does not jump over C++ frames: it leaves the function as
// CPerlCroak, and the caller, once its own frames are unwound, hands it back
// to Perl with ResumeCroak.
#pragma once

#include <cstdint>

#include "cimxml/cimobject.h"
#include "cimxml/cimvalue.h"
#include "zubcim/client.h"

typedef struct interpreter PerlInterpreter;
typedef struct av AV;
typedef struct hv HV;

namespace ZubCim {
namespace Perl {

// Not a std::exception: handlers of standard exceptions must let it pass.
struct CPerlCroak {
  int jump;  // the interpreter's unwinding code
};
// Resumes the unwinding that CPerlCroak interrupted. Call it only from a
// frame that holds no object with a destructor.
[[noreturn]] void ResumeCroak(PerlInterpreter* perl, int jump);

CimXml::CIMValue AVToSingletonValue(PerlInterpreter* perl, AV* av);
CimXml::CIMValue AVToArrayValue(PerlInterpreter* perl, AV* av);
// New arrays with one reference for the caller; null when none was made.
AV* SingletonValueToAV(PerlInterpreter* perl, const CimXml::CIMValue& value);
AV* ArrayValueToAV(PerlInterpreter* perl, const CimXml::CIMValue& value);

CimXml::CIMObjectPath HVToObjectPath(PerlInterpreter* perl, HV* hv);
void ObjectPathToHV(PerlInterpreter* perl, HV* hv, const String& className, const String& nameSpace,
                    const CimXml::CIMPropertyArray& keys);
void ObjectPathToHV(PerlInterpreter* perl, HV* hv, const CimXml::CIMObjectPath& path);
// "INSTANCES" of out: one instance hash per instance; 0, or 12 when a hash
// or array cannot be made. Consumes the enumeration.
int InstanceEnumerationToHV(PerlInterpreter* perl, HV* out, const String& nameSpace,
                            CimXml::CIMInstanceEnumeration& instances);

int32_t AV_GetIV(PerlInterpreter* perl, AV* av, int index);
int AV_SetIV(PerlInterpreter* perl, AV* av, int index, int32_t value);
uint32_t AV_GetUV(PerlInterpreter* perl, AV* av, int index);
int AV_SetUV(PerlInterpreter* perl, AV* av, int index, uint32_t value);
int AV_SetPV(PerlInterpreter* perl, AV* av, int index, const char* text);

// An entry of a hash read with Perl's conversions; false when absent.
bool HV_GetText(PerlInterpreter* perl, HV* hv, const char* key, String* text);
bool HV_GetUV(PerlInterpreter* perl, HV* hv, const char* key, uint64_t* value);
void HV_SetIV(PerlInterpreter* perl, HV* hv, const char* key, int64_t value);
void HV_SetText(PerlInterpreter* perl, HV* hv, const char* key, const String& text);

// The operations: the result (also stored under "ERRNO") is 0, the client's
// recorded exception id, or 12.
int enumerateInstances(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out);
int enumerateInstanceNames(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out);
int associators(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out);
int invokeMethod(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out);

}  // namespace Perl
}  // namespace ZubCim
