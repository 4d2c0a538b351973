// Peers: the connections to the peer clusters, their credentials and their status queries.
// This cluster's own entry in its peer list.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "documents/common.h"
#include "zub/zuberror.h"
#include "zubeng/peerstatus.h"
#include "zubeng/registration.h"
#include "zubeng/xmldocs.h"

namespace {

std::string Escaped(const CDsmlString& text) {
  std::string out;
  // The length is passed, so the whole text is escaped, not just the part up to a first zero byte.
  ZubEng::AppendXmlText(&out, std::string(text.GetString(), text.GetLength()));
  return out;
}

}  // namespace

// Only the name and the address are set; every other field of the peer stays zero. snprintf cuts
// over-long values to the field size, and *xml is changed only on success.
uint32_t ZUBLIB_GetThisClustersPeerXml(CDsmlString* xml) {
  if (!xml) return ERR_INVALID_PARAMETER;
  _XZUBPEER peer;
  std::memset(&peer, 0, sizeof peer);
  const CDsmlString name = g_strClusterName.Get(), address = g_strClusterIPAddress.Get();
  std::snprintf(peer.szName, sizeof peer.szName, "%s", name.GetString());
  std::snprintf(peer.szAddress, sizeof peer.szAddress, "%s", address.GetString());
  std::string document;
  uint32_t eErr = ZUBENG_FormatPeerXml(&peer, &document);
  if (eErr == ERR_SUCCESS) *xml = CDsmlString(document.c_str());
  return eErr;
}

extern "C" int ZUBLIB_IsThisClustersPeerXml(const char* text) {
  if (!text) return 0;
  try {
    // The name as the own entry writes it.
    const std::string name = Escaped(g_strClusterName.Get());
    // An empty name never matches.
    if (name.empty()) return 0;
    const char* open = std::strstr(text, "<cluster>");
    const char* close = std::strstr(text, "</cluster>");
    if (!open || !close) return 0;
    const char* inner = open + std::strlen("<cluster>");
    // Only the first "<cluster>" and the first "</cluster>" count. For the name "east",
    // "<cluster>EAST</cluster>" gives 1, while "<cluster>eastern</cluster>" gives 0 because the
    // close tag lies three characters too far.
    return close == inner + name.size() && strncasecmp(inner, name.c_str(), name.size()) == 0 ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}
