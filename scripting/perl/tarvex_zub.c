/* The Perl entry points of Tarvex_ZUB: argument checks, then the engine's
 * script API on the calling interpreter. */
#define PERL_NO_GET_CONTEXT
#include "EXTERN.h"
#include "perl.h"
#include "XSUB.h"

#include <stdint.h>

/* The engine's script API (zubeng/perlapi.h, a C++ header). */
extern uint32_t ZUBENG_PerlAPI(PerlInterpreter* perl, HV* in, HV* out);

/* The hash an argument refers to; dies with "NAME is not a hash reference". */
static HV* HashArgument(pTHX_ SV* arg, const char* name) {
  SvGETMAGIC(arg);
  if (!SvROK(arg) || SvTYPE(SvRV(arg)) != SVt_PVHV) Perl_croak(aTHX_ "%s is not a hash reference", name);
  return (HV*)SvRV(arg);
}

XS_INTERNAL(XS_Tarvex_ZUB_ZUBSDK_PerlAPI) {
  dVAR;
  dXSARGS;
  if (items != 2) croak_xs_usage(cv, "hv_in, hv_out");
  {
    dXSTARG;
    HV* in = HashArgument(aTHX_ ST(0), "hv_in");
    HV* out = HashArgument(aTHX_ ST(1), "hv_out");
    UV status = in && out ? (UV)ZUBENG_PerlAPI(aTHX, in, out) : 1006;
    XSprePUSH;
    PUSHu(status);
  }
  XSRETURN(1);
}

XS_INTERNAL(XS_Tarvex_ZUB_constant) {
  dVAR;
  dXSARGS;
  if (items != 1) croak_xs_usage(cv, "sv");
  ST(0) = sv_2mortal(newSVpvf("%" SVf " is not a valid Tarvex_ZUB macro", SVfARG(ST(0))));
  XSRETURN(1);
}

XS_EXTERNAL(boot_Tarvex_ZUB) {
  dVAR;
  dXSBOOTARGSAPIVERCHK;
  newXS_flags("Tarvex_ZUB::ZUBSDK_PerlAPI", XS_Tarvex_ZUB_ZUBSDK_PerlAPI, __FILE__, "$$", 0);
  newXS_flags("Tarvex_ZUB::constant", XS_Tarvex_ZUB_constant, __FILE__, "$", 0);
  Perl_xs_boot_epilog(aTHX_ ax);
}
