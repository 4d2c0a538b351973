/*
 * Implements the guarded Perl accessors. Each one wraps a single Perl API call in Guard, so a die
 * inside it surfaces as a C++ exception instead of a longjmp across C++ frames. ResumeCroak hands
 * such a jump code back to Perl's own unwinding. The HV_ and AV_ functions take the interpreter
 * explicitly and set up its context with dTHXa before using the pTHX_ helpers.
 */
#include <cstdlib>
#include <cstring>

#include "perl/perlaccess.h"

namespace ZubCim {
namespace Perl {

namespace {
// A plain pair with no destructor, so it can be filled inside Guard and turned into a String only
// after the guarded step has returned.
struct CText {
  const char* data;
  STRLEN length;
};
}  // namespace

// Longjmps to Perl's innermost handler with the code a Guard caught, skipping any C++ frames
// between here and that handler.
[[noreturn]] void ResumeCroak(PerlInterpreter* perl, int jump) {
  dTHXa(perl);
  JMPENV_JUMP(jump);
  // JMPENV_JUMP without an environment ends the process; never here.
  abort();
}

SV* Element(pTHX_ AV* av, SSize_t index) {
  SV** e = Guard(aTHX_ [&] { return av_fetch(av, index, 0); });
  return e ? *e : nullptr;
}

SSize_t LastIndex(pTHX_ AV* av) {
  return Guard(aTHX_ [&] { return static_cast<SSize_t>(av_len(av)); });
}

SV* Entry(pTHX_ HV* hv, const char* key) {
  SV** e = Guard(aTHX_ [&] { return hv_fetch(hv, key, static_cast<I32>(strlen(key)), 0); });
  return e ? *e : nullptr;
}

// A null SV reads as 0 without calling into Perl.
IV ToIV(pTHX_ SV* sv) { return sv ? Guard(aTHX_ [&] { return SvIV(sv); }) : 0; }
UV ToUV(pTHX_ SV* sv) { return sv ? Guard(aTHX_ [&] { return SvUV(sv); }) : 0; }
NV ToNV(pTHX_ SV* sv) { return sv ? Guard(aTHX_ [&] { return SvNV(sv); }) : 0; }

String ToText(pTHX_ SV* sv) {
  if (!sv) return String();
  CText t = Guard(aTHX_ [&] {
    CText r;
    // Magic is fetched once here, then SvPV_nomg reads without fetching it again. An undef value
    // reads as empty text rather than being stringified by Perl.
    SvGETMAGIC(sv);
    r.length = 0;
    r.data = SvOK(sv) ? SvPV_nomg(sv, r.length) : "";
    return r;
  });
  // The bytes are copied into the String after the guard; until then sv still owns them.
  return String(t.data, t.length);
}

AV* ArrayRef(pTHX_ SV* sv) {
  if (!sv) return nullptr;
  return Guard(aTHX_ [&] {
    SvGETMAGIC(sv);
    // Only a reference to an array qualifies; a plain value or a reference to anything else gives
    // null.
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVAV ? reinterpret_cast<AV*>(SvRV(sv)) : nullptr;
  });
}

HV* HashRef(pTHX_ SV* sv) {
  if (!sv) return nullptr;
  return Guard(aTHX_ [&] {
    SvGETMAGIC(sv);
    return SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVHV ? reinterpret_cast<HV*>(SvRV(sv)) : nullptr;
  });
}

bool Store(pTHX_ AV* av, SSize_t index, SV* value) {
  bool ok = Guard(aTHX_ [&] { return av_store(av, index, value) != nullptr; });
  // On failure av_store does not take the reference, so it is dropped here to keep the rule that a
  // store consumes its value either way.
  if (!ok) SvREFCNT_dec(value);
  return ok;
}

bool Push(pTHX_ AV* av, SV* value) {
  return Guard(aTHX_ [&] {
    // av_push always takes the reference, so this reports true unless Perl dies.
    av_push(av, value);
    return true;
  });
}

bool Store(pTHX_ HV* hv, const char* key, size_t length, SV* value) {
  bool ok = Guard(aTHX_ [&] { return hv_store(hv, key, static_cast<I32>(length), value, 0) != nullptr; });
  if (!ok) SvREFCNT_dec(value);
  return ok;
}

SV* NewText(pTHX_ const String& text) { return newSVpvn(text.data(), text.size()); }

bool HV_GetText(PerlInterpreter* perl, HV* hv, const char* key, String* text) {
  dTHXa(perl);
  SV* sv = Entry(aTHX_ hv, key);
  // A missing key leaves *text untouched and returns false; an undef value counts as present and
  // reads as empty text.
  if (!sv) return false;
  *text = ToText(aTHX_ sv);
  return true;
}

bool HV_GetUV(PerlInterpreter* perl, HV* hv, const char* key, uint64_t* value) {
  dTHXa(perl);
  SV* sv = Entry(aTHX_ hv, key);
  if (!sv) return false;
  *value = ToUV(aTHX_ sv);
  return true;
}

void HV_SetIV(PerlInterpreter* perl, HV* hv, const char* key, int64_t value) {
  dTHXa(perl);
  Store(aTHX_ hv, key, strlen(key), newSViv(static_cast<IV>(value)));
}

void HV_SetText(PerlInterpreter* perl, HV* hv, const char* key, const String& text) {
  dTHXa(perl);
  Store(aTHX_ hv, key, strlen(key), NewText(aTHX_ text));
}

int32_t AV_GetIV(PerlInterpreter* perl, AV* av, int index) {
  dTHXa(perl);
  // The IV is cut to 32 bits, and a missing element reads as 0.
  return static_cast<int32_t>(ToIV(aTHX_ Element(aTHX_ av, index)));
}

uint32_t AV_GetUV(PerlInterpreter* perl, AV* av, int index) {
  dTHXa(perl);
  return static_cast<uint32_t>(ToUV(aTHX_ Element(aTHX_ av, index)));
}

int AV_SetIV(PerlInterpreter* perl, AV* av, int index, int32_t value) {
  dTHXa(perl);
  return Store(aTHX_ av, index, newSViv(value)) ? 1 : 0;
}

int AV_SetUV(PerlInterpreter* perl, AV* av, int index, uint32_t value) {
  dTHXa(perl);
  return Store(aTHX_ av, index, newSVuv(value)) ? 1 : 0;
}

int AV_SetPV(PerlInterpreter* perl, AV* av, int index, const char* text) {
  dTHXa(perl);
  // A null text is stored as an empty string.
  return Store(aTHX_ av, index, newSVpv(text ? text : "", 0)) ? 1 : 0;
}

}  // namespace Perl
}  // namespace ZubCim
