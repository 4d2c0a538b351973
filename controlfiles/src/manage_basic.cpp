// Management verbs that hand one request to the engine: migrate, refresh,
// resetResources, clearConnections and remoteRequest.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "manage_verbs.h"
#include "vfsengine.h"
#include "vfspayload.h"
#include "vfsremote.h"
#include "zub/zubadminpath.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"

namespace ZubVfs {

namespace {

// Prefix that ControlFilePath puts before a bare file name, so "ZUB_Manage.cmd" becomes
// "_ADMIN:\Tarvex\Cluster\ZUB_Manage.cmd".
const char kClusterDirectory[] = "_ADMIN:\\Tarvex\\Cluster\\";

// The pieces below the volume of "_ADMIN:\a\b" or "/_admin/a/b".
bool Pieces(const std::string& path, std::vector<std::string>* pieces) {
  // Keeps a piece unless it is "..", contains a slash, a backslash or a NUL; empty and "." pieces
  // are dropped, so "a//./b" gives the pieces a and b.
  auto take = [pieces](const std::string& piece) {
    if (piece == "..") return false;
    if (piece.find_first_of("/\\") != std::string::npos || piece.find('\0') != std::string::npos) return false;
    if (!piece.empty() && piece != ".") pieces->push_back(piece);
    return true;
  };
  // Needs at least one kept piece, so the bare volume "_ADMIN:" or "/_admin" is refused.
  return zub::SplitAdminPath(path, "/_admin", zub::ADMIN_VOLUME_EXACT, take) && !pieces->empty();
}

// The text of `name` into field (at most 128 characters); false when longer.
bool Fill(CVerb& verb, const char* name, char* field) {
  // An absent element leaves the field as allocated and still counts as success; memcpy copies the
  // terminator too, so the field needs kNameMax plus one bytes.
  std::string text;
  if (!verb.Text(name, &text)) return true;
  if (text.size() > kNameMax) return false;
  memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// The reply as far as the end of its reply element: bytes the file served
// after it do not belong to it.
std::string ReplyText(const _XZUBREMOTERESULT& reply, const std::string& tag) {
  // A null pszText gives an empty reply; qwLength bounds the copy, so the text need not end in
  // NUL.
  std::string text(reply.pszText ? reply.pszText : "", reply.pszText ? reply.qwLength : 0);
  // Both "</vekReply>" and "<vekReply/>" are tag.size() + 3 long (8 + 3 = 11), so the same offset
  // marks the end of either form. The earlier end wins, and the whole text is kept when neither
  // form is found.
  size_t close = text.find("</" + tag + ">");
  size_t empty = text.find("<" + tag + "/>");
  size_t end = std::string::npos;
  if (close != std::string::npos) end = close + tag.size() + 3;
  if (empty != std::string::npos && (end == std::string::npos || empty + tag.size() + 3 < end))
    end = empty + tag.size() + 3;
  return end == std::string::npos ? text : text.substr(0, end);
}

// The files this node's daemon serves itself: a request relayed into one
// would wait for the very daemon that relays it.
bool OwnControlFile(const std::string& path) {
  // Only the last backslash piece is compared, case-insensitively. ControlFilePath always yields
  // the backslash form, so "_ADMIN:\a\zub_config.cmd" matches.
  size_t slash = path.find_last_of('\\');
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  return strcasecmp(name, "ZUB_Manage.cmd") == 0 || strcasecmp(name, "ZUB_Config.cmd") == 0;
}

// Overwritten before it goes: a relayed request may carry credentials.
struct CWipeOnExit {
  // A reference: the destructor wipes the verb's own string on every return path.
  std::string& text;
  ~CWipeOnExit() { WipeText(&text); }
};

}  // namespace

// A bare name goes under the cluster directory; a path already starting at either admin volume
// form is kept; any other path is placed under the volume in its own separator style. For example,
// "a/b" becomes "/_admin/a/b" and then "_ADMIN:\a\b".
bool ControlFilePath(const std::string& file, std::string* path) {
  std::string target;
  if (file.find_first_of("/\\") == std::string::npos)
    target = kClusterDirectory + file;
  else if (file.compare(0, 7, "_ADMIN:") == 0 || file.compare(0, 7, "/_admin") == 0)
    target = file;
  else
    target = (file.find('/') != std::string::npos ? "/_admin/" : "_ADMIN:\\") + file;
  std::vector<std::string> pieces;
  if (!Pieces(target, &pieces)) return false;
  *path = "_ADMIN:";
  for (const std::string& piece : pieces) *path += "\\" + piece;
  return true;
}

// The name is required and is also copied by Fill. A field that is too long fails the whole verb.
// The deleter frees the request on every return.
uint32_t MigrateVerb(CVerb& verb) {
  std::string name;
  if (!verb.Text("name", &name)) return ERR_INVALID_XML;
  std::unique_ptr<_XZUBMIGRATEDATA, uint32_t (*)(_XZUBMIGRATEDATA*)> request(ZUBLIB_AllocMigrateData(),
                                                                               ZUBLIB_FreeMigrateData);
  if (!request) return ERR_NO_MEMORY;
  if (!Fill(verb, "name", request->szResource) || !Fill(verb, "sourceCluster", request->szSource) ||
      !Fill(verb, "targetCluster", request->szDestination) || !Fill(verb, "targetNode", request->szNode))
    return ERR_INVALID_PARAMETER;
  return Engine().MigrateResource(request.get());
}

// A cluster element sets the cluster flag. A resource element without a name stands for every
// resource ("*"). An absent or non-numeric revision is 0. An absent resource element passes a null
// name.
uint32_t RefreshVerb(CVerb& verb) {
  XXMLELEMENT cluster, resource;
  std::string text;
  const bool clusterFlag = verb.Child("cluster", &cluster);
  long clusterRevision = 0, resourceRevision = 0;
  if (clusterFlag && CVerb::Text("revision", cluster, &text)) clusterRevision = strtol(text.c_str(), nullptr, 10);
  std::string name;
  const bool anyResource = verb.Child("resource", &resource);
  if (anyResource) {
    if (!CVerb::Text("name", resource, &name)) name = "*";
    if (CVerb::Text("revision", resource, &text)) resourceRevision = strtol(text.c_str(), nullptr, 10);
  }
  return Engine().RefreshLocalCache(clusterFlag ? 1 : 0, static_cast<int>(clusterRevision),
                                    anyResource ? name.c_str() : nullptr, static_cast<int>(resourceRevision));
}

// Takes no parameters from the request.
uint32_t ResetResourcesVerb(CVerb&) { return Engine().ResetResources(); }

// The cluster is required; an empty one is passed to the engine as it is.
uint32_t ClearConnectionsVerb(CVerb& verb) {
  std::string cluster;
  if (!verb.Text("cluster", &cluster)) return ERR_INVALID_XML;
  return Engine().ClearConnection(cluster.c_str());
}

// The cluster and the embedded request are required, and the cluster name is bounded by kNameMax.
// Without a file the management file is used.
uint32_t RemoteRequestVerb(CVerb& verb) {
  std::string cluster, embedded, file, tag;
  // Declared before the request is read, so the embedded text is wiped on every return, including
  // the early ones.
  CWipeOnExit wipeEmbedded{embedded};
  if (!verb.Text("cluster", &cluster) || !verb.Text("embeddedRequest", &embedded)) return ERR_INVALID_XML;
  if (cluster.size() > kNameMax) return ERR_INVALID_PARAMETER;
  std::string path = kManageFile;
  if (verb.Text("file", &file) && !ControlFilePath(file, &path)) {
    ZUBLIB_Log(LOG_ERR, "Manage(1402.r862): remoteRequest refused the file '%s': not a control file under /admin",
               file.c_str());
    return ERR_INVALID_PARAMETER;
  }
  // An empty cluster name or this cluster's own name targets this node. It may not reach
  // ZUB_Manage.cmd or ZUB_Config.cmd, whichever way the file was named.
  if ((cluster.empty() || Engine().IsThisCluster(cluster.c_str())) && OwnControlFile(path)) {
    ZUBLIB_Log(LOG_ERR, "Manage(1404.r862): remoteRequest refused the file '%s': this node's own control file",
               path.c_str());
    return ERR_INVALID_PARAMETER;
  }
  // An absent or empty tag falls back to "vekReply".
  if (!verb.Text("tag", &tag) || tag.empty()) tag = "vekReply";
  RemotePtr reply(ZUBLIB_AllocRemoteResult());
  if (!reply) return ERR_NO_MEMORY;
  uint32_t e = Engine().RemoteRequest(cluster.c_str(), path.c_str(), embedded.c_str(), tag.c_str(), reply.get());
  if (e != ERR_SUCCESS) return e;
  CReply& out = verb.Reply();
  // Only the reply up to the end of its tag element is embedded, followed by "\n\r".
  out.Open("embeddedReply").Raw(ReplyText(*reply, tag)).Raw("\n\r").Close("embeddedReply");
  return out.Status();
}

}  // namespace ZubVfs
