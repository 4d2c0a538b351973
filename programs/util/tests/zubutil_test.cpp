// zubutil as an administrator runs it: its usage and help, and each command
// against a private directory (a node's installation root with the gateway),
// with what lands on standard output, standard error, the -o file and in the
// directory.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zubdir/zubdir.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// Path of the built tool. It is also what the program sees as argv[0], so it appears in the usage
// text.
const std::string kUtil = zubtest::BuildDir() + "/bin/zubutil";

// Exact output of PrintCommandHelp for resetresources: "Command:", the name, a tab and the
// description, a blank line, then the usage.
const char kResetHelp[] =
    "Command:\nresetresources\n\tReset all ZUB enabled resource to the secondary state.\n\n"
    "Usage: resetresources -c <cluster-dn>\n"
    "<cluster-dn>: Full LDAP format distinguished name of the cluster.\n"
    "Example: resetresources -c cn=cluster,ou=kestin,o=tarvex\n\n";

// The description here ends in its own line feed, so three line feeds come before "Usage:".
const char kPexaHelp[] =
    "Command:\npexa\n\tPrint or execute a resource's ZUB PEXA load or unload scripts.\n\n\n"
    "Usage: pexa {-p | -e} -c <cluster-dn> -r <resource-name> {-l | -u} [-i <script-id>]\n"
    "Options:\n-p: print PEXA Scripts\n-e: execute PEXA Scripts\n-c: full LDAP DN of cluster\n"
    "-r: resource name\n-l: print or execute load scripts\n-u: print or execute unload scripts\n"
    "-i: optionally only print or execute the script with the specified id.\n"
    "    The id corresponds to the execution order of the script starting at index 0.\n\n"
    "Options -p and -e cannot both be specified at the same time.\n"
    "Options -l and -u cannot both be specified at the same time.\n\n"
    "Examples:\npexa -p -c cn=cluster,ou=kestin,o=tarvex -r USERS_VOL -l\n"
    "\tPrints all PEXA load scripts for the USERS_VOL resource.\n"
    "pexa -e -c cn=cluster,ou=kestin,o=tarvex -r USERS_VOL -u -i 0\n"
    "\tExecutes only the first (id 0) PEXA unload script for the USERS_VOL resource.\n\n";

const char kDriverHelp[] =
    "Command:\ndriver\n\tGet information about a specific URV driver.\n\n"
    "Usage: driver {-l | -c} -d <driver-dn>\nOptions:\n"
    "-l: print the log entries of the specified driver\n"
    "-c: clear the log entries of the specified driver\n"
    "<driver-dn>: Full LDAP format distinguished name of the URV driver.\n\n";

// Expected usage text from PrintUsage. The pexa description's extra line feed leaves a blank line
// before the driver row.
std::string Usage() {
  return "Usage: " + kUtil + " [-v] [-h] COMMAND\n\t-v\tBe verbose.\n"
         "\t-h\tPrint help for COMMAND.  If COMMAND is not specified, print this help.\n"
         "COMMANDs are:\n"
         "  resetresources\n\tReset all ZUB enabled resource to the secondary state.\n"
         "  pexa\n\tPrint or execute a resource's ZUB PEXA load or unload scripts.\n\n"
         "  driver\n\tGet information about a specific URV driver.\n";
}

// Runs the tool with ZUB_ROOT set. The default root does not exist, so any directory access would
// fail; the usage cases rely on never reaching one.
zubtest::XRun Util(const std::vector<std::string>& args, const std::string& root = "/nonexistent") {
  std::vector<std::string> argv{kUtil};
  argv.insert(argv.end(), args.begin(), args.end());
  return zubtest::RunProgram(argv, {"ZUB_ROOT=" + root});
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Nothing here reaches a directory: every case ends before a command runs
// or in its option check.
TEST(ZubutilUsage, UsageHelpAndRefusedOptions) {
  const std::string usage = Usage();
  const std::string dn = "cn=cluster,ou=kestin,o=tarvex";
  // Status 255 is the exit status of a handler result of -1, since only the low 8 bits reach the
  // parent.
  struct {
    std::vector<std::string> args;
    int status;
    std::string err;   // standard error, whole
    std::string tail;  // or only its end (getopt's own complaint comes first)
  } cases[] = {
      {{}, 255, usage, ""},
      {{"-h"}, 255, usage, ""},
      {{"-v", "nosuchcommand"}, 255, usage, ""},
      {{"PEXA"}, 255, usage, ""},  // command words are case-sensitive
      {{"-x", "pexa"}, 255, "", usage},
      {{"-h", "resetresources"}, 0, kResetHelp, ""},
      {{"-h", "pexa", "-p", "-e"}, 0, kPexaHelp, ""},
      {{"-c", "ignored", "-h", "driver"}, 0, kDriverHelp, ""},
      {{"resetresources"}, 255, kResetHelp, ""},
      {{"resetresources", "-x", "-c", dn}, 255, "", kResetHelp},
      // Global options after the command word belong to the command.
      {{"pexa", "-v", "-p", "-c", dn, "-r", "R", "-l"}, 255, "", kPexaHelp},
      {{"pexa", "-p", "-e", "-c", dn, "-r", "R", "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-e", "-p", "-c", dn, "-r", "R", "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-u"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-u", "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-r", "R", "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-c", dn, "-r", "R", "-l"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-i"}, 255, "", kPexaHelp},
      // A script id is a number: never read as script 0.
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-i", "abc"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-i", "1x"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-i", "-1"}, 255, kPexaHelp, ""},
      {{"pexa", "-p", "-c", dn, "-r", "R", "-l", "-i", "65536"}, 255, kPexaHelp, ""},
      {{"driver", "-l"}, 255, kDriverHelp, ""},
      {{"driver", "-d", "cn=Driver1,ou=drivers,o=tarvex"}, 255, kDriverHelp, ""},
  };
  // The cases are independent: they run side by side, so that a loaded
  // machine's slow program starts add up to one, not to all of them.
  constexpr size_t kCases = sizeof cases / sizeof cases[0];
  // One slot per case, and each thread writes only its own slot, so no locking is needed.
  std::vector<zubtest::XRun> runs(kCases);
  std::vector<std::thread> threads;
  // i is captured by value: by reference, every thread could see the loop's final value.
  for (size_t i = 0; i < kCases; ++i) threads.emplace_back([&, i] { runs[i] = Util(cases[i].args); });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < kCases; ++i) {
    const auto& c = cases[i];
    std::string name;
    for (const std::string& a : c.args) name += a + " ";
    const zubtest::XRun& r = runs[i];
    EXPECT_EQ(r.status, c.status) << name << r.err;
    // No case writes to standard output: help, usage and getopt's complaints all go to standard
    // error.
    EXPECT_EQ(r.out, "") << name;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << name;
    }
    if (!c.tail.empty()) {
      // Standard error must be longer than the help, which proves that getopt's complaint came
      // before it.
      EXPECT_GT(r.err.size(), c.tail.size()) << name << r.err;
      // min keeps substr in range when standard error is shorter than the expected tail.
      EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), c.tail.size())), c.tail) << name;
    }
  }
}

TEST(ZubutilUsage, OutputFileThatCannotBeOpenedEndsWithFailure) {
  // The subdirectory "missing" is never created, so fopen on the -o path fails.
  zubtest::TempDir dir("zubutil");
  // -o is handled while global options are parsed, so the failure ends the run before -h prints
  // any help.
  zubtest::XRun r = Util({"-o", dir / "missing/out.txt", "-h", "pexa"});
  EXPECT_EQ(r.status, 255);
  // Without -v the tool writes nothing to standard error here.
  EXPECT_EQ(r.err, "");
}

// A script document as the engine stores it in the directory.
std::string ScriptValue(const std::string& name, int order, const std::string& extra, const std::string& text) {
  // The key text is 35 characters plus the terminator, which fits in 40.
  char key[40];
  // Example: order 2 gives "00000102:00000001:00000002:00000003".
  snprintf(key, sizeof key, "%08x:00000001:00000002:00000003", 0x100 + order);
  // The whole document is wrapped in CDATA, and extra is inserted between the name and the key.
  return "<![CDATA[<pexa><name>" + name + "</name>" + extra + "<key>" + key + "</key><order>" +
         std::to_string(order) + "</order><script>" + text + "</script></pexa>]]>";
}

// Each test gets its own running directory server, with the gateway installed in a temporary root
// that ZUB_ROOT points the tool at.
class ZubutilDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.Running());
    ASSERT_TRUE(dir.InstallGateway(root.path()));
    // The tool's directory requests need this directory under the root.
    root.MakeDirs("/tmp");  // the directory requests' files
    // DNs of the base tree's cluster and driver, read from the server.
    cluster = dir.Get("ZUBDIR_CLUSTER_DN");
    driver = dir.Get("ZUBDIR_DRIVER_DN");
  }

  // A cluster resource below the cluster, with optional extra LDIF lines.
  void AddResource(const std::string& name, const std::string& lines, bool enabled = true) {
    // Adds the entry as an LDIF change; without enabled, the vEKZUBResource class is left out.
    ASSERT_TRUE(dir.Apply("dn: cn=" + name + "," + cluster + "\nchangetype: add\n"
                          "objectClass: vEKClusterResource\n" +
                          (enabled ? "objectClass: vEKZUBResource\n" : "") + "cn: " + name + "\n" + lines + "\n"));
  }
  // Returns the first vEKZUBState value in the search text, or "" when the attribute is absent.
  std::string State(const std::string& dn) {
    std::string entry = dir.Search(dn);
    size_t at = entry.find("vEKZUBState: ");
    // 13 is the length of "vEKZUBState: ".
    return at == std::string::npos ? "" : entry.substr(at + 13, entry.find('\n', at) - at - 13);
  }
  // Same as Util, but with the fixture's root, so the tool reaches this test's directory.
  zubtest::XRun Run(const std::vector<std::string>& args) { return Util(args, root.path()); }

  zubtest::TempRoot root;
  zubdir::DirectoryServer dir;
  zubtest::TempDir work{"zubutil"};
  std::string cluster, driver;
};

// Expects every state-0 resource below the cluster to become 1, whatever its class.
TEST_F(ZubutilDirectory, ResetResourcesMovesOnlyPrimaryResourcesToSecondary) {
  AddResource("R_PRIMARY", "vEKZUBState: 0\n");
  AddResource("R_SECONDARY", "vEKZUBState: 1\n");
  // A resource with no state, which must stay without one.
  AddResource("R_NONE", "");
  AddResource("R_GARBLED", "vEKZUBState: x\n");  // no number: counts as 0
  // The base tree's pool resource is a volume resource, a kind of cluster resource.
  const std::string pool = dir.Get("ZUBDIR_RESOURCE_DN");
  // The pool resource is set to 0 so that its reset shows that resources of other classes below
  // the cluster are searched too.
  ASSERT_TRUE(dir.Apply("dn: " + pool + "\nchangetype: modify\nreplace: vEKZUBState\nvEKZUBState: 0\n"));

  // -v makes the tool copy its log lines to standard error, where they are checked.
  zubtest::XRun r = Run({"-v", "resetresources", "-c", cluster});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(State("cn=R_PRIMARY," + cluster), "1");
  EXPECT_EQ(State("cn=R_GARBLED," + cluster), "1");
  EXPECT_EQ(State(pool), "1");
  EXPECT_EQ(State("cn=R_SECONDARY," + cluster), "1");
  // A resource without a state gets no state added.
  EXPECT_EQ(State("cn=R_NONE," + cluster), "");
  // -v copies the log to standard error.
  EXPECT_TRUE(Has(r.err, "ResetResourcesHandler(64.r862): Setting all ZUB enabled resources to secondary state "
                         "for cluster " + cluster + " ...")) << r.err;
  EXPECT_TRUE(Has(r.err, "Resetting resource cn=R_PRIMARY," + cluster + " to secondary state...")) << r.err;
  EXPECT_FALSE(Has(r.err, "Resetting resource cn=R_SECONDARY")) << r.err;
  EXPECT_FALSE(Has(r.err, "Resetting resource cn=R_NONE")) << r.err;
  // Found lines are logged even for resources that are skipped.
  EXPECT_TRUE(Has(r.err, "ResetResourcesHandler(93.r862): Found a cluster resource: R_NONE, cn=R_NONE," + cluster));
  EXPECT_TRUE(Has(r.err, "ResetResourcesHandler(125.r862): ... Final status: 0")) << r.err;

  // A missing cluster makes the search fail; its code is logged and also becomes the final status.
  r = Run({"-v", "resetresources", "-c", "cn=nosuch," + cluster});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "ResetResourcesHandler(122.r862): Error reading cluster objects from the directory: 1010"))
      << r.err;
  EXPECT_TRUE(Has(r.err, "Final status: 1010")) << r.err;
}

class ZubutilPexa : public ZubutilDirectory {
 protected:
  void SetUp() override {
    ZubutilDirectory::SetUp();
    // File that the scripts append to, so their runs can be read back.
    effects = work / "effects";
    // Two load scripts are stored with order 2 before order 0, and one unload script has order 4.
    AddResource("WEB", "vEKZUBState: 1\n" +
                           zubdir::LdifValue("vEKZUBLoadSettings",
                                             ScriptValue("two", 2,
                                                         "<description>second</description>"
                                                         "<params><param><name>a</name><value>1</value></param>"
                                                         "<param><name>b</name><value>2</value></param></params>",
                                                         Perl("two"))) +
                           zubdir::LdifValue("vEKZUBLoadSettings",
                                             ScriptValue("zero", 0,
                                                         "<description>first</description><flags>1</flags>"
                                                         "<cimom>peer.example</cimom><scheme>https</scheme>"
                                                         "<namespace>root/cimv2</namespace><port>5989</port>"
                                                         "<principle>admin</principle><credentials></credentials>",
                                                         Perl("zero"))) +
                           zubdir::LdifValue("vEKZUBUnloadSettings", ScriptValue("down", 4, "", Perl("down"))));
  }
  // A script that appends its parameters to a file when it runs.
  std::string Perl(const std::string& name) const {
    // "&gt;&gt;" is XML-escaped ">>", which the parsed script text must show. The placeholders are
    // expected to be replaced by the operation, resource and previous state.
    return "open(my $f, '&gt;&gt;', '" + effects + "') or die; print $f \"" + name +
           " %operation% %resource% %previousState%\\n\"; close($f);";
  }
  std::string effects;
};

// The zero block has a URL line (flags 1, https, port 5989) and no Parameters line.
const char kZeroBlock[] =
    "\nName: zero, Execution Order(Script ID): 0\nDescription: first\nCIMOM URL: https://peer.example:5989\n";
// The parameters appear as b then a, although the record lists a first.
const char kTwoBlock[] =
    "\nName: two, Execution Order(Script ID): 2\nDescription: second\nParameters:\nb -> 2\na -> 1\n";

TEST_F(ZubutilPexa, PrintListsTheScriptsFilteredByIdIntoTheOutputFile) {
  const std::string file = work / "listing.txt";
  // The name is given in lowercase; the found line shows "WEB" from the directory, and the header
  // echoes 'web'.
  zubtest::XRun r = Run({"-o", file, "pexa", "-p", "-c", cluster, "-r", "web", "-l"});
  ASSERT_EQ(r.status, 0) << r.err;
  // With -o, the listing goes to the file and standard output stays empty.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Found resource: WEB, cn=WEB," + cluster + "\nLoad scripts for resource 'web':\n");
  const std::string listing = zubtest::ReadFile(file);
  // In the order of the values; the parameters in the order the record lists them.
  size_t two = listing.find(kTwoBlock), zero = listing.find(kZeroBlock);
  EXPECT_NE(two, std::string::npos) << listing;
  EXPECT_NE(zero, std::string::npos) << listing;
  // Printing follows value order, not execution order: the order-2 block comes before the order-0
  // block.
  EXPECT_LT(two, zero) << listing;
  EXPECT_TRUE(Has(listing, "Script Text: 'open(my $f, '>>', '" + effects + "') or die;")) << listing;
  // The last 13 characters are the script's end, the closing quote and the block's two line feeds.
  EXPECT_EQ(listing.substr(listing.size() - 13), "close($f);'\n\n") << listing;

  // With -i 2, only the order-2 script is printed, and output begins with its block's leading line
  // feed.
  r = Run({"pexa", "-p", "-c", cluster, "-r", "WEB", "-l", "-i", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("\nName: "), 0u) << r.out;
  EXPECT_TRUE(Has(r.out, kTwoBlock)) << r.out;
  EXPECT_FALSE(Has(r.out, "Name: zero")) << r.out;

  // No unload script has id 3, so nothing is printed, yet the header is written and the result is
  // success.
  r = Run({"pexa", "-p", "-c", cluster, "-r", "WEB", "-u", "-i", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.err, "Unload scripts for resource 'WEB':\n")) << r.err;
}

TEST_F(ZubutilPexa, ResourcesThatAreMissingStatelessOrBroken) {
  // No state attribute, so both modes stop after the found line and return 0.
  AddResource("NOSTATE", zubdir::LdifValue("vEKZUBLoadSettings", ScriptValue("s", 0, "", "1;")));
  // The value is not a complete document: the print writes its header, then fails in the parse.
  AddResource("BROKEN", "vEKZUBState: 1\n" + zubdir::LdifValue("vEKZUBLoadSettings", "<pexa><name>x</name>"));
  struct {
    std::string resource;
    std::string mode;
    int status;
    std::string err;
  } cases[] = {
      {"NOSTATE", "-p", 0, "Found resource: NOSTATE, cn=NOSTATE," + cluster + "\n"},
      {"NOSTATE", "-e", 0, "Found resource: NOSTATE, cn=NOSTATE," + cluster + "\n"},
      {"NOPE", "-p", 255, "Resource 'NOPE' was not found in the directory.\n"},
      {"NOPE", "-e", 255, "Resource 'NOPE' was not found in the directory.\n"},
      {"BROKEN", "-p", 255, "Found resource: BROKEN, cn=BROKEN," + cluster + "\nLoad scripts for resource 'BROKEN':\n"},
  };
  // A missing resource gives 255 in both modes, and -e writes no header before the search.
  for (const auto& c : cases) {
    zubtest::XRun r = Run({"pexa", c.mode, "-c", cluster, "-r", c.resource, "-l"});
    EXPECT_EQ(r.status, c.status) << c.resource << c.mode << r.err;
    EXPECT_EQ(r.err, c.err) << c.resource << c.mode;
    EXPECT_EQ(r.out, "") << c.resource << c.mode;
  }
  // With -v, the closing log line shows the status the execute ended with.
  zubtest::XRun r = Run({"-v", "pexa", "-e", "-c", cluster, "-r", "BROKEN", "-l"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "PEXAHandler(348.r862): ... status=1001")) << r.err;

  // The cluster is absent, so the search itself fails.
  const std::string missing = "cn=nosuch," + cluster;
  r = Run({"pexa", "-p", "-c", missing, "-r", "WEB", "-l"});
  EXPECT_EQ(r.status, 255);
  // The -p error has no line feed, so the two messages join.
  EXPECT_EQ(r.err, "Error reading cluster objects from the directory: 1010"
                   "Resource 'WEB' was not found in the directory.\n");
  r = Run({"pexa", "-e", "-c", missing, "-r", "WEB", "-l"});
  EXPECT_EQ(r.status, 255);
  // The -e error ends in a line feed, so the messages are on two lines.
  EXPECT_EQ(r.err, "Error reading cluster objects from the directory: 1010\n"
                   "Resource 'WEB' was not found in the directory.\n");
}

// What the utility does around the script engine holds for any engine; the
// scripts' effects (and a script's failure) show only once the engine runs
// scripts, which the probe below tells from its log.
TEST_F(ZubutilPexa, ExecuteRunsTheSelectedScriptsInOrderWithTheOperationsParameters) {
  // Scripts that reach a CIM server get their one-time key from the daemon's
  // status engine, which the utility does not have: these scripts do without.
  AddResource("RUN", "vEKZUBState: 1\n" +
                         zubdir::LdifValue("vEKZUBLoadSettings", ScriptValue("two", 2, "", Perl("two"))) +
                         zubdir::LdifValue("vEKZUBLoadSettings", ScriptValue("zero", 0, "", Perl("zero"))) +
                         zubdir::LdifValue("vEKZUBUnloadSettings", ScriptValue("down", 4, "", Perl("down"))));
  // -v is needed to see the engine's per-script lines and the tool's log lines.
  zubtest::XRun r = Run({"-v", "pexa", "-e", "-c", cluster, "-r", "RUN", "-l"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const size_t start = r.err.find("PEXAHandler(331.r862): Executing PEXA load scripts for resource 'RUN'...");
  const size_t zero = r.err.find("*** Executing script \"zero\" at position 0 ***");
  const size_t two = r.err.find("*** Executing script \"two\" at position 2 ***");
  const size_t end = r.err.find("PEXAHandler(348.r862): ... status=0");
  // Scripts run by execution order: zero runs before two, although two is stored first.
  EXPECT_TRUE(start != std::string::npos && start < zero && zero < two && two < end && end != std::string::npos)
      << r.err;
  // Effects are checked only when the engine runs scripts, told apart by the absence of this log
  // phrase.
  const bool engineRuns = !Has(r.err, "Script engine not built yet");
  if (engineRuns) {
    // Each load script gets "online" and previous state "secondary".
    EXPECT_EQ(zubtest::ReadFile(effects), "zero online RUN secondary\ntwo online RUN secondary\n");
  }

  // Removed so that the next run's file holds only that run's lines.
  unlink(effects.c_str());
  r = Run({"-v", "pexa", "-e", "-c", cluster, "-r", "RUN", "-u", "-i", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.err, "Executing PEXA unload scripts for resource 'RUN'...")) << r.err;
  EXPECT_TRUE(Has(r.err, "*** Executing script \"down\" at position 4 ***")) << r.err;
  if (engineRuns) {
    // The unload script gets "offline" and previous state "primary".
    EXPECT_EQ(zubtest::ReadFile(effects), "down offline RUN primary\n");
  }

  // No script with that id: nothing runs, and that is success.
  r = Run({"-v", "pexa", "-e", "-c", cluster, "-r", "RUN", "-l", "-i", "1"});
  // When no script matches -i, the list is null, the engine is not started, and the closing status
  // line still shows 0.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(Has(r.err, "Executing PEXA")) << r.err;
  EXPECT_TRUE(Has(r.err, "PEXAHandler(348.r862): ... status=0")) << r.err;
}

// Needs the engine that runs scripts: a script that exits non-zero fails the
// command (skipped while the engine only logs).
TEST_F(ZubutilPexa, ExecuteReportsAFailingScript) {
  AddResource("FAILS", "vEKZUBState: 1\n" + zubdir::LdifValue("vEKZUBLoadSettings", ScriptValue("ends", 0, "", "exit 3;")));
  zubtest::XRun r = Run({"-v", "pexa", "-e", "-c", cluster, "-r", "FAILS", "-l"});
  // Skipped while the engine only logs, since no script exit code exists then.
  if (Has(r.err, "Script engine not built yet")) GTEST_SKIP() << "the script engine runs no scripts yet";
  EXPECT_EQ(r.status, 255) << r.err;
  // The failing script's status is logged in the closing line, and the command exits with 255.
  EXPECT_TRUE(Has(r.err, "PEXAHandler(348.r862): ... status=1019")) << r.err;
}

TEST_F(ZubutilDirectory, DriverListsAndClearsThePublisherAndSubscriberLogs) {
  const std::string publisher = "cn=Publisher," + driver, subscriber = "cn=Subscriber," + driver;
  const std::string rule = "################################\n";
  // Each channel begins with a blank line from its search format. The subscriber's single value
  // follows its own title.
  const std::string listing =
      "\nSearching for publisher object: " + publisher + "\n" + rule + "Publisher Log - 2 Entries \n" + rule +
      "<status level=\"success\">publisher started</status>\n<status level=\"warning\">publisher retry</status>\n"
      "\nSearching for subscriber object: " + subscriber + "\n" + rule + "Subscriber Log - 1 Entries \n" + rule +
      "<status level=\"success\">subscriber started</status>\n";

  // Without -o, the listing goes to standard output, and nothing goes to standard error.
  zubtest::XRun r = Run({"driver", "-l", "-d", driver});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listing);
  EXPECT_EQ(r.err, "");

  // Both: only the list runs.
  const std::string file = work / "driver.txt";
  // With both -l and -c, only the list runs: the file gets the listing, and the later clear still
  // finds entries to clear.
  r = Run({"-o", file, "driver", "-l", "-c", "-d", driver});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(zubtest::ReadFile(file), listing);

  // The clear's lines have no leading blank line, and each log is reported cleared.
  r = Run({"driver", "-c", "-d", driver});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Searching for publisher object: " + publisher + "\nPublisher log cleared.\n"
                   "Searching for subscriber object: " + subscriber + "\nSubscriber log cleared.\n");
  EXPECT_FALSE(Has(dir.Search(publisher), "Kivra-StatusLog")) << dir.Search(publisher);
  EXPECT_FALSE(Has(dir.Search(subscriber), "Kivra-StatusLog")) << dir.Search(subscriber);

  // The logs are now empty, so no modify is made and each channel reports no entries.
  r = Run({"driver", "-c", "-d", driver});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Searching for publisher object: " + publisher + "\nNo publisher log entries.\n"
                   "Searching for subscriber object: " + subscriber + "\nNo subscriber log entries.\n");
  r = Run({"driver", "-l", "-d", driver});
  EXPECT_EQ(r.status, 0) << r.err;
  // An empty log prints its title between two rules, followed directly by the next channel's
  // search line.
  EXPECT_TRUE(Has(r.out, "Publisher Log - 0 Entries \n" + rule + "\nSearching for subscriber")) << r.out;

  // A driver that is not there: the first read fails and stops the command.
  const std::string nosuch = "cn=NoSuchDriver," + driver.substr(driver.find(',') + 1);
  for (const char* mode : {"-l", "-c"}) {
    r = Run({"driver", mode, "-d", nosuch});
    EXPECT_EQ(r.status, 255) << mode;
    EXPECT_EQ(r.err, "Error reading object from the directory: 1010\n") << mode;
    // The publisher search line is printed before the failed read, and nothing about the
    // subscriber follows.
    EXPECT_TRUE(Has(r.out, "Searching for publisher object: cn=Publisher," + nosuch + "\n")) << r.out;
    EXPECT_FALSE(Has(r.out, "subscriber")) << r.out;
  }
}

}  // namespace
