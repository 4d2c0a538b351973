/*
 * Answers the HTTP requests of the object manager: Admit refuses unsupported HTTP methods and
 * checks Basic credentials against remembered logins, the login throttle and the authenticator,
 * and Handle then decodes the CIM-XML body and runs the call through Execute. Execute checks the
 * namespace and sends intrinsic operations to Intrinsic and method calls to Extrinsic; both look
 * up the class's provider in the registry and call its CMPI interface inside Guard, so that any
 * thrown status or exception becomes one CIM error in the answer. EnumerateInstances over HTTP/1.1
 * does not run in Handle: Handle only sets rsp.produce, and the server calls it later, so Stream
 * encodes each instance while the provider returns it. The connection's XCONNSTATE carries the
 * accepted Authorization header, the principal, the login turn, a gzip writer and a spare answer
 * buffer from one request to the next.
 */
#include "dispatcher.h"

#include <openssl/crypto.h>
#include <string.h>
#include <strings.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "answerstream.h"
#include "classops.h"
#include "cimomlog.h"
#include "cimxml/gzip.h"
#include "wql.h"

using namespace CimXml;
using namespace CimXml::Xml;

namespace {

// The challenge sent with every 401, so that the client answers with Basic credentials.
const char* const kRealm = "Basic realm=\"cimomd\"";
// Compression of answer bodies: the fastest level, whole or streamed.
const int kGzipLevel = 1;

// Sets the status and empties the body; any headers already added stay.
void Plain(XHTTPRESPONSE& rsp, int status) {
  rsp.status = status;
  rsp.body.clear();
}

// The CIMError header tells a CIM client why the request was refused at the HTTP level.
void CimHttpError(XHTTPRESPONSE& rsp, int status, const char* cimError) {
  Plain(rsp, status);
  rsp.headers.emplace_back("CIMError", cimError);
}

// Decodes standard base64 and stops at the first '='. Every 6-bit symbol is shifted into acc, and
// a byte comes out each time 8 bits are there. For example, 4 symbols give 24 bits and so 3 bytes;
// 2 symbols followed by "==" give 12 bits, so 1 byte comes out and 4 bits are dropped. `ok` is
// only ever set to false, so the caller must set it to true first.
std::string Base64Decode(const std::string& in, bool& ok) {
  // Made once, by whichever thread comes first (the first logins of a
  // server arrive on several connections at once).
  struct XTable {
    int v[256];
    XTable() {
      for (int& t : v) t = -1;
      const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(a[i])] = i;
    }
  };
  // A function-local static is built exactly once, even when several threads reach it at the same
  // time. The table maps each of the 64 symbols to its value and every other byte to -1.
  static const XTable table;
  const int* tbl = table.v;
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  size_t i = 0;
  // A byte that is not a base64 symbol ends the decoding with an empty result and ok false.
  for (; i < in.size() && in[i] != '='; ++i) {
    int v = tbl[static_cast<unsigned char>(in[i])];
    if (v < 0) {
      ok = false;
      return std::string();
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  // After the first '=', only more '=' may follow; anything else makes the input invalid, but the
  // bytes already decoded are still returned.
  for (; i < in.size(); ++i)
    if (in[i] != '=') ok = false;
  return out;
}

// Runs a provider call: a thrown status or failure becomes the status.
template <class F>
CmpiStatus Guard(F f) {
  // CmpiStatus is caught first, so the status that Check rethrows passes through unchanged. A
  // CimXml::Exception counts as bad input from the client; any other failure counts as a failure
  // of the provider.
  try {
    return f();
  } catch (const CmpiStatus& st) {
    return st;
  } catch (const CimXml::Exception& e) {
    return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, e.what());
  } catch (const std::exception& e) {
    return CmpiStatus(CMPI_RC_ERR_FAILED, e.what());
  } catch (...) {
    return CmpiStatus(CMPI_RC_ERR_FAILED, "provider failed");
  }
}

// Turns a status that is not OK back into a throw, so that the enclosing Guard in Execute makes it
// the request's error.
void Check(const CmpiStatus& st) {
  if (st.rc() != CMPI_RC_OK) throw st;
}

// Turns the request's PropertyList into the NULL-terminated name array that CMPI calls take. A
// missing list, or one of kind NONE, means all properties, and get() then returns nullptr. `names`
// may point at this object's own `single`, so the object must stay where it was built.
struct PropertyList {
  const StringArray* names = nullptr;
  std::vector<const char*> ptrs;
  explicit PropertyList(const CIMRequest& req) {
    const IParamValue* p = req.param("PropertyList");
    if (!p || p->kind == IParamValue::NONE) return;
    if (p->kind != IParamValue::VALUE_ARRAY && p->kind != IParamValue::VALUE)
      throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "PropertyList must be a list of names");
    if (p->kind == IParamValue::VALUE) {
      single.push_back(p->text);
      names = &single;
    } else {
      names = &p->texts;
    }
    // The pointers point into the strings of `names` (the request's own list, or `single`), so
    // they stay valid only while both the request and this object live. The last entry is the
    // terminating null.
    for (const auto& n : *names) ptrs.push_back(n.c_str());
    ptrs.push_back(nullptr);
  }
  const char** get() { return names ? ptrs.data() : nullptr; }
  void apply(CIMInstance& inst) const {
    if (names) inst.filterProperties(*names);
  }
  StringArray single;
};

// The request's namespace replaces whatever namespace the client put in the path.
CIMObjectPath InstanceNameParam(const CIMRequest& req, const char* name) {
  const IParamValue* p = req.param(name);
  if (!p || p->kind != IParamValue::INSTANCENAME)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, (std::string(name) + " must be an instance name").c_str());
  CIMObjectPath path = p->path;
  path.setNameSpace(req.nameSpace);
  return path;
}

// A class name given as ObjectName is answered with "not supported" rather than "invalid", because
// it is a valid request this server does not serve.
CIMObjectPath ObjectNameParam(const CIMRequest& req) {
  const IParamValue* p = req.param("ObjectName");
  if (!p) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ObjectName is missing");
  if (p->kind == IParamValue::CLASSNAME)
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "associations of classes are not served");
  if (p->kind != IParamValue::INSTANCENAME)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ObjectName must be an instance name");
  CIMObjectPath path = p->path;
  path.setNameSpace(req.nameSpace);
  return path;
}

std::string ClassNameParam(const CIMRequest& req) {
  const IParamValue* p = req.param("ClassName");
  if (!p || p->kind != IParamValue::CLASSNAME)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ClassName must be a class name");
  return p->text;
}

// Optional class-name or text filter; nullptr when not given.
const char* Filter(const CIMRequest& req, const char* name) {
  const IParamValue* p = req.param(name);
  if (!p || p->kind == IParamValue::NONE) return nullptr;
  if (p->kind != IParamValue::CLASSNAME && p->kind != IParamValue::VALUE)
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, (std::string(name) + " must be a name").c_str());
  // An empty name counts as no filter. The pointer points into the request's parameter and lasts
  // only as long as the request.
  return p->text.empty() ? nullptr : p->text.c_str();
}

ReturnObject Object(ReturnObject::Kind kind, CIMObjectPath path, CIMInstance inst = CIMInstance()) {
  ReturnObject o;
  o.kind = kind;
  o.path = std::move(path);
  o.instance = std::move(inst);
  return o;
}

}  // namespace

// --- HTTP -------------------------------------------------------------------

bool CCimDispatcher::Authenticate(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state) {
  const std::string* auth = req.header("Authorization");
  // A missing header, or one whose scheme is not Basic (compared without regard to case), gets the
  // challenge without any check against the directory.
  if (!auth || auth->size() < 6 || strncasecmp(auth->c_str(), "Basic ", 6) != 0) {
    Plain(rsp, 401);
    rsp.headers.emplace_back("WWW-Authenticate", kRealm);
    return false;
  }
  // The same credentials on the same connection were checked already.
  if (!state.authHeader.empty() && state.authHeader.size() == auth->size() &&
      CRYPTO_memcmp(state.authHeader.data(), auth->data(), auth->size()) == 0)
    return true;
  bool ok = true;
  // `ok` starts true because Base64Decode can only clear it.
  std::string pair = Base64Decode(auth->substr(6), ok);
  size_t colon = pair.find(':');
  std::string user, password, principal, why;
  if (ok && colon != std::string::npos) {
    user = pair.substr(0, colon);
    password = pair.substr(colon + 1);
  }
  // The decoded "user:password" text is wiped as soon as it has been split. The copy in `password`
  // is wiped further down, after the checks.
  if (!pair.empty()) explicit_bzero(&pair[0], pair.size());
  // A missing colon, bad base64, or a control character in the user name means no check is made at
  // all, and `r` stays AUTH_REFUSED.
  bool printable = ok && colon != std::string::npos;
  for (unsigned char c : user)
    if (c < 0x20 || c == 0x7F) printable = false;
  const auto now = CLoginThrottle::Clock::now();
  bool known = false, waited = false;
  CLoginThrottle::Clock::time_point turn;
  // Three cases decide whether the credentials wait. Remembered credentials, or the absence of a
  // throttle, leave `turn` at its default, which is never later than now, so the check runs at
  // once. A request that comes back after being parked has loginTurn set and counts as having
  // waited. Any other request reserves a turn from the throttle.
  if (printable) {
    known = m_known.Known(user, password);
    // Credentials the directory has not accepted before wait for their
    // turn: once, for the whole request.
    if (known || !m_throttle) {
    } else if (state.loginTurn != CLoginThrottle::Clock::time_point()) {
      waited = true;
    } else {
      turn = m_throttle->Reserve(req.address, user, now);
    }
  }
  // Cleared whatever happens, so that only the one request that was parked counts as having
  // waited.
  state.loginTurn = CLoginThrottle::Clock::time_point();
  CAuthenticator::EResult r = CAuthenticator::AUTH_REFUSED;
  const bool turnedAway = turn == CLoginThrottle::TurnedAway();
  // A turn later than now parks the request until then. A turn at or before now, or the default
  // value, lets the check go ahead in this request.
  const bool parked = !turnedAway && turn > now;
  if (turnedAway) {
    ++m_turnedAway;
    r = CAuthenticator::AUTH_UNAVAILABLE;
  } else if (parked) {
    // retryAt tells the server to park the connection and run the same request again at this time;
    // loginTurn marks that request as having waited when it comes back.
    state.loginTurn = rsp.retryAt = turn;
  } else if (printable) {
    // Counted by whether the credentials were remembered; LogLoginCounts reports these counters.
    ++(known ? m_knownChecks : m_newChecks);
    if (waited) ++m_waitedChecks;
    r = m_auth.Authenticate(user, password, principal, &why);
    // Credentials that are new and accepted are remembered, so later requests skip the throttle.
    // The throttle is also told about the acceptance.
    if (r == CAuthenticator::AUTH_OK && !known) {
      m_known.Remember(user, password);
      if (m_throttle) m_throttle->Accepted(req.address, user);
    }
    // Remembered credentials that the directory now refuses are forgotten, so the next try with
    // them waits for a turn again.
    if (r == CAuthenticator::AUTH_REFUSED && known) m_known.Forget(user, password);
  }
  // The password copy is wiped before any return that follows.
  if (!password.empty()) explicit_bzero(&password[0], password.size());
  if (parked) {
    // The server takes the request up again at its turn; were it answered
    // now, it would be "busy".
    Plain(rsp, 503);
    return false;
  }
  // The accepted header is kept byte for byte, and the next request on this connection with the
  // same header is let in without asking the directory.
  if (r == CAuthenticator::AUTH_OK) {
    state.authHeader = *auth;
    state.user = principal;
    return true;
  }
  if (r == CAuthenticator::AUTH_UNAVAILABLE) {
    // The directory cannot be asked now (or not this soon): try later.
    Plain(rsp, 503);
    rsp.close = true;
    // Only a login the throttle turned away gets Retry-After, and its answer is delayed by the
    // throttle's longest delay. A 503 from a directory that cannot be reached goes out at once.
    if (turnedAway) {
      rsp.headers.emplace_back("Retry-After", "2");
      rsp.delay = CLoginThrottle::kMaxDelay;
    }
    return false;
  }
  // Reached on a refusal from the directory and also on a header that could not be decoded; in
  // that case `user` is empty.
  if (m_throttle) m_throttle->Refused(req.address, user, why, waited, now);
  Plain(rsp, 401);
  rsp.headers.emplace_back("WWW-Authenticate", kRealm);
  return false;
}

void CCimDispatcher::LogLoginCounts() const {
  CimomLog(CIMOMLOG_INFO,
           "logins: %lu directory checks of remembered credentials, %lu of new ones (%lu after their turn), %lu new "
           "ones turned away unchecked",
           m_knownChecks.load(), m_newChecks.load(), m_waitedChecks.load(), m_turnedAway.load());
}

bool CCimDispatcher::Admit(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state) {
  // M-POST (the extension-framework variant of POST) gets 501, unlike any other unknown method,
  // which gets 405.
  if (req.method == "M-POST") {
    Plain(rsp, 501);
    return false;
  }
  if (req.method != "POST" && req.method != "GET") {
    Plain(rsp, 405);
    rsp.headers.emplace_back("Allow", "POST");
    return false;
  }
  return Authenticate(req, rsp, state);
}

void CCimDispatcher::Handle(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state) {
  // Every refusal from Admit already has its answer in `rsp`.
  if (!Admit(req, rsp, state)) return;
  const std::string* acceptEnc = req.header("Accept-Encoding");
  // A plain substring search: any mention of gzip in Accept-Encoding allows a compressed answer.
  bool gzipOk = acceptEnc && acceptEnc->find("gzip") != std::string::npos;
  auto finish = [&](std::string&& body, const char* type) {
    rsp.headers.emplace_back("Content-Type", type);
    // Bodies of 1024 bytes or less go out as they are. After compression, the uncompressed buffer
    // is kept in state.spare when it has more room than the buffer already there, so the next
    // answer can reuse it.
    if (gzipOk && body.size() > 1024) {
      rsp.body = GzipCompress(body.data(), body.size(), kGzipLevel);
      rsp.headers.emplace_back("Content-Encoding", "gzip");
      if (body.capacity() > state.spare.capacity()) state.spare.swap(body);
    } else {
      rsp.body = std::move(body);
    }
  };

  if (req.method == "GET") {
    // Only the target "/static" is served, and only when a static file is configured; every other
    // GET gets 404.
    if (req.target != "/static" || m_cfg.staticFile.empty()) return Plain(rsp, 404);
    // Read in one go, as a file server would: the GET is the yardstick of
    // the CIM answers, so it must not be slowed by copies of its own.
    std::ifstream in(m_cfg.staticFile, std::ios::binary | std::ios::ate);
    if (!in) return Plain(rsp, 404);
    // The stream was opened at its end, so tellg gives the file size, and the string is made that
    // long before the read.
    std::string body(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(&body[0], static_cast<std::streamsize>(body.size()))) return Plain(rsp, 404);
    return finish(std::move(body), "application/xml; charset=\"utf-8\"");
  }

  const std::string* op = req.header("CIMOperation");
  // A CIM-XML call must carry CIMOperation: MethodCall, compared without regard to case.
  if (!op || strcasecmp(op->c_str(), "MethodCall") != 0) return CimHttpError(rsp, 400, "unsupported-operation");
  // The body as it came, or decompressed: no copy of its own.
  std::string inflated;
  const std::string* text = &req.body;
  const std::string* enc = req.header("Content-Encoding");
  if (enc && strcasecmp(enc->c_str(), "gzip") == 0) {
    try {
      // The decompressed size is capped at requestLimit. Both a size beyond the cap and a corrupt
      // stream end in 400.
      inflated = GzipDecompress(req.body.data(), req.body.size(), m_cfg.requestLimit);
      text = &inflated;
    } catch (const CimXml::Exception& e) {
      CimomLog(CIMOMLOG_INFO, "request body refused: %s", LogText(e.what()).c_str());
      return CimHttpError(rsp, 400, "request-not-well-formed");
    }
  } else if (enc && strcasecmp(enc->c_str(), "identity") != 0) {
    // Any coding other than gzip or identity gets 415. A missing Content-Encoding means the body
    // is used as it came.
    return Plain(rsp, 415);
  }

  CIMRequest creq;
  try {
    // Bad XML and XML that is well formed but not a valid CIM request get different CIMError
    // values.
    creq = DecodeRequest(text->data(), text->size());
  } catch (const XMLParseException& e) {
    CimomLog(CIMOMLOG_INFO, "request not well formed: %s", LogText(e.what()).c_str());
    return CimHttpError(rsp, 400, "request-not-well-formed");
  } catch (const CimXml::Exception& e) {
    CimomLog(CIMOMLOG_INFO, "request not valid: %s", LogText(e.what()).c_str());
    return CimHttpError(rsp, 400, "request-not-valid");
  }
  const std::string* method = req.header("CIMMethod");
  // A CIMMethod header is optional, but when present it must name the same method as the body.
  if (method && !EqualsIgnoreCase(*method, creq.method)) return CimHttpError(rsp, 400, "header-mismatch");

  // Enumerations go out while the provider returns them, to every client
  // that can take a chunked answer.
  if (creq.intrinsic && EqualsIgnoreCase(creq.method, "EnumerateInstances") && req.version == "HTTP/1.1") {
    rsp.headers.emplace_back("CIMOperation", "MethodResponse");
    rsp.headers.emplace_back("Content-Type", "application/xml; charset=\"utf-8\"");
    if (gzipOk) rsp.headers.emplace_back("Content-Encoding", "gzip");
    // The status is known only after the last instance, so it goes out in the trailer after the
    // chunks.
    rsp.headers.emplace_back("Trailer", "CIMStatusCode, CIMStatusCodeDescription");
    // The request is moved into shared ownership because the produce callback outlives this call:
    // the server runs it later, on the same request thread, to write the chunked body.
    auto call = std::make_shared<CIMRequest>(std::move(creq));
    std::string user = state.user;
    GzipWriter* gzip = nullptr;
    if (gzipOk) {
      // Each connection keeps one GzipWriter and resets it for each streamed answer. The callback
      // gets only a raw pointer to it, which is valid as long as the connection state lives.
      if (state.gzip) state.gzip->reset();
      else state.gzip.reset(new GzipWriter(kGzipLevel));
      gzip = state.gzip.get();
    }
    rsp.produce = [this, call, user, gzip](CBodySink& sink) { Stream(*call, user, gzip, sink); };
    return;
  }

  // Non-streamed answers are built whole in memory.
  CIMResponse cresp = Execute(creq, state.user);
  std::string out;
  // Takes over the spare buffer from earlier answers, so that a large answer need not grow a new
  // buffer each time.
  out.swap(state.spare);
  out.clear();
  out.reserve(4096);
  try {
    EncodeResponse(out, cresp, m_cfg.hostName);
  } catch (const CimXml::Exception& e) {
    CimomLog(CIMOMLOG_ERROR, "%s: answer cannot be encoded: %s", LogText(creq.method).c_str(), LogText(e.what()).c_str());
    // When encoding fails, the answer becomes CIM_ERR_FAILED for the same message and method, so
    // the client still gets a CIM answer.
    CIMResponse err;
    err.messageId = cresp.messageId;
    err.intrinsic = cresp.intrinsic;
    err.method = cresp.method;
    err.errorCode = CIM_ERR_FAILED;
    err.errorDescription = std::string("answer cannot be encoded: ") + e.what();
    out.clear();
    EncodeResponse(out, err, m_cfg.hostName);
  }
  rsp.headers.emplace_back("CIMOperation", "MethodResponse");
  finish(std::move(out), "application/xml; charset=\"utf-8\"");
}

// --- operations ---------------------------------------------------------------

const XPROVIDER& CCimDispatcher::ProviderFor(const std::string& className) const {
  // A class that is known but has no registered provider gets NOT_SUPPORTED; a name the registry
  // does not know gets INVALID_CLASS.
  const XPROVIDER* p = m_registry.Find(className);
  if (p) return *p;
  if (m_registry.FindClass(className))
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, ("no provider serves " + className).c_str());
  throw CmpiStatus(CMPI_RC_ERR_INVALID_CLASS, ("unknown class " + className).c_str());
}

CIMObjectPath CCimDispatcher::CompletePath(CIMObjectPath& path, const CIMInstance& inst,
                                           const std::string& ns) const {
  // Moves from the caller's path, which is left empty. The class name and namespace are filled in
  // only where the provider left them empty.
  CIMObjectPath p = std::move(path);
  if (p.getClassName().empty()) p.setClassName(inst.getClassName());
  if (p.getNameSpace().empty()) p.setNameSpace(ns);
  // Keys come from the path; failing that, from the instance's own keys; failing that, from the
  // values of the properties the class declares as keys. Without a known class, the path stays
  // without keys.
  if (p.getKeys().empty()) {
    if (!inst.getKeys().empty()) {
      p.setKeys(inst.getKeys());
    } else if (const CIMClass* cls = m_registry.FindClass(inst.getClassName())) {
      for (const auto& k : cls->getKeyNames()) p.setKeyValue(k, inst.getPropertyValue(k));
    }
  }
  return p;
}

void CCimDispatcher::Stream(const CIMRequest& req, const std::string& principal, GzipWriter* gzip, CBodySink& sink) {
  CIMResponse head;
  head.messageId = req.messageId;
  head.method = req.method;
  // The answer stream writes the head of the answer first, from the message id and method; the
  // objects then go out one by one.
  CAnswerStream answer(sink, gzip, m_cfg.hostName, head);
  // Each object the provider returns is encoded into the sink at once and is not kept in memory.
  ObjectSink emit = [&](ReturnObject&& o) { answer.Add(o); };
  CIMResponse rsp = Execute(req, principal, &emit);
  // Finish gets the final response, which may carry an error even after objects have been sent.
  answer.Finish(rsp);
}

CIMResponse CCimDispatcher::Execute(const CIMRequest& req, const std::string& principal, const ObjectSink* emit) {
  CIMResponse rsp;
  rsp.messageId = req.messageId;
  rsp.intrinsic = req.intrinsic;
  rsp.method = req.method;
  CmpiContext ctx;
  // Providers read the caller's identity from the CMPIPrincipal entry of the context.
  ctx.setEntry("CMPIPrincipal", CmpiData(principal));
  // An unknown namespace, or any failure of the operation, is thrown and turned into a status
  // here.
  CmpiStatus st = Guard([&] {
    if (!KnownNamespace(req.nameSpace))
      throw CmpiStatus(CMPI_RC_ERR_INVALID_NAMESPACE, ("no namespace " + req.nameSpace).c_str());
    if (req.intrinsic) Intrinsic(req, rsp, ctx, emit);
    else Extrinsic(req, rsp, ctx);
    return CmpiStatus();
  });
  // On error, the partial results are dropped, so that the answer carries only the error. Objects
  // already handed to `emit` have been sent and cannot be taken back.
  if (st.rc() != CMPI_RC_OK) {
    rsp.objects.clear();
    rsp.outParams.clear();
    rsp.returnValue = CIMValue();
    rsp.errorCode = st.rc();
    rsp.errorDescription = st.msg();
    CimomLog(CIMOMLOG_DEBUG, "%s for %s: CIM error %d %s", LogText(req.method).c_str(), LogText(principal).c_str(),
             st.rc(), LogText(st.msg()).c_str());
  } else {
    CimomLog(CIMOMLOG_DEBUG, "%s for %s: done", LogText(req.method).c_str(), LogText(principal).c_str());
  }
  return rsp;
}

bool CCimDispatcher::KnownNamespace(const std::string& ns) const {
  // Namespace names compare without regard to case; a client may write
  // them with a leading or trailing slash.
  size_t b = ns.find_first_not_of('/'), e = ns.find_last_not_of('/');
  // A name made only of slashes, or an empty one, is never known. For example, "/root/cimv2/" is
  // compared as "root/cimv2".
  if (b == std::string::npos) return false;
  std::string bare = ns.substr(b, e - b + 1);
  for (const auto& known : m_cfg.namespaces)
    if (EqualsIgnoreCase(known, bare)) return true;
  return false;
}

void CCimDispatcher::Intrinsic(const CIMRequest& req, CIMResponse& rsp, const CmpiContext& ctx,
                               const ObjectSink* emit) {
  const std::string& m = req.method;
  const std::string& ns = req.nameSpace;
  auto is = [&](const char* name) { return EqualsIgnoreCase(m, name); };
  // A provider without an instance interface gets NOT_SUPPORTED rather than a call through a null
  // pointer.
  auto needInstance = [](const XPROVIDER& p) -> CmpiInstanceMI& {
    if (!p.instanceMI) throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "the provider serves no instances");
    return *p.instanceMI;
  };
  // A provider registered for the association class is used when it has an association interface;
  // otherwise the source object's class decides the provider.
  auto needAssoc = [&](const CIMObjectPath& src, const char* assocClass) -> CmpiAssociationMI& {
    if (assocClass) {
      const XPROVIDER* a = m_registry.Find(assocClass);
      if (a && a->associationMI) return *a->associationMI;
    }
    const XPROVIDER& p = ProviderFor(src.getClassName());
    if (!p.associationMI) throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "the provider serves no associations");
    return *p.associationMI;
  };

  if (is("GetInstance") || is("GetProperty")) {
    CIMObjectPath path = InstanceNameParam(req, "InstanceName");
    PropertyList props(req);
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(path.getClassName()));
    // GetProperty asks for every property so that the one named is there to be picked; GetInstance
    // passes the client's list on to the provider.
    Check(Guard([&] { return mi.getInstance(ctx, r, CmpiObjectPath(path), is("GetProperty") ? nullptr : props.get()); }));
    // Only the first instance the provider returns is used; a provider that returns none counts as
    // NOT_FOUND.
    if (r.instances().empty()) throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such instance");
    CIMInstance inst = r.instances().front().first;
    if (is("GetProperty")) {
      std::string name = req.stringParam("PropertyName");
      const CIMProperty* prop = inst.getProperty(name);
      if (!prop) throw CmpiStatus(CMPI_RC_ERR_NO_SUCH_PROPERTY, ("no property " + name).c_str());
      // A null property value is answered with an empty return, not with a null value object.
      if (!prop->getValue().isNull()) {
        ReturnObject o;
        o.kind = ReturnObject::VALUE;
        o.value = prop->getValue();
        rsp.objects.push_back(o);
      }
      return;
    }
    // The list is applied again here, in case the provider returned properties that were not asked
    // for.
    props.apply(inst);
    rsp.objects.push_back(Object(ReturnObject::INSTANCE, path, inst));
  } else if (is("EnumerateInstances")) {
    std::string cls = ClassNameParam(req);
    PropertyList props(req);
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(cls));
    // With a sink, each instance is filtered, given a full path and emitted as the provider
    // returns it.
    if (emit) {
      r.setInstanceSink([&](CIMInstance&& inst, CIMObjectPath&& path) {
        props.apply(inst);
        CIMObjectPath full = CompletePath(path, inst, ns);
        (*emit)(Object(ReturnObject::NAMEDINSTANCE, std::move(full), std::move(inst)));
      });
    }
    Check(Guard([&] { return mi.enumInstances(ctx, r, CmpiObjectPath(ns.c_str(), cls.c_str()), props.get()); }));
    // Whatever the result still holds goes into the answer; without a sink, that is every
    // instance.
    rsp.objects.reserve(r.instances().size());
    for (auto& ip : r.instances()) {
      props.apply(ip.first);
      CIMObjectPath path = CompletePath(ip.second, ip.first, ns);
      rsp.objects.push_back(Object(ReturnObject::NAMEDINSTANCE, std::move(path), std::move(ip.first)));
    }
  } else if (is("EnumerateInstanceNames")) {
    std::string cls = ClassNameParam(req);
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(cls));
    Check(Guard([&] { return mi.enumInstanceNames(ctx, r, CmpiObjectPath(ns.c_str(), cls.c_str())); }));
    for (const auto& p : r.paths()) rsp.objects.push_back(Object(ReturnObject::INSTANCENAME, p));
  } else if (is("CreateInstance")) {
    const IParamValue* p = req.param("NewInstance");
    if (!p || p->kind != IParamValue::INSTANCE)
      throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "NewInstance must be an instance");
    // The path of the new instance starts from its class and the request's namespace; CompletePath
    // then takes its keys from the instance's properties.
    CIMObjectPath bare(p->instance.getClassName(), ns);
    CIMObjectPath cop = CompletePath(bare, p->instance, ns);
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(p->instance.getClassName()));
    Check(Guard([&] { return mi.createInstance(ctx, r, CmpiObjectPath(cop), CmpiInstance(p->instance, cop)); }));
    // The provider's own path for the created instance is used when it returns one; otherwise the
    // path built here is used.
    CIMObjectPath created = r.paths().empty() ? cop : r.paths().front();
    rsp.objects.push_back(Object(ReturnObject::INSTANCENAME, created));
  } else if (is("ModifyInstance")) {
    const IParamValue* p = req.param("ModifiedInstance");
    if (!p || p->kind != IParamValue::NAMEDINSTANCE)
      throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "ModifiedInstance must be a named instance");
    CIMObjectPath path = p->path;
    // As with other instance names, the request's namespace replaces the client's.
    path.setNameSpace(ns);
    PropertyList props(req);
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(path.getClassName()));
    Check(Guard([&] { return mi.setInstance(ctx, r, CmpiObjectPath(path), CmpiInstance(p->instance, path), props.get()); }));
  } else if (is("DeleteInstance")) {
    CIMObjectPath path = InstanceNameParam(req, "InstanceName");
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(path.getClassName()));
    Check(Guard([&] { return mi.deleteInstance(ctx, r, CmpiObjectPath(path)); }));
  } else if (is("ExecQuery")) {
    std::string lang = req.stringParam("QueryLanguage");
    // Only "wql2" is accepted, compared without regard to case.
    if (!EqualsIgnoreCase(lang, "wql2"))
      throw CmpiStatus(CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED, ("query language \"" + lang + "\" is not supported").c_str());
    std::unique_ptr<CWqlQuery> q;
    try {
      q.reset(new CWqlQuery(req.stringParam("Query")));
    } catch (const std::invalid_argument& e) {
      throw CmpiStatus(CMPI_RC_ERR_INVALID_QUERY, e.what());
    }
    CmpiResult r;
    CmpiInstanceMI& mi = needInstance(ProviderFor(q->ClassName()));
    // Every instance of the query's class is asked for, with all properties; Matches then picks
    // the ones that go into the answer.
    Check(Guard([&] { return mi.enumInstances(ctx, r, CmpiObjectPath(ns.c_str(), q->ClassName().c_str()), nullptr); }));
    for (auto& ip : r.instances())
      if (q->Matches(ip.first))
        rsp.objects.push_back(Object(ReturnObject::OBJECTWITHPATH, CompletePath(ip.second, ip.first, ns), ip.first));
  } else if (is("Associators") || is("AssociatorNames") || is("References") || is("ReferenceNames")) {
    CIMObjectPath src = ObjectNameParam(req);
    bool assoc = is("Associators") || is("AssociatorNames");
    bool names = is("AssociatorNames") || is("ReferenceNames");
    // For References and ReferenceNames, ResultClass also chooses which association provider
    // serves the call.
    const char* assocClass = assoc ? Filter(req, "AssocClass") : Filter(req, "ResultClass");
    const char* resultClass = Filter(req, "ResultClass");
    const char* role = Filter(req, "Role");
    const char* resultRole = Filter(req, "ResultRole");
    PropertyList props(req);
    CmpiResult r;
    CmpiAssociationMI& mi = needAssoc(src, assocClass);
    CmpiObjectPath op(src);
    Check(Guard([&] {
      if (is("Associators")) return mi.associators(ctx, r, op, assocClass, resultClass, role, resultRole, props.get());
      if (is("AssociatorNames")) return mi.associatorNames(ctx, r, op, assocClass, resultClass, role, resultRole);
      if (is("References")) return mi.references(ctx, r, op, resultClass, role, props.get());
      return mi.referenceNames(ctx, r, op, resultClass, role);
    }));
    // The name operations return paths, with the request's namespace put in where a path has none;
    // the others return each instance with its completed path.
    if (names) {
      for (const auto& p : r.paths()) {
        CIMObjectPath path = p;
        if (path.getNameSpace().empty()) path.setNameSpace(ns);
        rsp.objects.push_back(Object(ReturnObject::OBJECTPATH, path));
      }
    } else {
      for (auto& ip : r.instances()) {
        props.apply(ip.first);
        rsp.objects.push_back(Object(ReturnObject::OBJECTWITHPATH, CompletePath(ip.second, ip.first, ns), ip.first));
      }
    }
  } else if (is("GetClass")) {
    GetClassOp(m_registry, req, rsp);
  } else if (is("EnumerateClasses") || is("EnumerateClassNames")) {
    EnumerateClassesOp(m_registry, req, rsp, is("EnumerateClassNames"));
  } else {
    throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, ("operation " + m + " is not supported").c_str());
  }
}

void CCimDispatcher::Extrinsic(const CIMRequest& req, CIMResponse& rsp, const CmpiContext& ctx) {
  CIMObjectPath target = req.target;
  target.setNameSpace(req.nameSpace);
  const XPROVIDER& p = ProviderFor(target.getClassName());
  if (!p.methodMI) throw CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED, "the provider serves no methods");
  // Parameters sent without a type (as text) take the declared type.
  CIMParamValueArray params = req.params;
  // Without the class declaration, or a declaration of this method, parameters go to the provider
  // as they were sent.
  const CIMClass* cls = m_registry.FindClass(target.getClassName());
  const CIMMethod* decl = cls ? cls->getMethod(req.method) : nullptr;
  if (decl) {
    for (auto& pv : params) {
      const CIMParameter* dp = decl->getParameter(pv.getName());
      const CIMValue& v = pv.getValue();
      // Only non-null string values of declared parameters are converted; parameters the method
      // does not declare are left as they are.
      if (!dp || v.isNull() || v.getType() != STRING) continue;
      CIMType want = dp->getDataType().type;
      // Declared strings and references, and parameters without a declared type, keep their text.
      if (want == STRING || want == REFERENCE || want == CIMNULL) continue;
      try {
        // For example, the text "5" sent for a uint32 parameter becomes a uint32 value. Arrays are
        // converted element by element, and a text that does not convert is refused with the
        // parameter's name.
        pv.setValue(v.isArray() ? CIMValue::fromTexts(want, v.toStringArray())
                                : CIMValue::fromText(want, v.toStringValue()));
      } catch (const CimXml::Exception& e) {
        throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, (pv.getName() + ": " + e.getMessage()).c_str());
      }
    }
  }
  CmpiArgs in(params), out;
  CmpiResult r;
  CmpiMethodMI& mi = *p.methodMI;
  Check(Guard([&] { return mi.invokeMethod(ctx, r, CmpiObjectPath(target), req.method.c_str(), in, out); }));
  // The first value the provider returns becomes the method's return value; the out parameters
  // come from the output arguments.
  if (!r.data().empty()) rsp.returnValue = r.data().front().getCIMValue();
  rsp.outParams = out.getParams();
}
