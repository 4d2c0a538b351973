# The embedded Perl runtime, as the installed Perl describes it: the
# interface target zubperl for whatever embeds the interpreter or calls its
# API (the engine, the CIM client's script bridge, the Perl module).
if(NOT TARGET zubperl)
  find_package(Perl REQUIRED)
  execute_process(COMMAND ${PERL_EXECUTABLE} -MExtUtils::Embed -e perl_inc
                  OUTPUT_VARIABLE ZUB_PERL_INC OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^ *-I" "" ZUB_PERL_CORE "${ZUB_PERL_INC}")
  find_library(ZUB_PERL_LIBRARY NAMES perl PATHS ${ZUB_PERL_CORE} REQUIRED)
  add_library(zubperl INTERFACE)
  target_include_directories(zubperl SYSTEM INTERFACE ${ZUB_PERL_CORE})
  target_compile_definitions(zubperl INTERFACE _REENTRANT _GNU_SOURCE _LARGEFILE_SOURCE _FILE_OFFSET_BITS=64)
  target_link_libraries(zubperl INTERFACE ${ZUB_PERL_LIBRARY})
  set(ZUB_PERL_EXECUTABLE ${PERL_EXECUTABLE} CACHE INTERNAL "")
endif()
# Where the build puts the Perl module (Tarvex_ZUB.pm, auto/Tarvex_ZUB/), the
# same layout as below an installation root's /opt/tarvex/zub/lib/perl5.
set(ZUB_PERL_MODULE_DIR ${CMAKE_BINARY_DIR}/lib/perl5)

# A test that runs a plain perl on the Perl module: in a sanitized build the
# module is instrumented and perl is not, so the sanitizers' runtimes must be
# preloaded; the test finds them in PERL_PRELOAD.
function(zub_perl_preload target)
  if(ZUB_SANITIZE)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=libubsan.so
                    OUTPUT_VARIABLE ubsan OUTPUT_STRIP_TRAILING_WHITESPACE)
    target_compile_definitions(${target} PRIVATE PERL_PRELOAD="${asan}:${ubsan}")
  endif()
endfunction()
