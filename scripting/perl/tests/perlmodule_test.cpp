// The Perl module loaded by a plain perl, outside any process that hosts the
// engine: its argument checks, and the operations that need no script keys.
#include <gtest/gtest.h>

#include <string>

#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

zubtest::XRun RunPerl(const std::string& code) {
  std::vector<std::string> env = {"PERL5LIB=" TARVEX_ZUB_DIR};
#ifdef PERL_PRELOAD
  // perl itself is not instrumented: the sanitizers' runtimes go first.
  env.push_back("LD_PRELOAD=" PERL_PRELOAD);
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  return zubtest::RunProgram({ZUB_PERL, "-MTarvex_ZUB", "-e", code}, env);
}

TEST(PerlModuleTest, ChecksItsArgumentsAndAnswersWithoutTheDaemon) {
  zubtest::XRun r = RunPerl(R"(
    sub try_call { my $code = shift; my $r = eval { $code->() }; my $e = $@; $e =~ s/ at .*//s; $e || "= $r" }
    print try_call(sub { &Tarvex_ZUB::ZUBSDK_PerlAPI({}) }), "\n";
    print try_call(sub { &Tarvex_ZUB::ZUBSDK_PerlAPI([], {}) }), "\n";
    print try_call(sub { &Tarvex_ZUB::ZUBSDK_PerlAPI({}, 5) }), "\n";
    print try_call(sub { Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 17, MESSAGE => "hello", LOGLEVEL => 6}, {}) }), "\n";
    my %out = (KEPT => 1);
    print try_call(sub { Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 12}, \%out) }), " ", join(",", sort keys %out), "\n";
    print try_call(sub { Tarvex_ZUB::ZUBSDK_PerlAPI({OP => "8"}, {}) }), "\n";
    print try_call(sub { &Tarvex_ZUB::constant() }), "\n";
    print Tarvex_ZUB::constant("ZUB_FOO"), "\n";
  )");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Usage: Tarvex_ZUB::ZUBSDK_PerlAPI(hv_in, hv_out)\n"
            "hv_in is not a hash reference\n"
            "hv_out is not a hash reference\n"
            "= 0\n"
            "= 1012 KEPT\n"
            "= 1006\n"  // a CIM operation without its keys
            "Usage: Tarvex_ZUB::constant(sv)\n"
            "ZUB_FOO is not a valid Tarvex_ZUB macro\n")
      << r.err;
}

}  // namespace
