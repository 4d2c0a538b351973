// Cost of the engine's XML documents, which the status engine parses for
// every value of the cluster and resource objects at each refresh: the
// decoding readers against the base library's scanner (which reads texts
// without decoding them), a script's directory value with and without
// protected credentials, a set-cluster-info request, and hexadecimal text.
//
//   bench_xmldocs [rounds]     (default 20000)
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "zub/zubrecordops.h"
#include "zub/zubxml.h"
#include "zubeng/directory.h"
#include "zubeng/xmldocs.h"

namespace {

// Calls work rounds times and divides the elapsed microseconds by rounds. rounds must be positive,
// and the std::function call is counted in every round.
double MicrosPerRound(long rounds, const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < rounds; ++i) work();
  std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(rounds);
}

// Copies the text with its terminator into memory from ZUBLIB_Alloc instead of new or malloc.
char* Dup(const std::string& text) {
  char* p = static_cast<char*>(ZUBLIB_Alloc(text.size() + 1));
  memcpy(p, text.c_str(), text.size() + 1);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  long rounds = argc > 1 ? atol(argv[1]) : 20000;
  // A negative, zero or unparsable count falls back to the default.
  if (rounds <= 0) rounds = 20000;
  // The secret store keeps its key under the installation root.
  char root[] = "/tmp/bench_xmldocs-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so root then names the created directory.
  if (!mkdtemp(root)) return 1;
  setenv("ZUB_ROOT", root, 1);

  // Peer document: scanner (as the documents were once read) against the reader.
  std::string peer;
  _XZUBPEER p = {};
  strcpy(p.szName, "cluster-east");
  strcpy(p.szAddress, "https://10.0.0.1:5989");
  ZUBENG_FormatPeerXml(&p, &peer);
  double scan = MicrosPerRound(rounds, [&] {
    // Copies the document into a fresh buffer each round, so the copy is counted in the scanner's
    // time.
    std::vector<char> text(peer.begin(), peer.end());
    XXMLELEMENT e, c, a;
    // end points at the last character, not one past it.
    const char* end = text.data() + text.size() - 1;
    // Looks for cluster and address inside the peer element's content, one after the other.
    if (ZUBLIB_XML_GetTagElement("peer", text.data(), end, &e) == 0 &&
        ZUBLIB_XML_GetTagElement("cluster", e.pszContentStart, e.pszContentEnd, &c) == 0 &&
        ZUBLIB_XML_GetTagElement("address", e.pszContentStart, e.pszContentEnd, &a) == 0) {
      _XZUBPEER out = {};
      // Copies the raw, undecoded content; the zeroed struct supplies the terminators.
      memcpy(out.szName, c.pszContentStart, c.nContentLength);
      memcpy(out.szAddress, a.pszContentStart, a.nContentLength);
    }
  });
  double sax = MicrosPerRound(rounds, [&] {
    _XZUBPEER out = {};
    ZUBLIB_ParsePeerXml(peer.data(), peer.size(), &out);
  });
  // The ratio is reader time over scanner time. For example, 3.0 us against 2.0 us prints 1.5,
  // meaning the reader is slower.
  printf("peer document      scanner %7.2f us   reader %7.2f us   ratio %.1f\n", scan, sax, sax / scan);

  // A script of 4 KiB of text with two parameters.
  _XZUBSCRIPTDATA* script = ZUBLIB_AllocScriptData();
  script->pszName = Dup("load-pool");
  script->pszHost = Dup("cimom.example");
  script->pszNamespace = Dup("root/cimv2");
  script->pszPrincipal = Dup("dXNlcg==");
  script->dwFlags = 1;
  script->wOrder = 1;
  script->xKey = {{1, 2, 3, 4}};
  script->pszScript = Dup(std::string(4096, 'x'));
  script->pParams = ZUBLIB_AllocNVPairE("pool", "POOL1");
  script->pParams->pNext = ZUBLIB_AllocNVPairE("volume", "VOL1");
  // The first pass formats the script without credentials. The second sets them, and they stay set
  // until the script is freed.
  for (int protect = 0; protect < 2; ++protect) {
    if (protect) script->pszCredentials = Dup("cGFzc3dvcmQ=");
    // Sized again for each pass, because credentials change the formatted length. The extra byte
    // is for the terminator.
    std::vector<char> value(ZUBENG_GetScriptXmlLength(script) + 1);
    double format = MicrosPerRound(rounds / 4, [&] {
      ZUBENG_FormatScriptXml(value.data(), value.size(), script);
    });
    size_t length = strlen(value.data());
    // ORs every round's return code together, so a failure in any round is reported once after the
    // timing.
    uint32_t rc = 0;
    double parse = MicrosPerRound(rounds / 4, [&] {
      // Allocates and frees the target in each round, so both are part of the parse time.
      _XZUBSCRIPTDATA* back = ZUBLIB_AllocScriptData();
      rc |= ZUBENG_ParseScriptDataXml(value.data(), length, back);
      ZUBLIB_FreeScriptData(back, 1);
    });
    if (rc) fprintf(stderr, "the script document did not read back: %u\n", rc);
    printf("script %-11s format %7.2f us   parse  %7.2f us   (%zu bytes)\n",
           protect ? "protected" : "plain", format, parse, length);
  }
  ZUBLIB_FreeScriptData(script, 1);

  // A set-cluster-info request with 8 transformations, 4 monitors and 4 rules.
  std::string request = "<enabled/><xforms>";
  for (int i = 0; i < 8; ++i)
    request += "<xform><search regex=\"false\">s" + std::to_string(i) + "</search><replace>r</replace></xform>";
  request += "</xforms><affSettings enabled=\"true\"><monitors>";
  for (int i = 0; i < 4; ++i)
    request += "<monitor enabled=\"true\" platform=\"all\"><name>m" + std::to_string(i) +
               "</name><parameter></parameter><clusters><cluster>east</cluster></clusters>"
               "<indicationMax>1</indicationMax><looksAlive>10</looksAlive><isAlive>30</isAlive></monitor>";
  request += "</monitors><rules>";
  for (int i = 0; i < 4; ++i)
    request += "<rule><cluster>east</cluster><constructs><construct type=\"indication\" operator=\"gt\">"
               "<monitor>m1</monitor><value>50</value></construct></constructs></rule>";
  request += "</rules></affSettings>";
  double info = MicrosPerRound(rounds / 4, [&] {
    _XZUBCLUSTER* cluster = ZUBLIB_AllocCluster();
    ZUBLIB_ParseSetClusterInfoXML(request.c_str(), cluster);
    ZUBLIB_FreeCluster(cluster, 1);
  });
  printf("set-cluster-info   parse  %7.2f us   (%zu bytes)\n", info, request.size());

  // Hexadecimal text of 64 KiB.
  std::vector<unsigned char> bytes(65536);
  // i * 7 is truncated to a byte, giving varied values. For example, i = 37 gives 259, stored as
  // 3.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  // Two hex characters per byte, with no terminator.
  std::vector<char> hex(bytes.size() * 2);
  double toHex = MicrosPerRound(rounds / 20, [&] {
    // Set afresh each round to the output buffer's capacity before the call.
    unsigned long n = hex.size();
    ZUBLIB_BinToHex(bytes.data(), bytes.size(), hex.data(), &n);
  });
  double toBin = MicrosPerRound(rounds / 20, [&] {
    unsigned long n = bytes.size();
    ZUBLIB_HexToBin(hex.data(), hex.size(), bytes.data(), &n);
  });
  printf("hex 64 KiB         to hex %7.2f us   to bytes %7.2f us\n", toHex, toBin);

  // The error_code overload reports a failed removal instead of throwing.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
