// Peer connections and their stored credentials.
//
// The engine talks to every peer cluster's CIM object manager through one
// pooled CIM client per peer (ClientFactory). A peer's address comes from
// the status engine's cached cluster record; its user name and password are
// stored in the cluster's directory object (vEKZUBPeerAuth), protected by
// the local secret store, and read back only when a client is made.
//
// HTTPS always verifies the peer's certificate chain and host name against
// the CA file of the setting "cimCaFile" (empty: $CIMXML_CA_FILE, else the
// system's trust store). Credentials never go over plain HTTP unless the
// setting "cimAllowPlainHttp" is 1.
#pragma once

#include <stdint.h>

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cimxml/calldeadline.h"
#include "dsml/dsmlentry.h"
#include "dsml/dsmlstring.h"
#include "zub/zubconnstate.h"
#include "zub/zublogin.h"
#include "zubcim/client.h"

class ClientFactory {
 public:
  // A client for the peer cluster `cluster` (any letter case) and the state
  // of the connection to it. The result reports only failures to look the
  // peer up: 1007, 1016 (no peers), 1026 (no such peer) or the failure of
  // the cluster record's copy. Connection failures give 0 and a state other
  // than CONN_OK; use the client only with 0 and CONN_OK. A pooled client is
  // tested (one call to the peer) before it is handed out; a new one is
  // pooled once its test worked. A pooled client that fails its test with
  // CONN_CANNOT_CONNECT is dropped and the call ends with that state; any
  // other failure makes one new client at once. One attempt per peer runs at
  // a time, without the pool's mutex (which guards the list alone): callers
  // of a peer whose attempt is under way wait for it and share its outcome,
  // so a slow peer delays only its own callers, each by one attempt at most
  // (and never past a call deadline the caller's thread already has). A peer
  // that would not take the call now (HTTP 503) gives CONN_CANNOT_CONNECT and,
  // when `retryAfter` is given, the seconds it asked to wait there (0: it
  // named none); any other outcome puts -1 there.
  static uint32_t create(const char* cluster, ZubCim::ClientRef& client, _EZUBCONNSTATE& state,
                         int* retryAfter = nullptr);
  // Drops the pooled client of that peer; calls in progress go on.
  static void removeConnection(CimXml::String cluster);
  // Drops every pooled client.
  static void clearConnections();

  // The unlocked steps of the list operations (the caller holds _mutex):
  // the pooled client of a peer (empty when none), pooling one, dropping one.
  static ZubCim::ClientRef _findClient(const CimXml::String& cluster);
  static void _addConnection(const ZubCim::ClientRef& client, const CimXml::String& cluster);
  static void _removeConnection(const CimXml::String& cluster);

 private:
  struct XPeerSlot;
  // The attempts of one peer (names in any letter case share one).
  static std::shared_ptr<XPeerSlot> _peerSlot(const CimXml::String& cluster);
  // Tests the pooled client or makes a new one: create without the sharing.
  static uint32_t Attempt(const char* cluster, ZubCim::ClientRef& client, _EZUBCONNSTATE& state, int& retryAfter);

  static CimXml::Mutex _mutex;
  // (client, peer name) in the order they were pooled.
  static std::list<std::pair<ZubCim::ClientRef, CimXml::String>> _connectionPool;
  // (peer name, its attempts); guarded by _mutex.
  static std::list<std::pair<CimXml::String, std::shared_ptr<XPeerSlot>>> _peerSlots;
};

// The URL of a peer's object manager: the address itself when it begins
// with "http" (any letter case), else "https://" and the address.
namespace ZubEng {
CimXml::String PeerUrl(const char* address);

// How long one attempt at a peer (the pooled client's test, a new client's
// test) may take: the three time-out settings together.
std::chrono::seconds PeerAttemptBound();

// Bounds the peer calls this thread makes while it lives (a CIM
// CallDeadline): one call's three time-outs together, since the send and
// receive limits count only silence and a peer that trickles bytes would
// hold the caller otherwise; an earlier deadline the thread already has
// stays.
class CPeerCallDeadline {
 public:
  CPeerCallDeadline();
  CPeerCallDeadline(const CPeerCallDeadline&) = delete;
  CPeerCallDeadline& operator=(const CPeerCallDeadline&) = delete;

 private:
  CimXml::CallDeadline m_xBound;
};
}  // namespace ZubEng

// The credential callback of a peer's client: the peer's stored user name
// and password, read when it is made and handed out once (then wiped).
class ZUBClientAuthCBIFC : public CimXml::ClientAuthCBIFC {
 public:
  explicit ZUBClientAuthCBIFC(const char* cluster);
  // Both texts exist and are not empty.
  bool validCredentials() const;
  // Copies them out ("" for a missing one) and wipes its own; true when
  // neither handed-out text is empty.
  bool getCredentials(const CimXml::String& realm, CimXml::String& name, CimXml::String& password,
                      const CimXml::String& details) override;

 private:
  CZubLogin m_xLogin;
};

// A peer's stored user name and password, unprotected into one buffer that
// the destructor wipes.
class CCredentialReader {
 public:
  CCredentialReader() = default;
  ~CCredentialReader();
  CCredentialReader(const CCredentialReader&) = delete;
  CCredentialReader& operator=(const CCredentialReader&) = delete;

  // From this cluster's directory object: its read's failure (1010), or as
  // below.
  uint32_t ReadCredentials(const char* cluster);
  // From a cluster entry already read: 0, or 1014 when the peer (any letter
  // case) has no stored value or it cannot be unprotected or is not a user
  // name and a password each ended by a zero byte.
  uint32_t ReadCredentials(const char* cluster, const CDsmlEntry& clusterEntry);

  const char* UserName() const { return m_pszUserName ? m_pszUserName : ""; }
  const char* Password() const { return m_pszPassword ? m_pszPassword : ""; }

 private:
  void Clear();

  unsigned char* m_pBuffer = nullptr;
  unsigned long m_ulLength = 0;
  const char* m_pszUserName = nullptr;
  const char* m_pszPassword = nullptr;
};

// The peer's stored value of vEKZUBPeerAuth in a read cluster entry (the
// first whose cluster element names the peer in any letter case): 0 with the
// whole value and/or the text of its blob element, or 1014.
uint32_t ZUBLIB_FindCredentials(const char* cluster, const CDsmlEntry& clusterEntry, CDsmlString* value,
                                CDsmlString* blob);

// Protects the bytes given as hexadecimal text; the blob as hexadecimal text
// (malloc'ed, no terminating zero) into *blobHex. 1006 for text that is not
// hexadecimal, 1000 when the secret store fails, 1007.
uint32_t ZUBLIB_EncryptBlob(const char* hex, char** blobHex, unsigned long* blobHexLength);

namespace ZubEng {
// Every stored value of vEKZUBPeerAuth in a read cluster entry whose cluster
// element names the peer in any letter case, in stored order.
std::vector<CDsmlString> StoredCredentials(const char* cluster, const CDsmlEntry& clusterEntry);

// Whether bytes are credentials that can work: a user name and a password,
// neither empty, each ended by a zero byte, and nothing else.
bool UsableCredentials(const unsigned char* data, size_t length);

// The directory part of ZUBLIB_SetCredentials: protects and stores the
// credentials of the peer `cluster` in this cluster's object (one change
// that replaces the peer's old value), without asking whether the peer is
// configured and without touching the pool or the status engine. For a
// process without a status engine (the lab's set-up). Nothing is stored
// that could not work: text that is not hexadecimal or clear credentials
// that are not usable give 1006, a blob that does not unprotect into usable
// credentials gives 1014. Every value stored for the peer (any letter case)
// goes in the change that adds the new one.
uint32_t StoreCredentials(const char* cluster, const char* text, int alreadyProtected);
}  // namespace ZubEng

extern "C" {
// Stores a peer's credentials: `text` is the hexadecimal text of the user
// name, a zero byte, the password and a zero byte, protected here; or, with
// alreadyProtected, the hexadecimal text of a blob, stored unchanged once it
// is known to unprotect into such credentials. The new value replaces every
// old one of the peer in one directory change, made only once the blob
// exists: a failure leaves the stored credentials as they were. 1006 (also
// for clear credentials that could not work), 1014 (a blob that does not
// unprotect into usable credentials), 1026 for a peer that is not
// configured, 1010, 1011, 1000, 1007.
// Then the peer's pooled client goes, its state becomes CONN_AUTHENTICATING
// and a status refresh tests the new credentials.
uint32_t ZUBLIB_SetCredentials(const char* cluster, char* text, int alreadyProtected);
}
