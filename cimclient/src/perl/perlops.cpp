// The four CIM operations that scripts call: inputs from the script's hash,
// one wrapped CIM call, the results and the outcome into its output hash.
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubcim/util.h"
// Last: Perl's headers.
#include "perl/perlaccess.h"

namespace ZubCim {
namespace Perl {

namespace {

// A missing or undef entry reads as 0, so an absent flag is false.
bool Flag(pTHX_ HV* in, const char* key) { return ToUV(aTHX_ Entry(aTHX_ in, key)) != 0; }
String Text(pTHX_ HV* in, const char* key) { return ToText(aTHX_ Entry(aTHX_ in, key)); }

// Every operation ends here. ERRNO gets the result and MESSAGE the client's last error text, both
// stored on success too, and the result is passed back to the script.
int Report(pTHX_ const ClientRef& client, HV* out, int result) {
  Store(aTHX_ out, "ERRNO", 5, newSViv(result));
  Store(aTHX_ out, "MESSAGE", 7, NewText(aTHX_ client->lastError()));
  return result;
}

}  // namespace

int enumerateInstances(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out) {
  dTHXa(perl);
  String className = Text(aTHX_ in, "CLASSNAME");
  CimXml::StringArray properties;
  // Filtering happens only when PROPERTIES is an array reference. Without one, nullptr is passed
  // instead of the list, which differs from passing an empty list.
  AV* list = ArrayRef(aTHX_ Entry(aTHX_ in, "PROPERTIES"));
  if (list) {
    const SSize_t last = LastIndex(aTHX_ list);
    for (SSize_t i = 0; i <= last; ++i) properties.append(ToText(aTHX_ Element(aTHX_ list, i)));
  }
  CimXml::CIMInstanceEnumeration instances;
  int result = Util::enumerateInstances(client, className, Flag(aTHX_ in, "DEEP"), Flag(aTHX_ in, "LOCAL"),
                                        Flag(aTHX_ in, "QUALIFIERS"), Flag(aTHX_ in, "ORIGIN"),
                                        list ? &properties : nullptr, instances);
  // INSTANCES is written only when the enumeration succeeded; on failure out gets just ERRNO and
  // MESSAGE.
  if (result == 0) result = InstanceEnumerationToHV(perl, out, client->nameSpace(), instances);
  return Report(aTHX_ client, out, result);
}

int enumerateInstanceNames(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out) {
  dTHXa(perl);
  CimXml::CIMObjectPathEnumeration paths;
  int result = Util::enumerateInstanceNames(client, Text(aTHX_ in, "CLASSNAME"), paths);
  if (result == 0) {
    AV* list = newAV();
    // The list is attached to OBJECTPATHS before it is filled, so out owns it even if a later step
    // stops early.
    if (!list) return Report(aTHX_ client, out, 12);
    Store(aTHX_ out, "OBJECTPATHS", 11, newRV_noinc(reinterpret_cast<SV*>(list)));
    while (paths.hasMoreElements()) {
      CimXml::CIMObjectPath path = paths.nextElement();
      HV* hv = newHV();
      // A path whose hash can't be made is skipped, so the list may be shorter than the
      // enumeration.
      if (!hv) continue;
      ObjectPathToHV(perl, hv, path);
      Push(aTHX_ list, newRV_noinc(reinterpret_cast<SV*>(hv)));
    }
  }
  return Report(aTHX_ client, out, result);
}

int associators(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out) {
  dTHXa(perl);
  // A missing or non-hash OBJECTPATH entry gives an empty path.
  CimXml::CIMObjectPath path = HVToObjectPath(perl, HashRef(aTHX_ Entry(aTHX_ in, "OBJECTPATH")));
  // Util::associators takes an instance, so one is rebuilt from the path, with each key set both
  // as a property and as a key.
  CimXml::CIMInstance source(path.getClassName());
  for (const CimXml::CIMProperty& key : path.getKeys()) source.setProperty(key.getName(), key.getValue());
  source.setKeys(path.getKeys());
  CimXml::CIMInstanceEnumeration instances;
  int result = Util::associators(client, source, instances, Text(aTHX_ in, "RESULTCLASS"),
                                 Text(aTHX_ in, "ASSOCCLASS"));
  if (result == 0) result = InstanceEnumerationToHV(perl, out, client->nameSpace(), instances);
  return Report(aTHX_ client, out, result);
}

int invokeMethod(const ClientRef& client, PerlInterpreter* perl, HV* in, HV* out) {
  dTHXa(perl);
  CimXml::CIMParamValueArray inParams;
  // Only entries whose value is an array reference become parameters; others are skipped without a
  // log line. They are appended in Perl's hash order, not in the order the script wrote them.
  if (HV* params = HashRef(aTHX_ Entry(aTHX_ in, "PARAMS"))) {
    // Resets the hash's iterator; hv_iternext needs this before the first step.
    Guard(aTHX_ [&] { return hv_iterinit(params); });
    for (;;) {
      HE* he = Guard(aTHX_ [&] { return hv_iternext(params); });
      if (!he) break;
      I32 length = 0;
      // The key is copied using the length hv_iterkey reports rather than read up to a NUL.
      const char* key = Guard(aTHX_ [&] { return static_cast<const char*>(hv_iterkey(he, &length)); });
      SV* value = Guard(aTHX_ [&] { return hv_iterval(params, he); });
      if (!ArrayRef(aTHX_ value)) continue;
      inParams.append(CimXml::CIMParamValue(String(key, static_cast<size_t>(length)), ValueOfEntry(perl, value)));
    }
  }
  CimXml::CIMObjectPath path = HVToObjectPath(perl, HashRef(aTHX_ Entry(aTHX_ in, "OBJECTPATH")));
  String method = Text(aTHX_ in, "METHOD");
  // Parameter values may carry a script's secrets: the debug lines name them
  // by count only.
  const bool debug = g_nLogLevel > 0;
  if (debug) {
    ZUBLIB_Log(LOG_DEBUG, "PerlUtil(182.r862): Calling Invoke Method: %s on %s", method.c_str(),
               path.toString().c_str());
    ZUBLIB_Log(LOG_DEBUG, "PerlUtil(184.r862): Input parameters: count=%d", static_cast<int>(inParams.size()));
    for (const CimXml::CIMParamValue& p : inParams) ZUBLIB_Log(LOG_DEBUG, "PerlUtil(189.r862): %s\n", p.getName().c_str());
  }
  CimXml::CIMParamValueArray outParams;
  CimXml::CIMValue returned;
  int result = Util::invokeMethod(client, path, method, inParams, outParams, returned);
  if (debug) ZUBLIB_Log(LOG_DEBUG, "PerlUtil(200.r862): Internal return: %d", result);
  // A failed call stores no outputs and no RETURN.
  if (result != 0) return Report(aTHX_ client, out, result);
  if (debug)
    ZUBLIB_Log(LOG_DEBUG, "PerlUtil(206.r862): Output parameters: count=%d", static_cast<int>(outParams.size()));
  for (const CimXml::CIMParamValue& p : outParams) {
    if (debug) ZUBLIB_Log(LOG_DEBUG, "PerlUtil(211.r862): %s\n", p.getName().c_str());
    // A null output parameter gets no key in out at all.
    if (p.getValue().isNull()) continue;
    SV* ref = ValueRef(aTHX_ p.getValue());
    // Output parameters share the hash with ERRNO, MESSAGE and RETURN, which are stored after them
    // and replace any parameter with the same name.
    if (ref) Store(aTHX_ out, p.getName().data(), p.getName().size(), ref);
  }
  // A null return value stores no RETURN key. A non-null one that can't be converted turns the
  // successful call into result 12.
  if (returned.isNull()) {
    if (debug) ZUBLIB_Log(LOG_DEBUG, "PerlUtil(229.r862): Method return: NULL");
  } else {
    if (debug) ZUBLIB_Log(LOG_DEBUG, "PerlUtil(216.r862): Method return: %s", returned.toString().c_str());
    SV* ref = ValueRef(aTHX_ returned);
    if (ref)
      Store(aTHX_ out, "RETURN", 6, ref);
    else
      result = 12;
  }
  return Report(aTHX_ client, out, result);
}

}  // namespace Perl
}  // namespace ZubCim
