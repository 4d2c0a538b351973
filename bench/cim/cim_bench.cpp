// Measures EnumerateInstances of 100, 1000 and 10000 instances with ten
// properties each through our client and cimomd over HTTPS on a kept-alive
// connection, against an HTTPS GET of a static body of the same bytes from
// the same server (also kept alive, same TLS and authentication), with and
// without gzip bodies; the cases are interleaved round by round. Goals: the
// CIM path within 3x of the static GET with plain bodies, within 2x with
// gzip. Both compress at the server's one level; the server reads the
// static body in one go. Beside them, the same enumeration POSTed raw with
// its body dropped unread: the server's and the wire's share of the CIM
// time, the rest being the client's decoding. Then the decoders on the 1000-instance body: the CIM-XML scanner
// against expat, each with empty handlers and decoding whole responses.
// Goal: the scanner at least 3x as fast as expat with empty handlers.
// Every figure is the median of a run's rounds; the bench makes several
// runs and prints the min/median/max of those medians.
//
//   cim_bench [rounds per run] [runs]
#include <curl/curl.h>
#include <sys/stat.h>
#include <expat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include "cimomclient.h"
#include "cimxml/cimxmlcodec.h"
#include "cimxml/xmlscanner.h"

using namespace CimXml;
using Clock = std::chrono::steady_clock;

namespace {

size_t Sink(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// One kept-alive curl handle for raw requests to the server.
struct Raw {
  CURL* c = curl_easy_init();
  curl_slist* headers = nullptr;
  std::string body;
  Raw(const std::string& ca, bool gzip) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(c, CURLOPT_USERPWD, "tester:secret");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Sink);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (gzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  }
  ~Raw() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
  }
  void Get(const std::string& url) {
    body.clear();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("GET failed");
  }
  void Post(const std::string& url, const std::string& payload) {
    body.clear();
    if (!headers) {
      headers = curl_slist_append(headers, "Content-Type: application/xml; charset=\"utf-8\"");
      headers = curl_slist_append(headers, "CIMOperation: MethodCall");
      headers = curl_slist_append(headers, "CIMMethod: EnumerateInstances");
      headers = curl_slist_append(headers, "CIMObject: root%2Fcimv2");
    }
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("POST failed");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  }
};

// One size: its own server, whose static body is that enumeration's answer.
struct Size {
  int count;
  std::string cls;
  std::unique_ptr<cimomtest::Cimomd> cimomd;
  size_t bytes = 0;
};

struct NoScan : Xml::ScanHandler {
  void start(const char*, const char**) override {}
  void chars(const char*, size_t) override {}
  void end() override {}
};

void ExpatEmpty(const std::string& body) {
  XML_Parser p = XML_ParserCreate("UTF-8");
  XML_SetElementHandler(p, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(p, [](void*, const XML_Char*, int) {});
  if (XML_Parse(p, body.data(), static_cast<int>(body.size()), XML_TRUE) != XML_STATUS_OK) {
    fprintf(stderr, "expat failed\n");
    exit(1);
  }
  XML_ParserFree(p);
}

void ScanEmpty(const std::string& body) {
  NoScan h;
  Xml::XmlScanner s(h, 64);
  s.feed(body.data(), body.size());
  s.finish();
}

void Report(const char* what, const std::vector<double>& perRun, const char* goal, bool met) {
  std::vector<double> v = perRun;
  std::sort(v.begin(), v.end());
  printf("%-44s min %7.2f  median %7.2f  max %7.2f", what, v.front(), v[v.size() / 2], v.back());
  if (goal) printf("  (goal %s: %s)", goal, met ? "met" : "NOT met");
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
  int runs = argc > 2 ? std::max(3, atoi(argv[2])) : 3;
  setenv("ZUB_BUILD_DIR", CIM_BENCH_BUILD_DIR, 1);
  zubtest::TempDir dir("cimbench");
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());

  std::vector<Size> sizes(3);
  sizes[0].count = 100;
  sizes[0].cls = "Test_Bulk100";
  sizes[1].count = 1000;
  sizes[1].cls = "Test_Bulk";
  sizes[2].count = 10000;
  sizes[2].cls = "Test_Bulk10000";
  std::string body1000;
  std::map<std::string, std::string> request;
  for (auto& s : sizes) {
    std::string d = dir.path() + "/" + std::to_string(s.count);
    mkdir(d.c_str(), 0700);
    s.cimomd.reset(new cimomtest::Cimomd(d, pki, "static_file = static.xml\n"));
    // The static body: the very response body of the enumeration.
    Xml::CIMRequest req;
    req.method = "EnumerateInstances";
    req.nameSpace = "root/cimv2";
    req.iparams.push_back(Xml::IParamValue::ClassName("ClassName", s.cls));
    Raw raw(pki.ca, false);
    request[s.cls] = Xml::EncodeRequest(req);
    raw.Post(s.cimomd->HttpsUrl() + "/cimom", request[s.cls]);
    cimomtest::WriteFile(d + "/static.xml", raw.body);
    s.bytes = raw.body.size();
    if (s.count == 1000) body1000 = raw.body;
    printf("%5d instances: response body %zu bytes\n", s.count, s.bytes);
  }
  printf("%d runs of %d rounds\n\n", runs, rounds);

  // Ratio per case per run.
  std::map<std::string, std::vector<double>> ratios, cimMs, getMs, postMs;
  std::map<std::string, std::vector<double>> dec;
  for (int run = 0; run < runs; ++run) {
    struct Case {
      Size* size;
      bool gzip;
      ClientCIMOMHandleRef client;
      std::unique_ptr<Raw> raw;
      std::vector<double> cim, get, post;
    };
    std::vector<Case> cases;
    for (auto& s : sizes) {
      for (bool gzip : {false, true}) {
        Case c{&s, gzip, cimomtest::Client(s.cimomd->HttpsUrl(), pki.ca),
               std::unique_ptr<Raw>(new Raw(pki.ca, gzip)), {}, {}, {}};
        c.client->getWBEMProtocolHandler()->setCompression(gzip, false);
        cases.push_back(std::move(c));
      }
    }
    for (int i = 0; i < rounds + 2; ++i) {
      for (auto& c : cases) {
        auto t0 = Clock::now();
        CIMInstanceEnumeration e = c.client->enumInstances("root/cimv2", c.size->cls);
        auto t1 = Clock::now();
        if (e.numberOfElements() != static_cast<size_t>(c.size->count) ||
            e[e.numberOfElements() - 1].getProperties().size() != 10) {
          fprintf(stderr, "unexpected enumeration result\n");
          return 1;
        }
        c.raw->Get(c.size->cimomd->HttpsUrl() + "/static");
        auto t2 = Clock::now();
        if (c.raw->body.size() != c.size->bytes) {
          fprintf(stderr, "unexpected static body\n");
          return 1;
        }
        c.raw->Post(c.size->cimomd->HttpsUrl() + "/cimom", request[c.size->cls]);
        auto t3 = Clock::now();
        if (i < 2) continue;  // warm-up: connections, caches
        c.cim.push_back(Ms(t0, t1));
        c.get.push_back(Ms(t1, t2));
        c.post.push_back(Ms(t2, t3));
      }
    }
    for (auto& c : cases) {
      std::string key = std::to_string(c.size->count) + (c.gzip ? " gzip" : " plain");
      double mc = Median(c.cim), mg = Median(c.get);
      ratios[key].push_back(mc / mg);
      postMs[key].push_back(Median(c.post));
      cimMs[key].push_back(mc);
      getMs[key].push_back(mg);
    }

    // The decoders on one body, interleaved.
    std::vector<double> ee, se, ef, sf;
    for (int i = 0; i < rounds + 2; ++i) {
      auto t0 = Clock::now();
      ExpatEmpty(body1000);
      auto t1 = Clock::now();
      ScanEmpty(body1000);
      auto t2 = Clock::now();
      Xml::CIMResponse a = Xml::DecodeResponse(body1000.data(), body1000.size(), Xml::XmlReader::Expat);
      auto t3 = Clock::now();
      Xml::CIMResponse b = Xml::DecodeResponse(body1000.data(), body1000.size(), Xml::XmlReader::Scanner);
      auto t4 = Clock::now();
      if (a.objects.size() != 1000 || b.objects.size() != 1000) {
        fprintf(stderr, "unexpected decoding result\n");
        return 1;
      }
      if (i < 2) continue;
      ee.push_back(Ms(t0, t1));
      se.push_back(Ms(t1, t2));
      ef.push_back(Ms(t2, t3));
      sf.push_back(Ms(t3, t4));
    }
    dec["expat, empty handlers (ms)"].push_back(Median(ee));
    dec["scanner, empty handlers (ms)"].push_back(Median(se));
    dec["expat, whole decode (ms)"].push_back(Median(ef));
    dec["scanner, whole decode (ms)"].push_back(Median(sf));
    dec["expat empty / scanner empty"].push_back(Median(ee) / Median(se));
    dec["expat empty / scanner whole decode"].push_back(Median(ee) / Median(sf));
    dec["expat whole / scanner whole decode"].push_back(Median(ef) / Median(sf));
  }

  printf("EnumerateInstances against the static GET (ms per request, ratio)\n");
  for (auto& s : sizes) {
    for (bool gzip : {false, true}) {
      std::string key = std::to_string(s.count) + (gzip ? " gzip" : " plain");
      Report(("  " + key + ": EnumerateInstances").c_str(), cimMs[key], nullptr, false);
      Report(("  " + key + ": static GET").c_str(), getMs[key], nullptr, false);
      Report(("  " + key + ": POST, body not decoded").c_str(), postMs[key], nullptr, false);
      double limit = gzip ? 2.0 : 3.0;
      std::vector<double> sorted = ratios[key];
      std::sort(sorted.begin(), sorted.end());
      Report(("  " + key + ": ratio").c_str(), ratios[key], gzip ? "<= 2" : "<= 3",
             sorted[sorted.size() / 2] <= limit);
    }
  }
  printf("\nDecoders on the 1000-instance body (%zu bytes)\n", body1000.size());
  for (const char* k : {"expat, empty handlers (ms)", "scanner, empty handlers (ms)", "expat, whole decode (ms)",
                        "scanner, whole decode (ms)"})
    Report((std::string("  ") + k).c_str(), dec[k], nullptr, false);
  auto goal = [&](const char* k) {
    std::vector<double> v = dec[k];
    std::sort(v.begin(), v.end());
    return v[v.size() / 2] >= 3.0;
  };
  Report("  expat empty / scanner empty", dec["expat empty / scanner empty"], ">= 3",
         goal("expat empty / scanner empty"));
  Report("  expat empty / scanner whole decode", dec["expat empty / scanner whole decode"], ">= 3",
         goal("expat empty / scanner whole decode"));
  Report("  expat whole / scanner whole decode", dec["expat whole / scanner whole decode"], nullptr, false);
  return 0;
}
