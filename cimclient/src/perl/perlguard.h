// Perl's API inside the script bridge: the interpreter's headers, and the
// guard that keeps a Perl die from jumping over C++ frames.
#pragma once

// The C++ headers go first: Perl's define macros with common names.
#include "zubcim/perl.h"

#define PERL_NO_GET_CONTEXT
#include <EXTERN.h>
#include <perl.h>

namespace ZubCim {
namespace Perl {

// Runs f, which calls Perl and holds nothing with a destructor; a die or
// exit inside it is caught here and thrown on as CPerlCroak.
template <class F>
auto Guard(pTHX_ F f) -> decltype(f()) {
  dJMPENV;
  int jump;
  JMPENV_PUSH(jump);
  if (jump == 0) {
    auto r = f();
    JMPENV_POP;
    return r;
  }
  JMPENV_POP;
  throw CPerlCroak{jump};
}

}  // namespace Perl
}  // namespace ZubCim
