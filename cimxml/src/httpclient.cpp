/*
 * Implements the CIM-XML HTTP(S) transport over one libcurl easy handle. The constructor parses
 * and checks the URL, resolves the host once, and keeps the credentials from the URL apart from
 * the URL it stores. postCIM takes m_mutex, honouring any call deadline, and calls perform, which
 * builds headers and options for each request. During the transfer, WriteBody and WriteHeader fill
 * the response through a shared Sink, while OnConnected and OnProgress share a Progress that
 * enforces the idle send and receive limits. Transfer failures become typed exceptions in
 * ThrowCurl, and a 401 leads to at most one retry with credentials from the callback.
 */
#include "httpclient.h"

#include <curl/curl.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "cimxml/calldeadline.h"
#include "cimxml/gzip.h"

namespace CimXml {

namespace {

// Bodies beyond this size are refused rather than buffered.
const size_t kMaxBody = 512u << 20;

// call_once makes curl_global_init run a single time even when several clients are constructed at
// once on different threads.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only a '%' followed by two hex digits is decoded, so "a%20b" becomes "a b", while "%2" or "%zz"
// stay as literal text.
String PercentDecode(const String& s) {
  String out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// explicit_bzero overwrites the bytes in a way the compiler may not drop; clear alone would leave
// the secret in the buffer.
void Wipe(String& s) {
  if (!s.empty()) explicit_bzero(&s[0], s.size());
  s.clear();
}

// Each three bytes give four characters, and a tail of one or two bytes is padded with "==" or
// "=". For example, "Ma" is v=0x4D6100, giving indices 19, 22, 4 and then '=', which spells
// "TWE=".
String Base64(const String& in) {
  static const char* const tbl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  String out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += tbl[(v >> 6) & 63];
    out += tbl[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out += tbl[v >> 18];
    out += tbl[(v >> 12) & 63];
    out += i + 1 < in.size() ? tbl[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// WriteBody and WriteHeader share this Sink. toDecoder is -1 until the first body bytes of an
// answer arrive, then 0 or 1. received counts body bytes across every answer in one transfer,
// because a new status line does not reset it.
struct Sink {
  HTTPResponse* rsp;
  CURL* curl;
  Xml::ResponseDecoder* decoder;
  bool tooLarge = false;
  int toDecoder = -1;  // -1: not yet known for this answer
  size_t received = 0;
};

// Returning 0 instead of len makes curl stop with CURLE_WRITE_ERROR, and perform then checks
// tooLarge to report the size limit. For example, with 512 MiB minus 1 byte already received, a
// 2-byte piece is refused.
size_t WriteBody(char* p, size_t size, size_t n, void* ud) {
  auto* s = static_cast<Sink*>(ud);
  size_t len = size * n;
  if (s->received + len > kMaxBody) {
    s->tooLarge = true;
    return 0;
  }
  s->received += len;
  // The choice is made on the first body bytes, because by then the status and any CIMError header
  // are known.
  if (s->toDecoder < 0) {
    // The head is complete once the body begins: only a CIM answer is decoded.
    long status = 0;
    curl_easy_getinfo(s->curl, CURLINFO_RESPONSE_CODE, &status);
    // The bool converts to 0 or 1, and decoded records the same choice for the caller.
    s->toDecoder = s->decoder && status == 200 && s->rsp->cimError.empty();
    s->rsp->decoded = s->toDecoder;
  }
  if (s->toDecoder) s->decoder->feed(p, len);
  else s->rsp->body.append(p, len);
  return len;
}

// Only CR, LF and spaces are trimmed from the end, and only spaces from the start, so " 5\r\n"
// becomes "5" while tabs are kept.
String Trimmed(const char* p, size_t len) {
  while (len && (p[len - 1] == '\r' || p[len - 1] == '\n' || p[len - 1] == ' ')) --len;
  while (len && *p == ' ') { ++p; --len; }
  return String(p, len);
}

// A trailer's status code; any text that is no code still reports a failure.
int ParseStatusCode(const String& v) {
  // For example, "6" gives 6, but "6x", "", "0" or a value above 0xFFFF each give CIM_ERR_FAILED.
  char* end = nullptr;
  long code = strtol(v.c_str(), &end, 10);
  return (v.empty() || *end || code <= 0 || code > 0xFFFF) ? CIM_ERR_FAILED : static_cast<int>(code);
}

// curl calls this once per header line, and libcurl also hands trailer lines here, which is how a
// CIMStatusCode trailer reaches rsp. Names are matched without case, and lines with neither a
// colon nor "HTTP/", such as the blank end line, are ignored.
size_t WriteHeader(char* p, size_t size, size_t n, void* ud) {
  auto* s = static_cast<Sink*>(ud);
  size_t len = size * n;
  const char* colon = static_cast<const char*>(memchr(p, ':', len));
  if (colon) {
    String name(p, static_cast<size_t>(colon - p));
    String value = Trimmed(colon + 1, len - static_cast<size_t>(colon + 1 - p));
    if (EqualsIgnoreCase(name, "CIMError")) s->rsp->cimError = PercentDecode(value);
    else if (EqualsIgnoreCase(name, "CIMOperation")) s->rsp->cimOperation = value;
    else if (EqualsIgnoreCase(name, "WWW-Authenticate")) s->rsp->wwwAuthenticate = value;
    else if (EqualsIgnoreCase(name, "CIMStatusCode")) s->rsp->cimStatusCode = ParseStatusCode(value);
    else if (EqualsIgnoreCase(name, "CIMStatusCodeDescription")) s->rsp->cimStatusCodeDescription = PercentDecode(value);
  } else if (len > 5 && strncmp(p, "HTTP/", 5) == 0) {
    // A new status line (after 100 Continue or a redirect): forget earlier headers.
    s->toDecoder = -1;
    // Only these three fields and toDecoder are reset here, while the trailer fields stay as they
    // are.
    s->rsp->cimError.clear();
    s->rsp->cimOperation.clear();
    s->rsp->wwwAuthenticate.clear();
  }
  return len;
}

// Returning nonzero aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which ThrowCurl turns into
// a time-out using expired. Before OnConnected has run, the connect time-out governs, so nothing
// is checked here.
int OnProgress(void* ud, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* p = static_cast<HTTPClient::Progress*>(ud);
  auto now = std::chrono::steady_clock::now();
  if (!p->connected) return 0;
  // Any change in the byte counts restarts the clock, so the limits measure idle time, not total
  // time. ul and dl start at -1, which makes the first call always count as a change.
  if (ulnow != p->ul || dlnow != p->dl) {
    p->ul = ulnow;
    p->dl = dlnow;
    p->last = now;
    return 0;
  }
  // The send limit applies while the upload is incomplete. For example, with receiveTimeout=600
  // and no byte for 600 s after the upload, expired becomes 2; a limit of 0 turns the check off.
  bool sending = ulnow < ultotal;
  int limit = sending ? p->sendTimeout : p->receiveTimeout;
  if (limit > 0 && now - p->last >= std::chrono::seconds(limit)) {
    p->expired = sending ? 1 : 2;
    return 1;
  }
  return 0;
}

// Called once the connection is up, just before the request goes out.
int OnConnected(void* ud, char*, char*, int, int) {
  // Resetting last here keeps the time spent connecting out of the idle send and receive limits.
  auto* p = static_cast<HTTPClient::Progress*>(ud);
  p->connected = true;
  p->last = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// For example, `Basic realm="cimom"` gives cimom, and `realm=x, y` gives x. An unclosed quote
// takes the rest of the text, and a missing realm gives an empty string.
String RealmOf(const String& challenge) {
  size_t pos = challenge.find("realm=");
  if (pos == String::npos) return String();
  pos += 6;
  if (pos < challenge.size() && challenge[pos] == '"') {
    size_t end = challenge.find('"', pos + 1);
    return challenge.substr(pos + 1, end == String::npos ? String::npos : end - pos - 1);
  }
  size_t end = challenge.find_first_of(", ", pos);
  return challenge.substr(pos, end == String::npos ? String::npos : end - pos);
}

// Every branch throws. curl's error buffer text is preferred over its generic message, and the URL
// is appended to the message.
[[noreturn]] void ThrowCurl(CURLcode rc, CURL* curl, const char* errbuf, const String& url,
                            const HTTPClient::Progress& prog) {
  String msg = String(errbuf[0] ? errbuf : curl_easy_strerror(rc)) + " (" + url + ")";
  long osErrno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      CIMXML_THROW_CODE(UnknownHostException, msg, rc);
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      // The OS errno is used as the code when curl recorded one; otherwise the curl code is used.
      CIMXML_THROW_CODE(SocketException, msg, osErrno ? static_cast<int>(osErrno) : static_cast<int>(rc));
    case CURLE_OPERATION_TIMEDOUT:
      CIMXML_THROW_CODE(SocketTimeoutException, msg, rc);
    // An abort from OnProgress is a send or receive time-out according to prog.expired, and any
    // other abort is a plain IOException.
    case CURLE_ABORTED_BY_CALLBACK:
      if (prog.expired == 1) CIMXML_THROW_CODE(SocketTimeoutException, "send time-out (" + url + ")", rc);
      if (prog.expired == 2) CIMXML_THROW_CODE(SocketTimeoutException, "receive time-out (" + url + ")", rc);
      CIMXML_THROW_CODE(IOException, msg, rc);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      CIMXML_THROW_CODE(SSLException, msg, rc);
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      CIMXML_THROW_CODE(MalformedURLException, msg, rc);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
      CIMXML_THROW_CODE(HTTPException, msg, rc);
    default:
      CIMXML_THROW_CODE(IOException, msg, rc);
  }
}

}  // namespace

HTTPClient::HTTPClient(const String& url, const ClientAuthCBIFCRef& authCb, const SSLClientOptions& ssl)
    : m_authCb(authCb), m_ssl(ssl) {
  GlobalInit();
  size_t sep = url.find("://");
  if (sep == String::npos) CIMXML_THROW(MalformedURLException, "URL without a scheme: " + url);
  String scheme = url.substr(0, sep);
  for (auto& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https")
    CIMXML_THROW(MalformedURLException, "unsupported URL scheme: " + url);
  String rest = url.substr(sep + 3);
  size_t slash = rest.find('/');
  String authority = rest.substr(0, slash);
  String path = slash == String::npos ? String("/cimom") : rest.substr(slash);
  if (path == "/") path = "/cimom";
  // The userinfo ends at the last '@' of the authority, and it only counts as credentials when the
  // user part is non-empty.
  size_t at = authority.rfind('@');
  if (at != String::npos) {
    String info = authority.substr(0, at);
    authority = authority.substr(at + 1);
    size_t colon = info.find(':');
    m_user = PercentDecode(info.substr(0, colon));
    m_password = colon == String::npos ? String() : PercentDecode(info.substr(colon + 1));
    m_haveCredentials = !m_user.empty();
    Wipe(info);
  }
  String port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == String::npos) CIMXML_THROW(MalformedURLException, "bad IPv6 address in URL: " + url);
    m_host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') CIMXML_THROW(MalformedURLException, "bad URL: " + url);
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.rfind(':');
    m_host = authority.substr(0, colon);
    if (colon != String::npos) port = authority.substr(colon + 1);
  }
  if (m_host.empty()) CIMXML_THROW(MalformedURLException, "URL without a host: " + url);
  if (port.empty()) {
    port = scheme == "https" ? "5989" : "5988";
  } else {
    // "70000" passes the digit and length check but fails the range check, so it raises
    // SocketAddressException rather than MalformedURLException; "0" fails the same way.
    if (port.find_first_not_of("0123456789") != String::npos || port.size() > 5)
      CIMXML_THROW(MalformedURLException, "bad port in URL: " + url);
    long p = std::strtol(port.c_str(), nullptr, 10);
    if (p < 1 || p > 65535) CIMXML_THROW(SocketAddressException, "port out of range in URL: " + url);
  }
  if (m_host.find_first_of(" /?#@") != String::npos)
    CIMXML_THROW(MalformedURLException, "bad host in URL: " + url);

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // The host is resolved only to fail early with UnknownHostException. The result is discarded,
  // and curl resolves the host again on each request.
  int gai = getaddrinfo(m_host.c_str(), port.c_str(), &hints, &res);
  if (gai != 0) CIMXML_THROW_CODE(UnknownHostException, "cannot resolve " + m_host + ": " + gai_strerror(gai), gai);
  freeaddrinfo(res);

  // A host containing ':' can only have come from brackets, so it is bracketed again in m_url.
  bool v6 = m_host.find(':') != String::npos;
  m_url = scheme + "://" + (v6 ? "[" + m_host + "]" : m_host) + ":" + port + path;
  m_curl = curl_easy_init();
  if (!m_curl) throw std::bad_alloc();
}

HTTPClient::~HTTPClient() {
  if (m_curl) curl_easy_cleanup(m_curl);
  wipeCredentials();
}

void HTTPClient::wipeCredentials() {
  Wipe(m_user);
  Wipe(m_password);
  m_haveCredentials = false;
}

// Taking the mutex keeps the handle from being replaced during a perform. If curl_easy_init fails
// here, the next perform throws IOException.
void HTTPClient::close() {
  MutexLock lock(m_mutex);
  if (m_curl) curl_easy_cleanup(m_curl);
  m_curl = curl_easy_init();
}

// Callers must hold m_mutex, as postCIM does. sink, prog and errbuf live on this stack and are
// handed to curl by address, so they are only valid for the duration of curl_easy_perform.
HTTPResponse HTTPClient::perform(const String& body, const String& cimMethod, const String& cimObject,
                                  Xml::ResponseDecoder* decoder) {
  if (!m_curl) CIMXML_THROW(IOException, "transport could not be set up");
  CURL* c = m_curl;
  // curl_easy_reset clears the options of the previous request, so every option is set again
  // below.
  curl_easy_reset(c);
  HTTPResponse rsp;
  Sink sink{&rsp, c, decoder};
  Progress prog;
  prog.sendTimeout = m_sendTimeout;
  prog.receiveTimeout = m_receiveTimeout;
  char errbuf[CURL_ERROR_SIZE] = {0};

  // payload must outlive curl_easy_perform, because CURLOPT_POSTFIELDS points at the data without
  // copying it.
  String payload;
  const String* sent = &body;
  if (m_compressRequests) {
    payload = GzipCompress(body.data(), body.size(), 6);
    sent = &payload;
  }
  curl_slist* headers = nullptr;
  String authHeader;
  // If appending fails, the list built so far is freed before bad_alloc is thrown.
  auto add = [&](const String& h) {
    curl_slist* n = curl_slist_append(headers, h.c_str());
    if (!n) {
      curl_slist_free_all(headers);
      throw std::bad_alloc();
    }
    headers = n;
  };
  add("Content-Type: application/xml; charset=\"utf-8\"");
  add("CIMProtocolVersion: 1.0");
  add("CIMOperation: MethodCall");
  add("CIMMethod: " + cimMethod);
  add("CIMObject: " + cimObject);
  // An empty Expect header suppresses curl's own "Expect: 100-continue".
  add("Expect:");
  // An enumeration may come in chunks; an error after the first one
  // arrives in the trailer.
  add("TE: trailers");
  add("Connection: TE");
  if (m_compressRequests) add("Content-Encoding: gzip");
  // The Basic header is rebuilt on every call from the current credentials, and the plain
  // user:password pair is wiped at once.
  if (m_haveCredentials) {
    String pair = m_user + ":" + m_password;
    authHeader = "Authorization: Basic " + Base64(pair);
    Wipe(pair);
    add(authHeader);
  }

  curl_easy_setopt(c, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, sent->data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &WriteHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &prog);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &prog);
  // Only the connect phase uses a curl time-out; the send and receive limits are enforced by
  // OnProgress.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_connectTimeout));
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  // Redirects are not followed, so a 3xx answer comes back to the caller as its status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // With this option set, curl inflates the body, so WriteBody, the decoder and kMaxBody all see
  // inflated bytes.
  if (m_acceptGzip) curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, m_ssl.verifyPeer ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, m_ssl.verifyHost ? 2L : 0L);
  // An explicit caFile takes precedence over the CIMXML_CA_FILE environment variable.
  String ca = m_ssl.caFile;
  if (ca.empty()) {
    const char* env = std::getenv("CIMXML_CA_FILE");
    if (env) ca = env;
  }
  if (!ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca.c_str());

  CallDeadline::TimePoint deadline;
  // The time left becomes the total time limit of the transfer. For example, with 1500 ms left,
  // CURLOPT_TIMEOUT_MS is 1500. When no time is left, the headers are freed and the auth header
  // wiped before throwing.
  if (CallDeadline::Current(&deadline)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      curl_slist_free_all(headers);
      Wipe(authHeader);
      CIMXML_THROW(SocketTimeoutException, "call deadline passed (" + m_url + ")");
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  }
  prog.last = std::chrono::steady_clock::now();
  CURLcode rc = curl_easy_perform(c);
  // The headers and the auth header are released before any throw below, so they are not left
  // behind on failure.
  curl_slist_free_all(headers);
  Wipe(authHeader);
  if (rc != CURLE_OK) {
    // The size check comes first because a refused body also surfaces as CURLE_WRITE_ERROR.
    if (rc == CURLE_WRITE_ERROR && sink.tooLarge)
      CIMXML_THROW(HTTPException, "response body larger than " + std::to_string(kMaxBody) + " bytes");
    ThrowCurl(rc, c, errbuf, m_url, prog);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &rsp.status);
  if (rsp.status == 503) {
    // Seconds or a date; curl gives the seconds from now either way.
    curl_off_t wait = 0;
    // The value is clamped to INT_MAX before it is stored.
    if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait > 0)
      rsp.retryAfter = wait > INT_MAX ? INT_MAX : static_cast<long>(wait);
  }
  return rsp;
}

HTTPResponse HTTPClient::postCIM(const String& body, const String& cimMethod, const String& cimObject,
                                  Xml::ResponseDecoder* decoder) {
  // Under a call deadline, another thread's long call on this handle must
  // not hold this one past it.
  CallDeadline::TimePoint deadline;
  if (CallDeadline::Current(&deadline)) {
    // The lock is polled every 5 ms so the wait can end with a time-out once the deadline passes.
    while (!m_mutex.tryAcquire()) {
      if (std::chrono::steady_clock::now() >= deadline)
        CIMXML_THROW(SocketTimeoutException, "call deadline passed while the handle was busy (" + m_url + ")");
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } else {
    m_mutex.acquire();
  }
  // The guard releases the mutex on every way out, including a throw from perform or from the
  // credential callback.
  struct Release {
    Mutex& m;
    ~Release() { m.release(); }
  } release{m_mutex};
  HTTPResponse rsp = perform(body, cimMethod, cimObject, decoder);
  // A 401 answer is not 200, so its body went to rsp.body and not to the decoder, which lets the
  // same decoder be reused on the retry.
  if (rsp.status != 401) return rsp;
  // The server wants (other) credentials: forget those it refused and ask once.
  bool hadCredentials = m_haveCredentials;
  // Credentials are wiped before the callback is asked, so the refused ones are gone even if no
  // new ones are given.
  wipeCredentials();
  String user, password;
  bool got = m_authCb && m_authCb->getCredentials(RealmOf(rsp.wwwAuthenticate), user, password, m_url);
  // A false return or an empty user ends the call with AuthenticationException. Its message
  // depends on whether credentials had been sent.
  if (!got || user.empty()) {
    Wipe(password);
    CIMXML_THROW_CODE(AuthenticationException,
                      hadCredentials ? "credentials refused by " + m_url : "no credentials for " + m_url, 401);
  }
  m_user = user;
  m_password = password;
  m_haveCredentials = true;
  Wipe(user);
  Wipe(password);
  rsp = perform(body, cimMethod, cimObject, decoder);
  // A second 401 is final: the credentials are wiped and no further attempt is made.
  if (rsp.status == 401) {
    wipeCredentials();
    CIMXML_THROW_CODE(AuthenticationException, "credentials refused by " + m_url, 401);
  }
  return rsp;
}

}  // namespace CimXml
