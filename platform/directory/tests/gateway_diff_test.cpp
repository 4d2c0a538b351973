// The compiled gateway against the old Python one: the same request
// documents, each to both, against two directories that start alike and
// receive the same changes, so that modifications keep them alike. Standard
// output and the -v diagnostics must match byte for byte, except the text of
// an XML syntax error, which each scanner words its own way.
//
// Besides the table below, every request document in the folder named by
// ZUBDIR_DIFF_CORPUS (*.req files, in name order) is replayed the same way:
// documents the system's tests and the lab produced, collected with
// `zubdir-launch install --capture DIR` (see the README). Where the capture
// also has the old gateway's answer on the live directory (N.pyrsp beside
// N.req and the compiled gateway's N.rsp), those two must match as well.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zubdir/zubdir.h"
#include "zubtest/zubtest.h"

namespace {

// Reads a file whole, byte for byte; a file that is missing or unreadable yields "", which the
// corpus test takes as no saved answer.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two directories, one per gateway, each with its own installation root; SetUp seeds both alike,
// so a change sent through both gateways leaves them alike and later reads can be compared.
class GatewayDiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing can be compared unless both slapd instances started.
    ASSERT_TRUE(py_.Running() && c_.Running());
    // The old gateway goes into rootPy_, the compiled default into rootC_; Run picks the gateway
    // by its root.
    ASSERT_TRUE(py_.InstallGateway(rootPy_.path(), zubdir::DirectoryServer::kPythonGateway));
    ASSERT_TRUE(c_.InstallGateway(rootC_.path()));
    // The same seed goes to both directories so they start alike.
    for (const zubdir::DirectoryServer* d : {&py_, &c_}) {
      const std::string cluster = d->Get("ZUBDIR_CLUSTER_DN");
      // The entry name holds a control character, so LDIF needs it in the base64 "dn::" form; the
      // literal is split after \x01 because the following "de" would otherwise be read as more hex
      // digits of the escape.
      CBase64 hidden("cn=hid\x01" "den," + cluster);
      // One set of change records: values for vEKZUBScripts in base64, plain and through LdifValue
      // (markup with a CDATA end, CR LF and an entity; multibyte UTF-8), then the hidden entry and
      // the resource WEB1 with its peers document.
      ASSERT_TRUE(d->Apply("dn: " + cluster +
                           "\nchangetype: modify\nadd: vEKZUBScripts\nvEKZUBScripts:: YQFi\nvEKZUBScripts:: /w==\n"
                           "vEKZUBScripts: plain\n" +
                           zubdir::LdifValue("vEKZUBScripts", "<x>a]]>b\r\nc &amp; d</x>") +
                           zubdir::LdifValue("vEKZUBScripts", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80") +
                           "\ndn:: " + hidden.text + "\nchangetype: add\nobjectClass: vEKClusterResource\ncn:: aGlkAWRlbg==\n"
                           "\ndn: cn=WEB1," + cluster +
                           "\nchangetype: add\nobjectClass: vEKClusterResource\nobjectClass: vEKZUBResource\ncn: WEB1\n"
                           "vEKRevision: 1\nvEKZUBRevision: 1\nvEKZUBState: 1\n" +
                           zubdir::LdifValue("vEKZUBPeers", "<peer><cluster>B</cluster></peer>") + "\n"));
    }
  }

  // Standard output and standard error (-v) of a gateway on a document.
  std::pair<std::string, std::string> Run(const std::string& root, const std::string& document) {
    // Both files are rewritten on each call, so runs must not overlap.
    std::string request = tmp_ / "request.xml", errors = tmp_ / "errors";
    std::ofstream(request, std::ios::binary) << document;
    std::string out;
    // Through sh so that standard error lands in a file while RunProgram collects standard output;
    // exec leaves the gateway as the process waited for. Its exit status is not compared.
    zubdir::RunProgram({"/bin/sh", "-c", "exec \"$0\" -v -i \"$1\" 2>\"$2\"", root + "/opt/tarvex/zub/sbin/dsmlv2.py",
                        request, errors},
                       "", &out);
    // Both streams are masked, so a syntax error's wording differs in neither.
    return {Masked(out), Masked(Slurp(errors))};
  }

  // Each scanner words a syntax error its own way.
  static std::string Masked(const std::string& text) {
    const std::string lead = "request is not well-formed XML: ";
    std::string out = text;
    for (size_t at = out.find(lead); at != std::string::npos; at = out.find(lead, at + 1)) {
      size_t from = at + lead.size(), to = out.find_first_of("<\n", from);
      out.replace(from, (to == std::string::npos ? out.size() : to) - from, "...");
    }
    return out;
  }

  // Both gateways on the document; true when they agree.
  void Compare(const std::string& what, const std::string& document) {
    // The old gateway goes first; each writes only to its own directory, so a modification reaches
    // both directories once.
    auto py = Run(rootPy_.path(), document);
    auto c = Run(rootC_.path(), document);
    EXPECT_EQ(c.first, py.first) << what << "\n" << document;
    // Diagnostics are compared separately, so a failure shows which stream differs.
    EXPECT_EQ(c.second, py.second) << what << " (diagnostics)\n" << document;
    // Equal output is not enough: the compiled gateway must also have closed the batch response.
    EXPECT_NE(c.first.find("</batchResponse>"), std::string::npos) << what;
    // With ZUBDIR_DIFF_SHOW set, each case's compiled output and diagnostics are printed for
    // reading.
    if (getenv("ZUBDIR_DIFF_SHOW")) printf("%s\n  %s\n  %s", what.c_str(), c.first.c_str(), c.second.c_str());
  }

  // The bare base64 of a text, as an LDIF "dn::" line needs it.
  struct CBase64 {
    explicit CBase64(const std::string& s) {
      std::string l = zubdir::LdifValue("x", s);
      // LdifValue gives "x:: " + digits + "\n"; dropping the four-character lead and the newline
      // leaves the digits.
      text = l.substr(4, l.size() - 5);
    }
    std::string text;
  };

  // Members are built in this order and destroyed in reverse, so both servers stop before tmp_ and
  // the installation roots are removed.
  zubtest::TempRoot rootPy_, rootC_;
  zubtest::TempDir tmp_;
  zubdir::DirectoryServer py_, c_;
};

const char kNs[] = "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\">";
// Declares the xsd and xsi prefixes, needed by documents whose values carry
// xsi:type="xsd:base64Binary".
const char kNsExt[] =
    "<batchRequest xmlns=\"urn:oasis:names:tc:DSML:2:0:core\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

// Wraps request bodies in a batch; open picks the namespace declarations.
std::string Batch(const std::string& body, const char* open = kNs) { return open + body + "</batchRequest>"; }
std::string Read(const std::string& dn) {
  // A baseObject search: the DSML form of reading one entry.
  return Batch("<searchRequest dn=\"" + dn + "\" scope=\"baseObject\" derefAliases=\"derefAlways\"/>");
}
std::string Search(const std::string& base, const std::string& cls) {
  // A singleLevel search below base for entries of the objectClass cls.
  return Batch("<searchRequest dn=\"" + base +
               "\" scope=\"singleLevel\" derefAliases=\"derefAlways\"><filter><equalityMatch name=\"objectClass\"><value>" +
               cls + "</value></equalityMatch></filter></searchRequest>");
}
// The effective-privileges request as the engine sends it: three OCTET
// STRINGs in base64.
std::string Privileges(const std::string& entry, const std::string& trustee, const std::string& attribute) {
  std::string ber;
  // Each part is an OCTET STRING, tag 0x04, with a single length byte, the short form that holds
  // lengths below 128; the three are concatenated without an outer SEQUENCE.
  for (const std::string& s : {entry, trustee, attribute}) ber += std::string(1, '\x04') + static_cast<char>(s.size()) + s;
  std::string b64 = zubdir::LdifValue("x", ber);
  // Keeps only the base64 digits, as CBase64 does.
  b64 = b64.substr(4, b64.size() - 5);
  return Batch("<extendedRequest><requestName>1.3.6.1.4.1.32473.7.3.1</requestName><requestValue "
               "xsi:type=\"xsd:base64Binary\">" + b64 + "</requestValue></extendedRequest>",
               kNsExt);
}

TEST_F(GatewayDiffTest, AnswersAsTheOldGatewayDid) {
  // Names come from the compiled side's directory; the cluster name must be the same on the other
  // side, or reads of one name would hit different entries.
  const std::string cluster = c_.Get("ZUBDIR_CLUSTER_DN"), resource = c_.Get("ZUBDIR_RESOURCE_DN");
  const std::string admin = c_.Get("ZUBDIR_USER_ADMIN_DN"), guest = c_.Get("ZUBDIR_USER_GUEST_DN");
  ASSERT_EQ(cluster, py_.Get("ZUBDIR_CLUSTER_DN"));
  // Every comma becomes a dot, e.g. "cn=a,o=b" turns into "cn=a.o=b", the dotted form some cases
  // send.
  auto dots = [](std::string dn) {
    std::replace(dn.begin(), dn.end(), ',', '.');
    return dn;
  };
  const std::string dotted = dots(cluster);
  struct Case {
    const char* what;
    std::string document;
  } cases[] = {
      // Reads and searches as the engine sends them.
      {"read the cluster (values as CDATA and base64)", Read(cluster)},
      {"read a resource", Read(resource)},
      {"read in dotted form", Read(dotted)},
      {"read a missing entry", Read("cn=nothing," + cluster)},
      {"read below a missing entry", Read("cn=a,cn=nothing,o=tarvex")},
      {"read a bad name", Read("no name at all")},
      {"search resources", Search(cluster, "vEKClusterResource")},
      {"search with a name XML cannot carry below", Batch("<searchRequest dn=\"" + cluster + "\" scope=\"singleLevel\"/>")},
      {"search nothing", Search(cluster, "vEKNothing")},
      {"search below a missing base", Search("cn=nothing," + cluster, "vEKClusterResource")},
      {"search the subtree with filters",
       Batch("<searchRequest dn=\"o=tarvex\" scope=\"wholeSubtree\"><filter><and><or><equalityMatch name=\"cn\">"
             "<value>WEB1</value></equalityMatch><equalityMatch name=\"cn\"><value>POOL1_SERVER</value></equalityMatch>"
             "</or><not><present name=\"vEKZUBPriority\"/></not></and></filter><attributes><attribute name=\"cn\"/>"
             "<attribute name=\"vEKRevision\"/></attributes></searchRequest>")},
      {"filter value with escapes and entities",
       Batch("<searchRequest dn=\"" + cluster + "\" scope=\"singleLevel\"><filter><equalityMatch name=\"cn\"><value>"
             "a*(b)\\c &amp; &#233;</value></equalityMatch></filter></searchRequest>")},
      {"filter value in base64",
       Batch("<searchRequest dn=\"" + cluster + "\" scope=\"singleLevel\"><filter><equalityMatch name=\"cn\"><value "
             "xsi:type=\"xsd:base64Binary\">V0VC MQ==</value></equalityMatch></filter></searchRequest>", kNsExt)},
      {"two requests in one batch", Batch("<searchRequest dn=\"" + resource + "\" scope=\"baseObject\"/><searchRequest dn=\"" +
                                          cluster + "\" scope=\"baseObject\"><attributes><attribute name=\"cn\"/>"
                                          "</attributes></searchRequest>")},
      {"empty batch", Batch("")},
      // Changes: both directories take them, so they stay alike.
      {"modify as the engine writes",
       Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"vEKZUBPeers\" operation=\"replace\"><value>"
             "<![CDATA[<peer><cluster>B</cluster></peer>]]></value><value><![CDATA[<p>]]]]><![CDATA[></p>]]></value>"
             "</modification><modification name=\"vEKZUBState\" operation=\"replace\"><value>2</value></modification>"
             "</modifyRequest>")},
      {"read the change back", Read(resource)},
      {"add an existing value", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"vEKZUBState\" "
                                      "operation=\"add\"><value>2</value></modification></modifyRequest>")},
      {"delete an attribute", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"vEKZUBPeers\" "
                                    "operation=\"delete\"/></modifyRequest>")},
      {"delete a missing value", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"vEKZUBState\" "
                                       "operation=\"delete\"><value>9</value></modification></modifyRequest>")},
      {"modify a missing entry", Batch("<modifyRequest dn=\"cn=nothing," + cluster + "\"><modification name=\"cn\" "
                                       "operation=\"replace\"><value>x</value></modification></modifyRequest>")},
      {"modify breaking the schema", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"vEKNoSuch\" "
                                           "operation=\"replace\"><value>x</value></modification></modifyRequest>")},
      {"modify in base64 and dotted form",
       Batch("<modifyRequest dn=\"" + dotted + "\"><modification name=\"vEKZUBScripts\" operation=\"add\"><value "
             "xsi:type=\"xsd:base64Binary\">AQID</value><value>l&#224; &lt;b&gt;&#13;</value></modification>"
             "</modifyRequest>", kNsExt)},
      {"read those values back", Read(cluster)},
      {"empty modify", Batch("<modifyRequest dn=\"" + resource + "\"/>")},
      // Effective privileges.
      {"privileges of an administrator", Privileges(cluster, admin, "[All Attributes Rights]")},
      {"privileges of an administrator below", Privileges(resource, admin, "[All Attributes Rights]")},
      {"privileges of a guest", Privileges(cluster, guest, "[All Attributes Rights]")},
      {"privileges without a trustee", Privileges(cluster, "", "x")},
      {"privileges on a missing entry", Privileges("cn=nothing," + cluster, admin, "x")},
      {"privileges in dotted form", Privileges(dotted, dots(admin), "x")},
      {"privileges of a bad value",
       Batch("<extendedRequest><requestName>1.3.6.1.4.1.32473.7.3.1</requestName><requestValue "
             "xsi:type=\"xsd:base64Binary\">BAFh</requestValue></extendedRequest>", kNsExt)},
      {"unknown extended operation", Batch("<extendedRequest><requestName> 1.2.3 </requestName></extendedRequest>")},
      // Failures outside LDAP.
      {"not XML", "<batchRequest"},
      {"not a batch", "<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"/>"},
      {"unsupported request", Batch("<delRequest dn=\"" + resource + "\"/>")},
      {"bad scope", Batch("<searchRequest dn=\"o=tarvex\" scope=\"everything\"/>")},
      {"no scope", Batch("<searchRequest dn=\"o=tarvex\"/>")},
      {"bad filter", Batch("<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"><filter><substrings name=\"cn\"/>"
                           "</filter></searchRequest>")},
      {"filter of two", Batch("<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"><filter><present name=\"cn\"/>"
                              "<present name=\"sn\"/></filter></searchRequest>")},
      {"bad attribute name", Batch("<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"><filter><present "
                                   "name=\"c n\"/></filter></searchRequest>")},
      {"equality without value", Batch("<searchRequest dn=\"o=tarvex\" scope=\"baseObject\"><filter><equalityMatch "
                                       "name=\"cn\"/></filter></searchRequest>")},
      {"bad modification", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"cn\" "
                                 "operation=\"increment\"/></modifyRequest>")},
      {"bad base64", Batch("<modifyRequest dn=\"" + resource + "\"><modification name=\"cn\" operation=\"add\"><value "
                           "xsi:type=\"xsd:base64Binary\">abc</value></modification></modifyRequest>", kNsExt)},
      {"good next to bad", Batch("<delRequest dn=\"x\"/><searchRequest dn=\"" + resource + "\" scope=\"baseObject\"/>")},
  };
  // Order matters: the modify cases change both directories, and the reads after them expect those
  // changes.
  for (const Case& c : cases) Compare(c.what, c.document);
}

TEST_F(GatewayDiffTest, AnswersCollectedDocumentsAsTheOldGatewayDid) {
  const char* corpus = getenv("ZUBDIR_DIFF_CORPUS");
  // Without a corpus there is nothing to replay.
  if (!corpus || !*corpus) GTEST_SKIP() << "ZUBDIR_DIFF_CORPUS names no folder of collected documents";
  std::vector<std::string> names;
  if (DIR* d = opendir(corpus)) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // Only names ending in ".req" with a nonempty stem count.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".req") == 0) names.push_back(n);
    }
    closedir(d);
  }
  // changes below inherits this order, and lower_bound in changedSoonAfter needs it ascending by
  // start time.
  std::sort(names.begin(), names.end());
  // A corpus folder holding no .req files fails rather than passing with nothing compared.
  ASSERT_FALSE(names.empty()) << corpus;
  // Captures are named by their start in nanoseconds. Where a change of the
  // entry read (or of one below it) began while both gateways answered, the
  // two may have seen it before and after: such a pair is not compared as
  // collected.
  auto started = [](const std::string& name) { return strtoll(name.c_str(), nullptr, 10); };
  // The value of the first dn attribute in a document, lowercased so names compare without regard
  // to case; "" when there is none.
  auto dnOf = [](const std::string& document) {
    size_t at = document.find(" dn=\"");
    std::string dn = at == std::string::npos ? "" : document.substr(at + 5, document.find('"', at + 5) - at - 5);
    std::transform(dn.begin(), dn.end(), dn.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return dn;
  };
  // Start time and entry name of every collected document that holds a modifyRequest.
  std::vector<std::pair<long long, std::string>> changes;
  for (const std::string& n : names) {
    std::string document = Slurp(std::string(corpus) + "/" + n);
    if (document.find("<modifyRequest") != std::string::npos) changes.emplace_back(started(n), dnOf(document));
  }
  // Looks at changes that began at t or within the next 2,000,000,000 ns (two seconds); a change
  // counts when its name ends with dn, e.g. "cn=b,cn=a,o=t" for dn "cn=a,o=t". An empty dn matches
  // every change in that window.
  auto changedSoonAfter = [&](long long t, const std::string& dn) {
    for (auto it = std::lower_bound(changes.begin(), changes.end(), std::make_pair(t, std::string()));
         it != changes.end() && it->first - t < 2000000000LL; ++it)
      if (it->second.size() >= dn.size() && it->second.compare(it->second.size() - dn.size(), dn.size(), dn) == 0)
        return true;
    return false;
  };
  // live counts pairs compared as collected, raced those left out for a change nearby.
  size_t live = 0, raced = 0;
  for (const std::string& n : names) {
    // stem is the path without ".req"; the saved answers lie beside it as .rsp and .pyrsp.
    const std::string stem = std::string(corpus) + "/" + n.substr(0, n.size() - 4);
    // Answered by both where it was collected (a document that changes
    // nothing, on the directory as it was then).
    std::string py = Slurp(stem + ".pyrsp");
    // A saved old answer whose entry changed close after the capture began is not compared with
    // the saved compiled answer.
    if (!py.empty() && changedSoonAfter(started(n), dnOf(Slurp(stem + ".req")))) {
      ++raced;
    } else if (!py.empty()) {
      ++live;
      // The two answers from the live directory, masked alike.
      EXPECT_EQ(Masked(Slurp(stem + ".rsp")), Masked(py)) << n << " as collected\n" << Slurp(stem + ".req");
    }
    // Every document is still replayed against both fixture directories, raced or not; collected
    // modify documents change both.
    Compare(n, Slurp(stem + ".req"));
  }
  printf("%zu collected documents compared, %zu of them also as collected (%zu left out: a change ran meanwhile)\n",
         names.size(), live, raced);
}

}  // namespace
