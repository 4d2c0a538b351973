// Stand-in of the engine's IPC handlers for the IPC tests, built as
// "libzubeng.so" in a folder of its own. See fakecontrol.h.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakehandler.h"
#include "zub/zuberror.h"
#include "zub/zubipcmsg.h"
#include "zub/zubrecordops.h"

namespace {

using fakeipc::Failure;
using fakeipc::LogCall;
using fakeipc::Number;
using fakeipc::Show;

// Copies text into a fixed char array. snprintf with "%s" keeps at most size-1 characters and
// always terminates, so a long name is cut short instead of running past the field.
void Put(char* field, size_t size, const std::string& text) {
  std::snprintf(field, size, "%s", text.c_str());
}

// An empty text becomes nullptr rather than an empty copy, which is how the fake answers leave
// some text fields absent. Any other text gets a fresh copy from ZUBLIB_CopyString.
char* Text(const std::string& text) {
  if (text.empty()) return nullptr;
  char* p = nullptr;
  ZUBLIB_CopyString(&p, text.c_str());
  return p;
}

// Rule i of a list: every field varies, the flag takes unusual values.
_XZUBXFORM* Rule(const std::string& owner, unsigned i) {
  // For example, Rule("vol", 1) gives search "s1-vol", replace "r1", no description (i is odd),
  // dwRegex 1 and key {2, 0xA1, 0xB0, 0xC0}. Rule 0 has no replacement and dwRegex 0xFFFFFFFF, so
  // every list starts with a null text and an all-ones flag.
  _XZUBXFORM* x = ZUBLIB_AllocXform();
  x->pszSearch = Text("s" + std::to_string(i) + "-" + owner);
  x->pszReplace = Text(i == 0 ? "" : "r" + std::to_string(i));
  x->pszDescription = Text(i % 2 ? "" : "rule " + std::to_string(i) + " of " + owner);
  x->dwRegex = i == 0 ? 0xFFFFFFFFu : i;
  x->xKey = _XZUBGUID{{i + 1, 0xA0 + i, 0xB0, 0xC0}};
  return x;
}

// Appends rules 0..n-1 at the tail, so the list runs in index order. An n of 0 gives nullptr.
_XZUBXFORM* Rules(const std::string& owner, unsigned n) {
  _XZUBXFORM *head = nullptr, *tail = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    _XZUBXFORM* x = Rule(owner, i);
    if (tail) tail->pNext = x; else head = x;
    tail = x;
  }
  return head;
}

}  // namespace

extern "C" {

// A null record, or one whose qwSize is not this structure's size, is refused before the pause or
// any failure file. The count comes from the control file "connections" and is 3 without one. With
// 3 the states are 0, 2 and 2, because peer1 is forced to 2. Only peer1 has no user.
uint32_t ZUBSDK_GetConnections(_XZUBPEERCONNECTIONS* p) {
  if (!p || p->qwSize != sizeof *p) return ERR_INVALID_PARAMETER;
  _XZUBCONNECTION* tail = nullptr;
  for (unsigned i = 0, n = Number("connections", 3); i < n; ++i) {
    _XZUBCONNECTION* c = ZUBLIB_AllocConnection();
    Put(c->szName, sizeof c->szName, "peer" + std::to_string(i));
    if (i != 1) Put(c->szUser, sizeof c->szUser, "cn=user" + std::to_string(i) + ",o=zub");
    Put(c->szAddress, sizeof c->szAddress, "https://10.0.0." + std::to_string(i) + ":5989");
    c->dwState = i == 1 ? 2 : i;
    if (tail) tail->pNext = c; else p->pConnections = c;
    tail = c;
  }
  // The list stays attached even when "fail.0" makes the call fail, so a test sees a filled answer
  // alongside a failing status.
  return Failure(0);
}

// Example: a request for "alpha" with revision 2 is answered with DN "cn=alpha,o=zub" and revision
// 102. It gets peers "alpha-peer0" and "alpha-peer1", and statuses "alpha-ps0" (state 0, flags
// 0x80000000) and "alpha-ps1" (state 1, flags 0x80000001). It also gets two rules, no settings
// because n is even, and no node map because n is below 3.
uint32_t ZUBSDK_GetClusterData(_XZUBCLUSTERDATA* cd) {
  if (!cd || cd->qwSize != sizeof *cd) return ERR_INVALID_PARAMETER;
  _XZUBCLUSTER& c = cd->xCluster;
  // The name and the requested revision are read before the revision is overwritten below, because
  // n sets the number of peers, statuses and rules.
  const std::string name = c.szName;
  const unsigned n = c.dwRevision;
  Put(c.szDN, sizeof c.szDN, "cn=" + name + ",o=zub");
  c.dwFlags = 0x11;
  c.dwRevision = n + 100;
  _XZUBPEER* ptail = nullptr;
  _XZUBPEERSTATUS* stail = nullptr;
  for (unsigned i = 0; i < n; ++i) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    Put(p->szName, sizeof p->szName, name + "-peer" + std::to_string(i));
    Put(p->szAddress, sizeof p->szAddress, "https://" + name + "/" + std::to_string(i));
    p->pStatus = ZUBLIB_AllocPeerStatus();  // the peer's own view never travels
    if (ptail) ptail->pNext = p; else c.pPeers = p;
    ptail = p;
    _XZUBPEERSTATUS* s = ZUBLIB_AllocPeerStatus();
    Put(s->szName, sizeof s->szName, name + "-ps" + std::to_string(i));
    s->dwState = i % 6;
    s->dwFlags = 0x80000000u | i;
    s->llDownSince = 1000 + i;
    s->llDownSinceUsec = 2000 + i;
    if (stail) stail->pNext = s; else cd->pPeerStatus = s;
    stail = s;
  }
  c.pXforms = Rules(name, n);
  c.pMonitors = ZUBLIB_AllocMonitor();  // monitors and rules never travel
  c.pRules = ZUBLIB_AllocRule();
  c.pszSettings = Text(n % 2 ? "<settings of " + name + "/>" : "");
  c.pszAffSettings = nullptr;
  // From n of 3 on, the node map is 10000 'm' characters followed by the name, far longer than any
  // other field.
  c.pszNodeMap = Text(n >= 3 ? std::string(10000, 'm') + name : "");
  return Failure(1);
}

// An empty name asks for dwPriority resources "res0", "res1" and so on. A named request gets just
// that one resource. The first answer goes into rd itself, and each further one is a new record
// chained on pNext.
uint32_t ZUBSDK_GetResourceData(_XZUBRESOURCEDATA* rd) {
  if (!rd || rd->qwSize != sizeof *rd) return ERR_INVALID_PARAMETER;
  const std::string wanted = rd->xResource.szName;
  const unsigned count = wanted.empty() ? rd->xResource.dwPriority : 1;
  // Zero resources returns at once, before the pause and without reading "fail.2".
  if (count == 0) return ERR_NO_DATA;
  _XZUBRESOURCEDATA* d = rd;
  for (unsigned i = 0; i < count; ++i) {
    if (i > 0) {
      d->pNext = ZUBLIB_AllocResourceData();
      d = d->pNext;
    }
    const std::string name = wanted.empty() ? "res" + std::to_string(i) : wanted;
    _XZUBRESOURCE& r = d->xResource;
    Put(r.szName, sizeof r.szName, name);
    Put(r.szDN, sizeof r.szDN, "cn=" + name + ",o=zub");
    // Example: resource 1 gets flags 0x40000001, revision 2, priority 10, peers "rp0-res1" to
    // "rp2-res1" (i+2 of them), no settings, an empty location and state 1.
    r.dwFlags = 1 | (i == 1 ? 0x40000000u : 0);
    r.dwRevision = i + 1;
    r.dwPriority = 10 * i;
    _XZUBRESOURCEPEER* tail = nullptr;
    for (unsigned j = 0; j < i + 2; ++j) {
      _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
      Put(p->szName, sizeof p->szName, "rp" + std::to_string(j) + "-" + name);
      p->dwPreference = j;
      if (tail) tail->pNext = p; else r.pPeers = p;
      tail = p;
    }
    r.pXforms = Rules(name, 2);
    r.pLoadScripts = ZUBLIB_AllocScriptData();  // scripts never travel
    r.pszSettings = Text(i % 2 ? "" : "settings " + name);
    d->dwRevision = 50 + i;
    d->dwNeededRevision = 60 + i;
    Put(d->szLocation, sizeof d->szLocation, i == 1 ? "" : "loc" + std::to_string(i));
    d->dwState = i & 1;
  }
  return Failure(2);
}

// Messages 3, 4 and 5: fake_calls.cpp.

uint32_t ZUBSDK_GetUserPrivileges(const char* dn, uint32_t* privileges) {
  // Null pointers fail before the pause, whatever "fail.7" holds. Otherwise the answer is the
  // PrivilegesOf hash of the name, written even if the call then fails.
  if (!privileges || !dn) return ERR_INVALID_PARAMETER;
  *privileges = fakeipc::PrivilegesOf(dn);
  return Failure(7);
}

// The log line, with "(null)" for a missing resource, is written before the pause and failure.
uint32_t ZUBSDK_SchedulePostMigrateCleanup(const char* resource, uint32_t type) {
  LogCall("8|" + std::string(Show(resource)) + "|" + std::to_string(type));
  return Failure(8);
}

}  // extern "C"
