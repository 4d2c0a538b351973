#include "gwops.h"

#include <stdio.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>

#include <cctype>

#include "gwber.h"
#include "gwerror.h"
#include "gwxmlout.h"
#include "zub/zubcodec.h"

bool g_bGatewayVerbose = false;

namespace {

const char kEffectivePrivilegesOid[] = "1.3.6.1.4.1.32473.7.3.1";
const int kRightRead = 0x2;
const int kRightWrite = 0x4;
const char kAdminGroupRdn[] = "cn=Administrators";

double MonotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool IsAlnum(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

// An attribute name as the request gives it; only what a name or an
// attribute description can hold.
std::string AttributeName(const XRequestNode& node) {
  const std::string* name = node.Attribute("name");
  std::string n = name ? *name : "";
  bool ok = !n.empty();
  for (char c : n) ok = ok && (IsAlnum(c) || c == '-' || c == ';' || c == '.');
  if (!ok) GatewayFail("malformedRequest", "bad attribute name " + QuoteAscii(n));
  return n;
}

// The bytes of a value element: its text, or the decoded base64 when typed so.
std::string ValueBytes(const XRequestNode& node) {
  const std::string* type = node.LocalAttribute("type");
  const std::string suffix = "base64Binary";
  if (!type || type->size() < suffix.size() || type->compare(type->size() - suffix.size(), suffix.size(), suffix) != 0)
    return node.text;
  std::string text;
  for (char c : node.text)
    if (!isspace(static_cast<unsigned char>(c))) text += c;
  if (text.empty()) return "";
  CBase64Codec b64;
  if (!b64.Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size()))
    GatewayFail("malformedRequest", "bad base64 value");
  return std::string(reinterpret_cast<const char*>(b64.GetData()), b64.GetDataLength());
}

std::string FilterEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\5c"; break;
      case '*': out += "\\2a"; break;
      case '(': out += "\\28"; break;
      case ')': out += "\\29"; break;
      case '\0': out += "\\00"; break;
      default: out += c;
    }
  }
  return out;
}

// The filter of a request, and its text form for the diagnostics.
XLdapFilter Filter(const XRequestNode* node, std::string* text) {
  XLdapFilter f;
  if (!node) {
    f.kind = XLdapFilter::PRESENT;
    f.attribute = "objectClass";
    *text = "(objectClass=*)";
    return f;
  }
  const std::string& t = node->tag;
  if (t == "filter") {
    if (node->children.size() != 1) GatewayFail("malformedRequest", "filter must hold one element");
    return Filter(node->children[0].get(), text);
  }
  if (t == "and" || t == "or") {
    f.kind = t == "and" ? XLdapFilter::AND : XLdapFilter::OR;
    *text = t == "and" ? "(&" : "(|";
    for (const auto& c : node->children) {
      std::string sub;
      f.children.push_back(Filter(c.get(), &sub));
      *text += sub;
    }
    *text += ")";
    return f;
  }
  if (t == "not") {
    if (node->children.size() != 1) GatewayFail("malformedRequest", "not must hold one element");
    std::string sub;
    f.kind = XLdapFilter::NOT;
    f.children.push_back(Filter(node->children[0].get(), &sub));
    *text = "(!" + sub + ")";
    return f;
  }
  if (t == "present") {
    f.kind = XLdapFilter::PRESENT;
    f.attribute = AttributeName(*node);
    *text = "(" + f.attribute + "=*)";
    return f;
  }
  if (t == "equalityMatch") {
    const XRequestNode* v = node->Find("value");
    if (!v) GatewayFail("malformedRequest", "equalityMatch without value");
    f.kind = XLdapFilter::EQUALITY;
    f.value = ValueBytes(*v);
    f.attribute = AttributeName(*node);
    std::string shown;
    if (XmlSafe(f.value) || f.value.find('\0') != std::string::npos) {
      shown = FilterEscape(f.value);
    } else {
      char hex[4];
      for (unsigned char c : f.value) {
        snprintf(hex, sizeof hex, "\\%02x", c);
        shown += hex;
      }
    }
    *text = "(" + f.attribute + "=" + shown + ")";
    return f;
  }
  GatewayFail("malformedRequest", "filter element " + t + " is not supported");
}

// The RDNs of a DN, split at commas that are neither escaped nor quoted.
std::vector<std::string> SplitDn(const std::string& dn) {
  auto trim = [](const std::string& s) {
    size_t b = s.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
  };
  std::vector<std::string> parts;
  std::string cur;
  bool quoted = false;
  for (size_t i = 0; i < dn.size(); ++i) {
    char c = dn[i];
    if (c == '\\' && i + 1 < dn.size()) {
      cur += dn.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if ((c == ',' || c == ';') && !quoted) {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(trim(cur));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, size_t from) {
  std::string out;
  for (size_t i = from; i < parts.size(); ++i) {
    if (i > from) out += ",";
    out += parts[i];
  }
  return out;
}

// A result of the server, or the failure of the client side (which is no
// result: it ends the request as an errorResponse).
struct XOutcome {
  int code = 0;
  std::string message;
  std::string matched;
};

XOutcome Outcome(const XLdapResult& r) {
  XOutcome o;
  o.code = r.code;
  // Only a failed operation reports its text and matched name.
  if (r.code != 0) {
    o.message = r.message;
    o.matched = r.matched;
  }
  return o;
}

}  // namespace

void GatewayWarn(const std::string& text) {
  std::string line = "dsmlv2: " + text + "\n";
  fwrite(line.data(), 1, line.size(), stderr);
}

void GatewayDiag(const std::string& text) {
  if (g_bGatewayVerbose) GatewayWarn(text);
}

std::string GatewayLdapDn(const std::string& dn) {
  if (dn.find(',') != std::string::npos || dn.find('.') == std::string::npos) return dn;
  size_t start = dn.find_first_not_of('.');
  std::string body = start == std::string::npos ? "" : dn.substr(start);
  std::vector<std::string> parts;
  size_t pos = 0;
  for (;;) {
    size_t dot = body.find('.', pos);
    parts.push_back(body.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  for (const std::string& p : parts) {
    size_t eq = p.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == p.size()) return dn;
    if (!isalpha(static_cast<unsigned char>(p[0]))) return dn;
    for (size_t i = 0; i < eq; ++i)
      if (!IsAlnum(p[i]) && p[i] != '-') return dn;
  }
  return Join(parts, 0);
}

CGatewayDirectory::CGatewayDirectory(std::map<std::string, std::string> conf) : m_conf(std::move(conf)) {
  auto t = m_conf.find("timeout");
  if (t != m_conf.end()) {
    char* end = nullptr;
    m_timeout = strtod(t->second.c_str(), &end);
    if (t->second.empty() || *end || !(m_timeout > 0) || m_timeout > 86400)
      GatewayFail("gatewayInternalError", "bad timeout in the configuration: " + t->second);
  }
  auto m = m_conf.find("maxresponse");
  if (m != m_conf.end()) {
    char* end = nullptr;
    unsigned long long v = strtoull(m->second.c_str(), &end, 10);
    if (m->second.empty() || *end || m->second[0] == '-' || v == 0 || v > SIZE_MAX)
      GatewayFail("gatewayInternalError", "bad maxresponse in the configuration: " + m->second);
    m_maxResponse = static_cast<size_t>(v);
  }
  m_startSeconds = MonotonicSeconds();
}

CLdapConnection& CGatewayDirectory::Connection() {
  if (m_connection) return *m_connection;
  const std::string& uri = m_conf["uri"];
  if (uri.empty()) GatewayFail("gatewayInternalError", "no uri in the configuration");
  // A connect that failed for an earlier request of the batch does not get
  // a fresh time-out for the next one.
  double left = m_startSeconds + m_timeout - MonotonicSeconds();
  if (left <= 0) GatewayFail("other", "Timed out");
  auto c = std::make_unique<CLdapConnection>();
  c->SetMaxResponse(m_maxResponse);
  c->Connect(uri, left);
  const std::string& binddn = m_conf["binddn"];
  if (!binddn.empty()) {
    XLdapResult r = c->Bind(binddn, m_conf["bindpw"]);
    if (r.code == 49) GatewayFail("authenticationFailed", "the directory refused the gateway's bind");
    if (r.code != 0)
      GatewayFail("couldNotConnect", "bind failed with code " + std::to_string(r.code) +
                                         (r.message.empty() ? "" : ": " + r.message));
  }
  m_connection = std::move(c);
  return *m_connection;
}

std::string GatewaySearch(CGatewayDirectory& directory, const XRequestNode& request) {
  const std::string* scopeText = request.Attribute("scope");
  std::string scopeName = scopeText ? *scopeText : "";
  int scope = scopeName == "baseObject" ? 0 : scopeName == "singleLevel" ? 1 : scopeName == "wholeSubtree" ? 2 : -1;
  if (scope < 0) GatewayFail("malformedRequest", "bad scope");
  const std::string* dn = request.Attribute("dn");
  std::string base = GatewayLdapDn(dn ? *dn : "");
  std::string filterText;
  XLdapFilter filter = Filter(request.Find("filter"), &filterText);
  std::vector<std::string> attributes;
  if (const XRequestNode* list = request.Find("attributes"))
    for (const XRequestNode* a : list->All("attribute")) attributes.push_back(AttributeName(*a));

  std::vector<XLdapEntry> entries;
  XOutcome o = Outcome(directory.Connection().Search(base, scope, filter, attributes, &entries));
  // A failed search reports no entries, whatever came before its end.
  if (o.code != 0) entries.clear();
  std::string out = "<searchResponse>";
  size_t leftOut = 0;
  for (const XLdapEntry& e : entries) {
    // One such name would make the whole response unreadable, and with it
    // every other entry of the container.
    if (!XmlSafe(e.dn)) {
      ++leftOut;
      GatewayWarn("search " + QuoteAscii(base) + ": entry " + QuoteAscii(e.dn) +
                  " left out: XML cannot carry its name");
      continue;
    }
    out += "<searchResultEntry dn=\"" + EscapeAttribute(e.dn) + "\">";
    for (const XLdapAttribute& a : e.attributes) {
      out += "<attr name=\"" + EscapeAttribute(a.name) + "\">";
      for (const std::string& v : a.values) AppendValue(out, v);
      out += "</attr>";
    }
    out += "</searchResultEntry>";
  }
  AppendResponseOpen(out, "searchResultDone", o.matched);
  AppendResult(out, o.code, o.message);
  out += "</searchResultDone></searchResponse>";
  GatewayDiag("search " + base + " scope=" + scopeName + " filter=" + filterText + ": " +
              std::to_string(entries.size() - leftOut) + " entries, code " + std::to_string(o.code));
  return out;
}

std::string GatewayModify(CGatewayDirectory& directory, const XRequestNode& request) {
  const std::string* dnText = request.Attribute("dn");
  std::string dn = GatewayLdapDn(dnText ? *dnText : "");
  std::vector<XLdapModification> mods;
  for (const XRequestNode* m : request.All("modification")) {
    const std::string* op = m->Attribute("operation");
    std::string name = op ? *op : "";
    XLdapModification mod;
    mod.operation = name == "add" ? 0 : name == "delete" ? 1 : name == "replace" ? 2 : -1;
    if (mod.operation < 0) GatewayFail("malformedRequest", "bad modification operation");
    for (const XRequestNode* v : m->All("value")) mod.values.push_back(ValueBytes(*v));
    mod.attribute = AttributeName(*m);
    mods.push_back(std::move(mod));
  }
  XOutcome o = Outcome(directory.Connection().Modify(dn, mods));
  GatewayDiag("modify " + dn + " (" + std::to_string(mods.size()) + " modifications): code " +
              std::to_string(o.code) + (o.message.empty() ? "" : " (" + o.message + ")"));
  std::string out;
  AppendResponseOpen(out, "modifyResponse", o.matched);
  AppendResult(out, o.code, o.message);
  return out + "</modifyResponse>";
}

namespace {

// Rights of the trustee on the entry; the response value (a BER INTEGER)
// when the entry exists.
XOutcome EffectivePrivileges(CGatewayDirectory& directory, const std::string& value, std::string* response) {
  std::vector<std::string> parts;
  CBerReader reader(reinterpret_cast<const unsigned char*>(value.data()), value.size());
  while (!reader.AtEnd()) {
    parts.emplace_back();
    if (!reader.ReadString(0x04, &parts.back())) {
      parts.clear();
      break;
    }
  }
  if (parts.size() != 3 || !ValidUtf8(parts[0] + parts[1] + parts[2])) {
    XOutcome bad;
    bad.code = 2;
    bad.message = "request value is not three OCTET STRINGs";
    return bad;
  }
  std::string entry = GatewayLdapDn(parts[0]), trustee = GatewayLdapDn(parts[1]);
  CLdapConnection& l = directory.Connection();
  XLdapFilter any{XLdapFilter::PRESENT, "objectClass", "", {}};
  std::vector<XLdapEntry> found;
  XLdapResult r = l.Search(entry, 0, any, {"1.1"}, &found);
  if (r.code != 0) {
    XOutcome o;
    o.code = r.code;
    o.message = r.message;
    return o;
  }
  int rights = 0;
  if (!trustee.empty()) {
    std::vector<std::string> rdns = SplitDn(entry);
    XLdapFilter member{XLdapFilter::EQUALITY, "member", trustee, {}};
    for (size_t i = 0; i < rdns.size() && !rights; ++i) {
      std::vector<XLdapEntry> groups;
      XLdapResult g = l.Search(std::string(kAdminGroupRdn) + "," + Join(rdns, i), 0, member, {"1.1"}, &groups);
      if (g.code == 0 && !groups.empty()) rights = kRightRead | kRightWrite;
    }
  }
  GatewayDiag("effective privileges of " + trustee + " on " + entry + " [" + parts[2] + "]: " +
              std::to_string(rights));
  CBerEncode ber;
  if (!ber.Init() || !ber.Encode('i', reinterpret_cast<const void*>(static_cast<intptr_t>(rights))) ||
      !ber.GetOctetString())
    GatewayFail("gatewayInternalError", "internal error");
  response->assign(ber.GetOctetString(), ber.GetOctetStringLength());
  return XOutcome();
}

}  // namespace

std::string GatewayExtended(CGatewayDirectory& directory, const XRequestNode& request) {
  const XRequestNode* nameNode = request.Find("requestName");
  std::string name;
  if (nameNode) {
    const std::string& t = nameNode->text;
    size_t b = t.find_first_not_of(" \t\r\n\f\v");
    if (b != std::string::npos) name = t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
  }
  const XRequestNode* valueNode = request.Find("requestValue");
  std::string value = valueNode ? ValueBytes(*valueNode) : "";
  std::string response;
  XOutcome o;
  if (name == kEffectivePrivilegesOid) {
    o = EffectivePrivileges(directory, value, &response);
  } else {
    o.code = 2;
    o.message = "unknown extended operation " + name;
  }
  std::string out = "<extendedResponse>";
  AppendResult(out, o.code, o.message);
  if (o.code == 0 && !response.empty()) {
    out += "<responseName>" + EscapeText(name) + "</responseName>";
    CBase64Codec b64;
    out += "<response xsi:type=\"xsd:base64Binary\">";
    if (b64.Encode(reinterpret_cast<const unsigned char*>(response.data()), response.size()))
      out.append(reinterpret_cast<const char*>(b64.GetData()), b64.GetDataLength());
    out += "</response>";
  }
  return out + "</extendedResponse>";
}
