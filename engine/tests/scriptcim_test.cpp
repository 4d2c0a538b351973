// A script with CIM access, run by the script engine against a CIM object
// manager: its one-time key reaches the server through the script API, and a
// wrong key does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "statusfixture.h"
#include "zub/zuberror.h"
#include "zubcimtest.h"
#include "zubeng/perlengine.h"

namespace {

const char kData[] =
    "cluster c1 cn=c1,o=zub 1 4\n"
    "resource pool1 2 1 5\n"
    "resource web1 3 1 7\n";

// The script: every operation once, its outcome as lines of a result file
// (a hash's sigil is written %% in a script, where % may begin a token).
const char kScript[] = R"PERL(
use strict;
use Tarvex_ZUB;
my %%arg = @ARGV[1 .. $#ARGV];
my ($key, $key2) = ($arg{'--key'}, $arg{'--key2'});
open(my $r, '>', '%result%') or die;
sub call { my %%in = (KEY => $key, KEY2 => $key2, @_); my %%out; my $rc = Tarvex_ZUB::ZUBSDK_PerlAPI(\%%in, \%%out); ($rc, \%%out) }
my ($rc, $out) = call(OP => 8, CLASSNAME => 'Tarvex_FarwatchClusterResource');
my $all = keys %%{${$out->{INSTANCES}}[0]};
print $r "8: $rc $out->{ERRNO} [$out->{MESSAGE}] ", join(',', sort map { $_->{Name} } @{$out->{INSTANCES}}),
  " ns=${$out->{INSTANCES}}[0]{OBJECTPATH}{__NAMESPACE__}\n";
($rc, $out) = call(OP => 8, CLASSNAME => 'Tarvex_FarwatchClusterResource', PROPERTIES => []);
my $none = keys %%{${$out->{INSTANCES}}[0]};
print $r "8 none: $rc ", ($none < $all ? 'fewer' : "same $none"), "\n";
($rc, $out) = call(OP => '9', CLASSNAME => 'Tarvex_FarwatchCluster');
my $path = ${$out->{OBJECTPATHS}}[0];
print $r "9: $rc $path->{__CLASSNAME__} $path->{InstanceID}[0],$path->{InstanceID}[1]\n";
($rc, $out) = call(OP => 16, OBJECTPATH => $path, METHOD => 'zubReportClusterHealth',
                   PARAMS => {strClusterName => [0, 9, 'c2'], strMonitorName => [0, 9, 'mon'],
                              nHealth => [0, 5, 4294967297], skipped => 5});
print $r "16: $rc $out->{ERRNO} return=", join(',', @{$out->{RETURN}}), "\n";
($rc, $out) = call(OP => 8, CLASSNAME => 'Tarvex_FarwatchCluster', KEY2 => '00000001:00000002:00000003:00000004');
print $r "stale: $rc ", ($out->{ERRNO} != 0 ? 'failed' : 'passed'), "\n";
($rc, $out) = call(OP => 8, CLASSNAME => 'Tarvex_FarwatchCluster', KEY2 => undef);
print $r "nokey: $rc\n";
close($r);
)PERL";

class ScriptCimTest : public statustest::StatusFixture {};

TEST_F(ScriptCimTest, AScriptReachesItsServerWithItsOneTimeKey) {
  zubcimtest::FarwatchCimom cimom(kData);
  zubtest::ScopedEnv ca("CIMXML_CA_FILE", cimom.Pki().ca.c_str());
  // The engine's interpreters find the module below the root.
  std::string lib = root + "/opt/tarvex/zub/lib";
  ASSERT_EQ(system(("mkdir -p " + lib).c_str()), 0);
  ASSERT_EQ(symlink((zubtest::BuildDir() + "/lib/perl5").c_str(), (lib + "/perl5").c_str()), 0);

  int port = std::stoi(cimom.HttpsUrl().substr(cimom.HttpsUrl().rfind(':') + 1));
  std::string text = kScript;
  // Flags 1 asks for CIM access, the same flag ErrorsBeforeAnyRun sets. The key element is the
  // one-time key the script later gets as --key. User and password go in base64, so "secret" never
  // appears as text in the document.
  std::string doc = "<pexa><name>cim</name><key>00000011:00000012:00000013:00000014</key><order>1</order>"
                    "<flags>1</flags><cimom>127.0.0.1</cimom><scheme>https</scheme><namespace></namespace><port>" +
                    std::to_string(port) + "</port><principle>" + statustest::Base64("tester") +
                    "</principle><credentials>" + statustest::Base64("secret") + "</credentials><script>";
  // Each character is replaced on its own, so the & of an &lt; already written is never escaped
  // again. Without this, the script's =>, -> and '>' would break the XML.
  for (char c : text) doc += c == '<' ? std::string("&lt;") : c == '>' ? std::string("&gt;") : c == '&' ? std::string("&amp;") : std::string(1, c);
  doc += "</script></pexa>";
  AddResource("R1", "vEKZUBRevision: 1\nvEKZUBState: 0\n");
  Set(clusterDN, "vEKZUBRevision", {"1"});
  Set(ResourceDN("R1"), "vEKZUBLoadSettings", {doc});
  Join();

  struct CResource {
    _XZUBRESOURCE* r = ZUBLIB_AllocResource();
    ~CResource() { ZUBLIB_FreeResource(r, 1); }
  } copy;
  _XZUBRESOURCE* r = copy.r;
  strcpy(r->szName, "R1");
  // The lookup goes by szName, so the name is copied in first. pLoadScripts must come back filled
  // from the load settings set above.
  ASSERT_EQ(g_cxStatus.GetResourceInfo(r), 0u);
  ASSERT_NE(r->pLoadScripts, nullptr);
  std::string result = root + "/result";
  // The only caller parameter, so the script's %result% token becomes this file's path.
  _XZUBNVPAIR param{const_cast<char*>("result"), const_cast<char*>(result.c_str()), nullptr};
  zubtest::LogCapture log;
  CPerlEngine engine;
  ASSERT_EQ(engine.Init(r->pLoadScripts, &param), 0u);
  EXPECT_EQ(engine.Execute(), 0u);
  engine.Deinit();

  // One line per call. An empty PROPERTIES list gives instances with fewer keys than the full
  // enumeration, a wrong KEY2 ends in 1020, and an undefined one ends in 1006.
  EXPECT_EQ(zubtest::ReadFile(result),
            "8: 0 0 [] pool1,web1 ns=root/cimv2\n"
            "8 none: 0 fewer\n"
            "9: 0 Tarvex_FarwatchCluster 0,9\n"
            "16: 0 0 return=0,5,0\n"
            "stale: 1020 failed\n"
            "nokey: 1006\n");
  // 4294967297 is 2^32 + 1, and the server received uint32 1, its low 32 bits. skipped, a plain 5
  // rather than a triple like the other parameters, is never sent.
  EXPECT_NE(cimom.Calls().find("nHealth:uint32=1"), std::string::npos) << cimom.Calls();
  EXPECT_EQ(cimom.Calls().find("skipped"), std::string::npos) << cimom.Calls();
  // The key lived only for the run.
  _XZUBGUID key{{0x11, 0x12, 0x13, 0x14}}, none{};
  std::string user, password;
  EXPECT_EQ(g_cxStatus.GetScriptCredentials(&key, &none, user, password), ERR_INVALID_CREDENTIALS);
  for (const auto& l : log.lines()) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
}

// OP 17 logs MESSAGE under the PerlHandler prefix. Without LOGLEVEL the line goes out at LOG_ERR.
// 0x1e is 30, and only its low three bits, the syslog priority, are kept: 6, LOG_INFO.
TEST_F(ScriptCimTest, LogLinesOfScriptsHaveAValidPriority) {
  std::string lib = root + "/opt/tarvex/zub/lib";
  ASSERT_EQ(system(("mkdir -p " + lib).c_str()), 0);
  ASSERT_EQ(symlink((zubtest::BuildDir() + "/lib/perl5").c_str(), (lib + "/perl5").c_str()), 0);
  // Value-initialised, so pNext, pParams and dwFlags are null or zero: one script, no parameters,
  // no CIM access.
  _XZUBSCRIPTDATA s{};
  s.pszName = const_cast<char*>("log");
  s.wOrder = 1;
  // "%in" has no closing % on its line, so under the rule that a token ends on its own line it
  // stays as text.
  s.pszScript = const_cast<char*>(
      "use Tarvex_ZUB;\n"
      "Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 17, MESSAGE => 'plain'}, {}) == 0 or exit 1;\n"
      "Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 17, MESSAGE => 'info', LOGLEVEL => 6}, {}) == 0 or exit 1;\n"
      "Tarvex_ZUB::ZUBSDK_PerlAPI({OP => 17, MESSAGE => 'masked', LOGLEVEL => 0x1e}, {}) == 0 or exit 1;\n"
      // A die inside the call, from a tied hash, reaches the script's eval.
      "package Boom; sub TIEHASH { bless {} } sub FETCH { die \"boom\\n\" } sub EXISTS { 1 }\n"
      "package main; tie my %in, 'Boom';\n"
      "eval { Tarvex_ZUB::ZUBSDK_PerlAPI(\\%in, {}); 1 } and exit 2; $@ eq \"boom\\n\" or exit 3;\n");
  zubtest::LogCapture log;
  CPerlEngine engine;
  ASSERT_EQ(engine.Init(&s, nullptr), 0u);
  EXPECT_EQ(engine.Execute(), 0u);
  engine.Deinit();
  std::vector<std::pair<int, std::string>> got;
  // rfind from position 0 only matches at the start. 23 is the prefix's length: 11 for
  // "PerlHandler", 10 for "(165.r862)" and 2 for ": ".
  for (const auto& l : log.lines())
    if (l.text.rfind("PerlHandler(165.r862): ", 0) == 0) got.push_back({l.priority, l.text.substr(23)});
  // The die from the tied hash logs nothing under this prefix, so exactly three lines are
  // expected.
  std::vector<std::pair<int, std::string>> want = {{LOG_ERR, "plain"}, {LOG_INFO, "info"}, {LOG_INFO, "masked"}};
  EXPECT_EQ(got, want);
}

}  // namespace
