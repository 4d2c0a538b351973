// Compares the XML scanner with expat on a 1 MB document, and the base64
// codec with OpenSSL's block functions, and prints throughput and ratios.
//   bench_base_scan_codec [seconds per measurement, default 0.3]
#include <expat.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zub/zubcodec.h"
#include "zub/zubxml.h"

namespace {

using Clock = std::chrono::steady_clock;
double g_dSeconds = 0.3;
volatile uint64_t g_uSink = 0;  // keeps results alive

// Best time of one call, in seconds, over repeated runs of `fn`.
template <typename Fn>
double BestTime(Fn fn) {
  double best = 1e9;
  const auto until = Clock::now() + std::chrono::duration<double>(g_dSeconds);
  int runs = 0;
  do {
    const auto t0 = Clock::now();
    fn();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, t);
    ++runs;
  } while (Clock::now() < until || runs < 3);
  return best;
}

// A document like the engine's resource lists: many elements with attributes,
// nested values and scripts in CDATA.
std::string MakeDocument(size_t size) {
  std::string doc = "<?xml version=\"1.0\"?>\n<zubResources>\n";
  for (int i = 0; doc.size() < size; ++i) {
    std::string n = std::to_string(i);
    doc += "<resource name=\"res" + n + "\" type=\"pool\"><priority>" + std::to_string(i % 100) +
           "</priority><preferred><peer>clusterA</peer><peer>clusterB</peer></preferred>"
           "<script><![CDATA[#!/bin/sh\nif [ \"$1\" -lt 5 ]; then echo <unload> & exit 1; fi\n]]></script>"
           "<description>Shared storage pool number " + n +
           " of the east site, moved between clusters on failover.</description></resource>\n";
  }
  doc += "</zubResources>";
  return doc;
}

void ScannerVersusExpat() {
  const std::string doc = MakeDocument(1 << 20);
  std::vector<char> text(doc.begin(), doc.end());
  const char* first = text.data();
  const char* last = text.data() + text.size() - 1;

  // One full read of the root element: every byte passes the content scan.
  const double tRoot = BestTime([&] {
    XXMLELEMENT root;
    if (ZUBLIB_XML_GetTagElement("zubResources", first, last, &root) == 0) g_uSink += root.nContentLength;
  });
  // Walking every resource and reading an attribute and a child of each.
  const double tWalk = BestTime([&] {
    XXMLELEMENT root, res, prio;
    if (ZUBLIB_XML_GetTagElement("zubResources", first, last, &root) != 0) return;
    const char* p = root.pszContentStart;
    while (p <= root.pszContentEnd &&
           XML_GetTagElementAtCurrentLevel("resource", p, root.pszContentEnd, &res) == 0) {
      if (XML_GetTagAttribute("name", &res) == 0) g_uSink += res.nAttrValueLength;
      if (ZUBLIB_XML_GetTagElement("priority", res.pszContentStart, res.pszContentEnd, &prio) == 0)
        g_uSink += prio.nContentLength;
      p = res.pszElementEnd + 1;
    }
  });
  // expat parsing the same bytes with element and text handlers.
  const double tExpat = BestTime([&] {
    XML_Parser parser = XML_ParserCreate(nullptr);
    uint64_t count = 0;
    XML_SetUserData(parser, &count);
    XML_SetElementHandler(
        parser, [](void* c, const XML_Char*, const XML_Char**) { ++*static_cast<uint64_t*>(c); },
        [](void*, const XML_Char*) {});
    XML_SetCharacterDataHandler(parser, [](void* c, const XML_Char*, int len) {
      *static_cast<uint64_t*>(c) += static_cast<uint64_t>(len);
    });
    if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK) {
      std::fprintf(stderr, "expat: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      std::exit(1);
    }
    XML_ParserFree(parser);
    g_uSink += count;
  });
  const double mb = static_cast<double>(doc.size()) / (1 << 20);
  std::printf("XML, %.2f MB document\n", mb);
  std::printf("  expat parse            %8.1f MB/s\n", mb / tExpat);
  std::printf("  scanner, root element  %8.1f MB/s   %.2fx expat's speed\n", mb / tRoot, tExpat / tRoot);
  std::printf("  scanner, walk children %8.1f MB/s   %.2fx expat's speed\n", mb / tWalk, tExpat / tWalk);
}

void Base64VersusOpenSsl(size_t size) {
  std::vector<unsigned char> data(size);
  uint32_t x = 12345;
  for (auto& b : data) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  std::vector<unsigned char> encoded(size / 3 * 4 + 8), decoded(size + 8);

  CBase64Codec codec;
  const double tEnc = BestTime([&] {
    codec.Encode(data.data(), data.size());
    g_uSink += codec.GetDataLength();
  });
  const double tEncSsl = BestTime([&] {
    g_uSink += static_cast<uint64_t>(EVP_EncodeBlock(encoded.data(), data.data(), static_cast<int>(size)));
  });
  const int textLength = EVP_EncodeBlock(encoded.data(), data.data(), static_cast<int>(size));
  CBase64Codec text;
  text.Encode(data.data(), data.size());
  if (static_cast<int>(text.GetDataLength()) != textLength ||
      std::memcmp(text.GetData(), encoded.data(), static_cast<size_t>(textLength)) != 0) {
    std::fprintf(stderr, "base64 texts differ\n");
    std::exit(1);
  }
  const double tDec = BestTime([&] {
    codec.Decode(encoded.data(), static_cast<unsigned long>(textLength));
    g_uSink += codec.GetDataLength();
  });
  const double tDecSsl = BestTime([&] {
    g_uSink += static_cast<uint64_t>(EVP_DecodeBlock(decoded.data(), encoded.data(), textLength));
  });
  std::printf("base64, %7zu bytes   encode %7.1f MB/s (OpenSSL %7.1f)  time ratio %.2f   "
              "decode %7.1f MB/s (OpenSSL %7.1f)  time ratio %.2f\n",
              size, size / tEnc / (1 << 20), size / tEncSsl / (1 << 20), tEnc / tEncSsl,
              size / tDec / (1 << 20), size / tDecSsl / (1 << 20), tDec / tDecSsl);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_dSeconds = std::atof(argv[1]);
  ScannerVersusExpat();
  std::printf("base64 against EVP_EncodeBlock / EVP_DecodeBlock (time ratio: ours / OpenSSL; goal <= 1.5)\n");
  for (size_t size : {size_t(1) << 10, size_t(64) << 10, size_t(1) << 20}) Base64VersusOpenSsl(size);
  return 0;
}
