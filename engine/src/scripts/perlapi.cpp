// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The script API's entry: one call of Tarvex_ZUB::ZUBSDK_PerlAPI.
#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zubcim/perl.h"
#include "zubeng/errors.h"
#include "zubeng/perlapi.h"

namespace {

namespace Bridge = ZubCim::Perl;

// A syslog priority from a script's number: its priority bits only, so that
// no facility or stray bit reaches syslog.
int Priority(uint64_t level) { return static_cast<int>(level & LOG_PRIMASK); }

uint32_t CimOperation(PerlInterpreter* perl, HV* in, HV* out,
                      int (*operation)(const ZubCim::ClientRef&, PerlInterpreter*, HV*, HV*)) {
  ZubCim::ClientRef client;
  uint32_t rc = ZUBENG_GetPerlClient(perl, in, &client);
  if (rc != ERR_SUCCESS) return rc;
  return operation(client, perl, in, out) == 0 ? ERR_SUCCESS : ERR_CIM_CLIENT;
}

// Everything that holds C++ objects; a Perl die inside ends up in *jump.
uint32_t Dispatch(PerlInterpreter* perl, HV* in, HV* out, int* jump) {
  try {
    uint64_t op = 0;
    if (!Bridge::HV_GetUV(perl, in, "OP", &op)) return ERR_NOT_SUPPORTED;
    switch (op) {
      case 8: return CimOperation(perl, in, out, Bridge::enumerateInstances);
      case 9: return CimOperation(perl, in, out, Bridge::enumerateInstanceNames);
      case 10: return CimOperation(perl, in, out, Bridge::associators);
      case 16: return CimOperation(perl, in, out, Bridge::invokeMethod);
      case 17: {
        CimXml::String message;
        uint64_t level = LOG_ERR;  // absent: an error line, never an emergency broadcast
        Bridge::HV_GetText(perl, in, "MESSAGE", &message);
        Bridge::HV_GetUV(perl, in, "LOGLEVEL", &level);
        ZUBLIB_Log(Priority(level), "PerlHandler(165.r862): %s", message.c_str());
        return ERR_SUCCESS;
      }
      default:
        return ERR_NOT_SUPPORTED;
    }
  } catch (Bridge::CPerlCroak& croak) {
    *jump = croak.jump;
    return ERR_UNKNOWN;
  } catch (CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "PerlHandler(176.r862): Caught an exception: %s", ZubCim::DescribeException(e).c_str());
    return ERR_CIM_CLIENT;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "PerlHandler(181.r862): Caught a std::exception: %s", e.what());
    return ZUBENG_TranslateStdException(e, "PerlHandler(181.r862):");
  } catch (...) {
    ZUBLIB_Log(LOG_INFO, "PerlHandler(186.r862): Generic exception in ZUBSDK_PerlAPI");
    return ERR_UNKNOWN;
  }
}

}  // namespace

extern "C" uint32_t ZUBENG_PerlAPI(PerlInterpreter* perl, HV* in, HV* out) {
  if (!ZUB_CHECK("PerlHandler(140.r862):", perl && in && out)) return ERR_INVALID_PARAMETER;
  int jump = 0;
  uint32_t rc = Dispatch(perl, in, out, &jump);
  // A die inside the call goes on in the script once the C++ frames are gone.
  if (jump) Bridge::ResumeCroak(perl, jump);
  return rc;
}

extern "C" uint32_t ZUBSDK_PerlAPI(PerlInterpreter* perl, HV* in, HV* out) __attribute__((alias("ZUBENG_PerlAPI")));
