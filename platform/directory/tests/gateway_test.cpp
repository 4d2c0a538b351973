// The directory stand-in itself: the launcher, the gateway program's own
// contract (configuration, failures, value forms) and the installed account
// map.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "qum/qum_misc.h"
#include "zub/zubcodec.h"
#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

// Reads the whole file into a string. A missing or unreadable file yields an empty string, which
// the /proc check relies on to mean the process is gone.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the permission bits only (mask 07777, so setuid, setgid and sticky count too), so tests
// compare with 0600 or 0755 directly. A failed stat gives 0, which matches no expected mode.
mode_t Mode(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// SetUp does not start dir_; it only checks that dir_ already runs, then installs the gateway
// under root_.
class GatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Running());
    ASSERT_TRUE(dir_.InstallGateway(root_.path()));
    // The installed programs and their configuration; every test reaches the gateway through this
    // path under the temporary root.
    sbin_ = root_ / "/opt/tarvex/zub/sbin";
  }
  // Runs the installed gateway on a request document; its standard output.
  std::string Gateway(const std::string& request) {
    // The request goes through a file passed with -i. RunProgram's status is ignored here, so
    // tests judge only standard output.
    std::string path = tmp_ / "request.xml";
    std::ofstream(path) << request;
    std::string out;
    zubdir::RunProgram({sbin_ + "/dsmlv2.py", "-i", path}, "", &out);
    return out;
  }
  // Reads the cluster entry alone (baseObject at the cluster DN). Callers look in the output for
  // resultCode 0 or for an errorResponse.
  std::string ReadCluster() {
    return Gateway("<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\"><searchRequest dn=\"" +
                   dir_.Get("ZUBDIR_CLUSTER_DN") + "\" scope=\"baseObject\"/></batchRequest>");
  }

  zubtest::TempRoot root_;
  zubtest::TempDir tmp_;
  // Declared after root_ and tmp_, so it is constructed after them and destroyed before them.
  zubdir::DirectoryServer dir_;
  std::string sbin_;
};

// A second server, "east", must get its own URI, cluster DN and admin password, and the listed
// files must have exactly the modes shown.
TEST_F(GatewayTest, LauncherKeepsEachDirectoryPrivate) {
  zubdir::DirectoryServer second("east");
  ASSERT_TRUE(second.Running());
  EXPECT_NE(second.Uri(), dir_.Uri());
  EXPECT_EQ(second.Get("ZUBDIR_CLUSTER_DN"), "cn=east,ou=kestin,o=tarvex");
  EXPECT_NE(second.AdminPassword(), dir_.AdminPassword());
  EXPECT_EQ(Mode(second.Folder() + "/zubdir.env"), 0600u);
  EXPECT_EQ(Mode(sbin_ + "/dsmlv2.conf"), 0600u);
  EXPECT_EQ(Mode(sbin_ + "/dsmlv2.py"), 0755u);
  // The installed configuration must not contain the admin password, neither as a line nor inside
  // one.
  EXPECT_EQ(Slurp(sbin_ + "/dsmlv2.conf").find(dir_.AdminPassword()), std::string::npos)
      << "the gateway binds with its own account";
  // Nobody reads the tree without logging in.
  std::string out;
  // A search with no bind options must end with status 32; out is printed on failure.
  EXPECT_EQ(zubdir::RunProgram({"ldapsearch", "-LLL", "-x", "-H", dir_.Uri(), "-b", dir_.Get("ZUBDIR_CLUSTER_DN"),
                                "-s", "base"},
                               "", &out),
            32) << out;

  // The PID is read before Stop so that its /proc entry can be checked afterwards. An empty stat
  // means the process is gone, and ") Z " after the command name means it has exited and awaits
  // reaping. The fixture's own server must still answer.
  pid_t pid = std::stoi(second.Get("ZUBDIR_PID"));
  second.Stop();
  std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << "slapd ended: " << stat;
  EXPECT_NE(ReadCluster().find("<resultCode code=\"0\""), std::string::npos) << "the first one still runs";
}

TEST_F(GatewayTest, RefusesConfigurationOthersCanRead) {
  // Mode 0644 lets group and others read the configuration. That must turn the search into a
  // gatewayInternalError with no entries, and a missing file must give the same error type.
  ASSERT_EQ(chmod((sbin_ + "/dsmlv2.conf").c_str(), 0644), 0);
  std::string out = ReadCluster();
  EXPECT_NE(out.find("<errorResponse type=\"gatewayInternalError\">"), std::string::npos) << out;
  EXPECT_EQ(out.find("searchResultEntry"), std::string::npos) << out;
  ASSERT_EQ(unlink((sbin_ + "/dsmlv2.conf").c_str()), 0);
  out = ReadCluster();
  EXPECT_NE(out.find("<errorResponse type=\"gatewayInternalError\">"), std::string::npos) << out;
}

TEST_F(GatewayTest, ReportsFailuresOutsideLdap) {
  std::string conf = Slurp(sbin_ + "/dsmlv2.conf");
  struct Case {
    const char* what;
    std::string request;
    std::string conf;  // "" keeps the installed one
    const char* expected;
  } cases[] = {
      {"not XML", "<batchRequest", "", "<errorResponse type=\"malformedRequest\">"},
      {"not a batch", "<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"/>", "",
       "<errorResponse type=\"malformedRequest\">"},
      {"unsupported request",
       "<batchRequest><delRequest dn=\"" + dir_.Get("ZUBDIR_CLUSTER_DN") + "\"/></batchRequest>", "",
       "<errorResponse type=\"notAttempted\">"},
      {"bad scope", "<batchRequest><searchRequest dn=\"o=tarvex\" scope=\"everything\"/></batchRequest>", "",
       "<errorResponse type=\"malformedRequest\">"},
      {"wrong password", "<batchRequest><searchRequest dn=\"o=tarvex\" scope=\"baseObject\"/></batchRequest>",
       "uri = " + dir_.Uri() + "\nbinddn = " + dir_.Get("ZUBDIR_GATEWAY_DN") + "\nbindpw = wrong\n",
       "<errorResponse type=\"authenticationFailed\">"},
      {"no server", "<batchRequest><searchRequest dn=\"o=tarvex\" scope=\"baseObject\"/></batchRequest>",
       "uri = ldap://127.0.0.1:1/\ntimeout = 5\n", "<errorResponse type=\"couldNotConnect\">"},
  };
  for (const Case& c : cases) {
    // The first four cases carry no configuration and run before any replacement, so they use the
    // installed file. A replacement is reset to 0600 because the gateway refuses a wider mode, as
    // the previous test shows.
    if (!c.conf.empty()) {
      std::ofstream(sbin_ + "/dsmlv2.conf") << c.conf;
      chmod((sbin_ + "/dsmlv2.conf").c_str(), 0600);
    }
    std::string out = Gateway(c.request);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.what << ": " << out;
    // "</batchResponse>" is 16 characters, so rfind equal to size minus 16 means the output ends
    // exactly with that tag, with nothing after it, in every failure case too.
    EXPECT_EQ(out.rfind("</batchResponse>"), out.size() - 16) << c.what << ": always a whole document";
  }
  // Writing the saved text back restores the configuration; its mode stays 0600 from the last
  // replacement.
  std::ofstream(sbin_ + "/dsmlv2.conf") << conf;
}

// An entry whose name holds byte 0x01 is added below the cluster through base64 LDIF. The gateway
// must drop only that entry, still return the resource entry with code 0, and name the dropped
// entry on standard error with the byte written as \x01.
TEST_F(GatewayTest, EntryWhoseNameXmlCannotCarryIsLeftOutAndNamed) {
  const std::string cluster = dir_.Get("ZUBDIR_CLUSTER_DN");
  // cn=hid\x01den below the cluster (LDIF carries such a name in base64).
  CBase64Codec dn;
  const std::string hidden = "cn=hid\x01" "den," + cluster;
  // The concatenation below reads GetData() as a NUL-terminated string, so it takes the encoding
  // up to the first zero byte.
  ASSERT_TRUE(dn.Encode(reinterpret_cast<const unsigned char*>(hidden.data()), hidden.size()));
  ASSERT_TRUE(dir_.Apply("dn:: " + std::string(reinterpret_cast<const char*>(dn.GetData())) +
                         "\nchangetype: add\nobjectClass: vEKClusterResource\ncn:: aGlkAWRlbg==\n"));
  std::string request = tmp_ / "request.xml", errors = tmp_ / "errors";
  std::ofstream(request) << "<batchRequest><searchRequest dn=\"" << cluster
                         << "\" scope=\"singleLevel\"/></batchRequest>";
  std::string out;
  // A shell runs the gateway so that standard error can go to a file. $0, $1 and $2 are the
  // program, the request and the error file, and exec replaces the shell, so the status is the
  // gateway's.
  zubdir::RunProgram({"/bin/sh", "-c", "exec \"$0\" -i \"$1\" 2>\"$2\"", sbin_ + "/dsmlv2.py", request, errors},
                     "", &out);
  EXPECT_EQ(out.find('\x01'), std::string::npos) << out;
  EXPECT_NE(out.find("<searchResultEntry dn=\"" + dir_.Get("ZUBDIR_RESOURCE_DN") + "\">"), std::string::npos);
  EXPECT_NE(out.find("<resultCode code=\"0\""), std::string::npos) << out;
  EXPECT_EQ(Slurp(errors), "dsmlv2: search '" + cluster + "': entry 'cn=hid\\x01den," + cluster +
                               "' left out: XML cannot carry its name\n");
}

TEST_F(GatewayTest, ValuesXmlCannotCarryComeAsBase64) {
  // a\x01b (a control character) and \xff (not UTF-8), put in by another client.
  ASSERT_TRUE(dir_.Apply("dn: " + dir_.Get("ZUBDIR_CLUSTER_DN") +
                         "\nchangetype: modify\nadd: vEKZUBScripts\nvEKZUBScripts:: YQFi\nvEKZUBScripts:: /w==\n"
                         "vEKZUBScripts: plain\n"));
  // Values with a control byte, or that are not UTF-8, must come back as base64Binary with the
  // same base64 text they were stored with. The plain value must stay in CDATA, all three in order
  // within one attr element.
  std::string out = ReadCluster();
  EXPECT_NE(out.find("<attr name=\"vEKZUBScripts\"><value xsi:type=\"xsd:base64Binary\">YQFi</value>"
                     "<value xsi:type=\"xsd:base64Binary\">/w==</value><value><![CDATA[plain]]></value></attr>"),
            std::string::npos)
      << out;
  // The xsi:type attribute needs this namespace declared somewhere in the document.
  EXPECT_NE(out.find("xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""), std::string::npos);
}

// The peers' stored credentials are the daemons' alone: the gateway's account
// reads them; no user of the directory sees them or finds the entry by them,
// while the rest of the cluster object stays readable to every user.
TEST_F(GatewayTest, StoredCredentialsOnlyForTheGatewaysAccount) {
  const std::string cluster = dir_.Get("ZUBDIR_CLUSTER_DN");
  const std::string stored = "<![CDATA[<credentials><cluster>c2</cluster><blob>0badc0de</blob></credentials>]]>";
  ASSERT_TRUE(dir_.Apply("dn: " + cluster + "\nchangetype: modify\nadd: vEKZUBPeerAuth\n" +
                         zubdir::LdifValue("vEKZUBPeerAuth", stored)));
  // Read through the gateway, which binds with its own account, the stored value must appear, down
  // to the blob element inside its CDATA.
  std::string out = ReadCluster();
  EXPECT_NE(out.find("<attr name=\"vEKZUBPeerAuth\">"), std::string::npos) << "the daemons read them: " << out;
  EXPECT_NE(out.find("<blob>0badc0de</blob>"), std::string::npos) << out;

  // ldapsearch as `who` (password from a file, never on a command line).
  auto search = [&](const std::string& who, const std::string& filter, std::string* out) {
    std::string pw = tmp_ / "pw";
    std::ofstream(pw) << dir_.Get(who + "_PASSWORD");
    chmod(pw.c_str(), 0600);
    return zubdir::RunProgram({"ldapsearch", "-LLL", "-o", "ldif-wrap=no", "-x", "-H", dir_.Uri(), "-D",
                               dir_.Get(who + "_DN"), "-y", pw, "-b", cluster, "-s", "base", filter},
                              "", out);
  };
  ASSERT_EQ(search("ZUBDIR_GATEWAY", "(objectClass=*)", &out), 0) << out;
  EXPECT_NE(out.find("vEKZUBPeerAuth:"), std::string::npos) << out;
  // Each user account must see the cluster entry but not the attribute. A presence filter on the
  // attribute must still succeed with status 0 and find no entry.
  for (const char* who : {"ZUBDIR_USER_ADMIN", "ZUBDIR_USER_GUEST", "ZUBDIR_USER_PEER"}) {
    ASSERT_EQ(search(who, "(objectClass=*)", &out), 0) << who << ": " << out;
    EXPECT_NE(out.find("dn: " + cluster), std::string::npos) << who << ": " << out;
    EXPECT_EQ(out.find("vEKZUBPeerAuth"), std::string::npos) << who << ": " << out;
    // Nor as an oracle: a filter on the value never matches for them.
    ASSERT_EQ(search(who, "(vEKZUBPeerAuth=*)", &out), 0) << who << ": " << out;
    EXPECT_EQ(out.find("dn: "), std::string::npos) << who << ": " << out;
  }
}

TEST_F(GatewayTest, AccountMapSendsRootToTheClusterAdministrator) {
  // Loaded by file name from the installation root, as the CIM provider does.
  std::string lib = root_ / "/usr/lib64/libqum_misc.so";
  // RTLD_LOCAL keeps the library's symbols out of the global namespace, so the lookup goes only
  // through this handle.
  void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto fn = reinterpret_cast<int (*)(uid_t, char*)>(dlsym(handle, "qumGetUserFDNfromUID"));
  ASSERT_NE(fn, nullptr);
  char fdn[QUM_FDN_BUFFER_SIZE];
  EXPECT_EQ(fn(0, fdn), QUM_OK);
  EXPECT_EQ(std::string(fdn), dir_.Get("ZUBDIR_USER_ADMIN_DN"));
  EXPECT_EQ(fn(65534, fdn), QUM_OK);
  // UID 65534 has no line of its own, so its name must end with the 18-character users suffix that
  // the installed pattern appends.
  EXPECT_EQ(std::string(fdn).find(",ou=users,o=tarvex"), std::string(fdn).size() - 18) << fdn;
  dlclose(handle);
}

}  // namespace
