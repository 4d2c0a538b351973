// Measures EnumerateInstances of 1000 instances with 10 properties each
// through our client and cimomd over HTTPS on a kept-alive connection,
// against an HTTPS GET of a static body of the same size from the same
// server (also kept alive, same TLS and authentication), with and without
// gzip bodies. Goal: the CIM path within 3x of the static GET.
//
//   cim_bench [rounds]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "cimomtest.h"
#include "cimxml/cimclient.h"
#include "cimxml/cimxmlcodec.h"

using namespace CimXml;
using Clock = std::chrono::steady_clock;

namespace {

struct Creds : ClientAuthCBIFC {
  bool getCredentials(const String&, String& n, String& p, const String&) override {
    n = cimomtest::Cimomd::kUser;
    p = cimomtest::Cimomd::kPassword;
    return true;
  }
};

size_t Sink(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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
    headers = curl_slist_append(headers, "Content-Type: application/xml; charset=\"utf-8\"");
    headers = curl_slist_append(headers, "CIMOperation: MethodCall");
    headers = curl_slist_append(headers, "CIMMethod: EnumerateInstances");
    headers = curl_slist_append(headers, "CIMObject: root%2Fcimv2");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
    if (curl_easy_perform(c) != CURLE_OK) throw std::runtime_error("POST failed");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 30;
  setenv("ZUB_BUILD_DIR", CIM_BENCH_BUILD_DIR, 1);
  zubtest::TempDir dir("cimbench");
  cimomtest::Pki pki = cimomtest::MakePki(dir.path());
  cimomtest::Cimomd cimomd(dir.path(), pki, "static_file = static.xml\n");

  // The static body: the very response body of the enumeration.
  Xml::CIMRequest req;
  req.method = "EnumerateInstances";
  req.nameSpace = "root/cimv2";
  req.iparams.push_back(Xml::IParamValue::ClassName("ClassName", "Test_Bulk"));
  {
    Raw raw(pki.ca, false);
    raw.Post(cimomd.HttpsUrl() + "/cimom", Xml::EncodeRequest(req));
    cimomtest::WriteFile(dir.path() + "/static.xml", raw.body);
    printf("response body: %zu bytes, %d rounds\n", raw.body.size(), rounds);
  }

  for (bool gzip : {false, true}) {
    SSLClientOptions ssl;
    ssl.caFile = pki.ca;
    auto client = ClientCIMOMHandle::createFromURL(cimomd.HttpsUrl(), ClientAuthCBIFCRef(new Creds), ssl);
    client->getWBEMProtocolHandler()->setCompression(gzip, false);
    Raw raw(pki.ca, gzip);
    std::vector<double> cim, get;
    for (int i = 0; i < rounds + 2; ++i) {
      auto t0 = Clock::now();
      CIMInstanceEnumeration e = client->enumInstances("root/cimv2", "Test_Bulk");
      auto t1 = Clock::now();
      if (e.numberOfElements() != 1000 || e[999].getProperties().size() != 10) {
        fprintf(stderr, "unexpected enumeration result\n");
        return 1;
      }
      raw.Get(cimomd.HttpsUrl() + "/static");
      auto t2 = Clock::now();
      if (i < 2) continue;  // warm-up: connections, caches
      cim.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      get.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    double mc = Median(cim), mg = Median(get);
    printf("%-12s EnumerateInstances median %7.2f ms | static GET median %7.2f ms | ratio %.2f (goal <= 3)\n",
           gzip ? "gzip:" : "plain:", mc, mg, mc / mg);
  }
  return 0;
}
