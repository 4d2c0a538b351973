// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// One-time authorisation keys of resource scripts: a running script proves
// with its key pair that it may call back into the engine and use its
// stored CIM credentials.
#include <errno.h>
#include <string.h>
#include <sys/random.h>

#include <exception>

#include "statusinternal.h"
#include "zub/zubcodec.h"
#include "zub/zuberror.h"
#include "zubeng/errors.h"
#include "zubeng/guid.h"

namespace {

// Fills a key from the operating system's random source; every word
// non-zero, as a valid key needs. 0 or the translated errno.
uint32_t RandomKey(_XZUBGUID* key) {
  for (uint32_t& word : key->dwData) {
    do {
      ssize_t n = getrandom(&word, sizeof word, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof word)) return ZUBLIB_TranslateStdError(-1, "Status(4101.r862):");
    } while (word == 0);
  }
  return ERR_SUCCESS;
}

// The Base64 decoding of a stored text; false when it does not decode.
bool Decode(const char* text, std::string& out) {
  if (!text || !*text) return false;
  CBase64Codec codec;
  bool ok = codec.Decode(reinterpret_cast<const unsigned char*>(text), strlen(text));
  if (ok) out.assign(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
  // The codec's buffer holds a secret: wipe it before it goes.
  if (codec.GetData()) explicit_bzero(const_cast<unsigned char*>(codec.GetData()), codec.GetDataLength());
  return ok;
}

// The entry of a script's run key, or end.
template <class Keys>
auto RunKey(Keys& keys, const _XZUBGUID* key) {
  auto it = keys.begin();
  while (it != keys.end() && !ZUBENG_CompareGuid(&it->first, key)) ++it;
  return it;
}

}  // namespace

_XZUBSCRIPTDATA* CZubStatus::FindScript(const _XZUBGUID* key) {
  for (_XZUBRESOURCEDATA* d = m_pxResources; d; d = d->pNext) {
    for (_XZUBSCRIPTDATA* s = d->xResource.pLoadScripts; s; s = s->pNext)
      if (ZUBENG_CompareGuid(&s->xKey, key)) return s;
    for (_XZUBSCRIPTDATA* s = d->xResource.pUnloadScripts; s; s = s->pNext)
      if (ZUBENG_CompareGuid(&s->xKey, key)) return s;
  }
  ZUBLIB_TraceFailed("Status(4078.r862):", "FALSE");
  return nullptr;
}

uint32_t CZubStatus::CreateScriptAuthKey(const _XZUBGUID* key, _XZUBGUID* authKey) {
  if (!key || !authKey) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  if (!FindScript(key)) return ERR_INVALID_OBJECT;
  _XZUBGUID fresh;
  uint32_t rc = RandomKey(&fresh);
  if (rc != ERR_SUCCESS) return rc;
  try {
    auto it = RunKey(m_vRunKeys, key);
    if (it == m_vRunKeys.end())
      m_vRunKeys.emplace_back(*key, fresh);
    else
      it->second = fresh;
  } catch (std::exception& e) {
    explicit_bzero(&fresh, sizeof fresh);
    return ZUBENG_TranslateStdException(e, "Status(4106.r862):");
  }
  *authKey = fresh;
  explicit_bzero(&fresh, sizeof fresh);
  return ERR_SUCCESS;
}

uint32_t CZubStatus::ClearScriptAuthKey(const _XZUBGUID* key) {
  if (!key) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  // The key goes even when the script left the cache meanwhile.
  auto it = RunKey(m_vRunKeys, key);
  if (it != m_vRunKeys.end()) {
    explicit_bzero(&it->second, sizeof it->second);
    m_vRunKeys.erase(it);
  }
  return FindScript(key) ? ERR_SUCCESS : ERR_INVALID_OBJECT;
}

uint32_t CZubStatus::GetScriptCredentials(const _XZUBGUID* key, const _XZUBGUID* authKey, std::string& user,
                                          std::string& password) {
  if (!key || !authKey) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBSCRIPTDATA* s = FindScript(key);
  if (!s) return ERR_INVALID_OBJECT;
  auto it = RunKey(m_vRunKeys, key);
  if (it == m_vRunKeys.end() || !ZUBENG_CompareGuid(&it->second, authKey)) return ERR_INVALID_CREDENTIALS;
  try {
    if (!Decode(s->pszPrincipal, user) || !Decode(s->pszCredentials, password)) return ERR_UNKNOWN;
  } catch (std::exception&) {
    return ERR_UNKNOWN;
  }
  return ERR_SUCCESS;
}

uint32_t CZubStatus::GetScriptUrlAndNS(const _XZUBGUID* key, std::string& url, std::string& nameSpace) {
  if (!key) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBSCRIPTDATA* s = FindScript(key);
  if (!s) return ERR_INVALID_OBJECT;
  if (!s->pszHost || !*s->pszHost) return ERR_INVALID_PARAMETER;
  try {
    url = std::string(s->dwScheme == 1 ? "https://" : "http://") + s->pszHost + ":" +
          std::to_string(s->wPort ? s->wPort : 5989);
    nameSpace = s->pszNamespace && *s->pszNamespace ? s->pszNamespace : "root/cimv2";
  } catch (std::exception&) {
    return ERR_UNKNOWN;
  }
  return ERR_SUCCESS;
}
