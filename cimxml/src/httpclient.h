// HTTP(S) transport of the client over libcurl: one kept-alive connection,
// Basic authentication, gzip, separate connect/send/receive time-outs.
#pragma once

#include <atomic>
#include <chrono>

#include "cimxml/cimclient.h"
#include "cimxml/cimxmlcodec.h"

typedef void CURL;

namespace CimXml {

struct HTTPResponse {
  long status = 0;
  String body;           // empty when the body went to a decoder
  bool decoded = false;  // the body went to the decoder
  String cimError;       // CIMError header
  String cimOperation;   // CIMOperation header
  String wwwAuthenticate;
  long retryAfter = 0;  // seconds a 503 asked to wait (Retry-After); 0 when none
  // An error that ended a chunked answer after it had begun (trailer).
  int cimStatusCode = 0;
  String cimStatusCodeDescription;
};

class HTTPClient : public CIMProtocolIFC {
 public:
  // Parses and checks the URL and resolves its host; throws on failure.
  HTTPClient(const String& url, const ClientAuthCBIFCRef& authCb, const SSLClientOptions& ssl);
  ~HTTPClient() override;

  void setConnectTimeout(int seconds) override { m_connectTimeout = seconds; }
  void setSendTimeout(int seconds) override { m_sendTimeout = seconds; }
  void setReceiveTimeout(int seconds) override { m_receiveTimeout = seconds; }
  int getConnectTimeout() const override { return m_connectTimeout; }
  int getSendTimeout() const override { return m_sendTimeout; }
  int getReceiveTimeout() const override { return m_receiveTimeout; }
  void setCompression(bool acceptGzip, bool compressRequests) override {
    m_acceptGzip = acceptGzip;
    m_compressRequests = compressRequests;
  }
  void close() override;

  // POSTs a CIM-XML request; answers 401 by asking the credential callback
  // once. Returns any other status to the caller; throws transport failures.
  // The body of a 200 answer without a CIMError goes to `decoder` as it
  // arrives, when one is given.
  HTTPResponse postCIM(const String& body, const String& cimMethod, const String& cimObject,
                       Xml::ResponseDecoder* decoder = nullptr);

  // Transport progress, for the time-out bookkeeping of the callback.
  struct Progress {
    std::chrono::steady_clock::time_point last;
    long long ul = -1, dl = -1;
    bool connected = false;
    int sendTimeout = 0, receiveTimeout = 0;
    int expired = 0;  // 1 send, 2 receive
  };

 private:
  HTTPResponse perform(const String& body, const String& cimMethod, const String& cimObject,
                       Xml::ResponseDecoder* decoder);
  void wipeCredentials();

  String m_url;  // without user information
  String m_host;
  ClientAuthCBIFCRef m_authCb;
  SSLClientOptions m_ssl;
  String m_user, m_password;
  bool m_haveCredentials = false;
  CURL* m_curl = nullptr;
  std::atomic<int> m_connectTimeout{30}, m_sendTimeout{60}, m_receiveTimeout{600};
  std::atomic<bool> m_acceptGzip{true}, m_compressRequests{false};
  Mutex m_mutex;
};

}  // namespace CimXml
