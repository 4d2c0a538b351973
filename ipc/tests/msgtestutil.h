// Helpers of the in-process message tests: a full request and response
// exchange between a client-side and a server-side message object.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ipcmessages.h"
#include "zub/zubrecordops.h"

namespace msgtest {

inline std::unique_ptr<CIpcBase> Make(EZUBIPCMSG id) {
  return std::unique_ptr<CIpcBase>(CIpcBase::Factory(id));
}

// Marshals with the given operation into a buffer of the given size.
inline uint32_t Out(CIpcBase& msg, CIpcBase::ESERIALIZE_OP op, uint64_t size, std::string* bytes) {
  bytes->assign(size, '\0');
  return msg.Serialize(op, size ? &(*bytes)[0] : nullptr, size);
}

// Client op 2 and op 0: the request bytes for a caller's record.
inline uint32_t RequestBytes(EZUBIPCMSG id, void* record, unsigned long length, std::string* bytes) {
  auto client = Make(id);
  uint32_t e = client->Serialize(CIpcBase::TAKE_REQUEST, static_cast<char*>(record), length);
  if (e) return e;
  return Out(*client, CIpcBase::REQUEST_TO_BUFFER, client->GetRequestSize(), bytes);
}

// Server side: op 1 of the request bytes, the handler, op 3.
inline uint32_t Serve(EZUBIPCMSG id, std::string request, void* handler, std::string* response) {
  auto server = Make(id);
  uint32_t e = server->Serialize(CIpcBase::BUFFER_TO_REQUEST, &request[0], request.size());
  if (e) return e;
  e = (*server)(handler);
  if (e) return e;
  return Out(*server, CIpcBase::RESPONSE_TO_BUFFER, server->GetResponseSize(), response);
}

// Client op 4 and op 5 into the caller's record.
inline uint32_t Deliver(EZUBIPCMSG id, std::string response, void* record, unsigned long length) {
  auto client = Make(id);
  uint32_t e = client->Serialize(CIpcBase::BUFFER_TO_RESPONSE, &response[0], response.size());
  if (e) return e;
  return client->Serialize(CIpcBase::RESPONSE_TO_CALLER, static_cast<char*>(record), length);
}

inline void SetName(char* field, size_t size, const std::string& name) {
  std::snprintf(field, size, "%s", name.c_str());
}

inline char* Text(const char* text) {
  char* p = nullptr;
  ZUBLIB_CopyString(&p, text);
  return p;
}

// Handlers that fill answers with a bit of everything.
inline uint32_t FillConnections(_XZUBPEERCONNECTIONS* p) {
  for (int i = 2; i >= 0; --i) {
    _XZUBCONNECTION* c = ZUBLIB_AllocConnection();
    SetName(c->szName, sizeof c->szName, "c" + std::to_string(i));
    c->dwState = i;
    c->pNext = p->pConnections;
    p->pConnections = c;
  }
  return 0;
}

inline uint32_t FillClusterData(_XZUBCLUSTERDATA* cd) {
  _XZUBCLUSTER& c = cd->xCluster;
  for (int i = 1; i >= 0; --i) {
    _XZUBPEER* p = ZUBLIB_AllocPeer();
    SetName(p->szName, sizeof p->szName, "peer" + std::to_string(i));
    p->pNext = c.pPeers;
    c.pPeers = p;
    _XZUBPEERSTATUS* s = ZUBLIB_AllocPeerStatus();
    SetName(s->szName, sizeof s->szName, "ps" + std::to_string(i));
    s->pNext = cd->pPeerStatus;
    cd->pPeerStatus = s;
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    x->pszSearch = Text(i ? "s1" : "s0");
    x->pszReplace = Text("");
    x->dwRegex = 0x80000001u;
    x->pNext = c.pXforms;
    c.pXforms = x;
  }
  c.pszSettings = Text("settings");
  c.pszNodeMap = Text("nodes");
  return 0;
}

inline uint32_t FillResourceData(_XZUBRESOURCEDATA* rd) {
  _XZUBRESOURCEDATA* d = rd;
  for (int i = 0; i < 3; ++i) {
    if (i) d = d->pNext = ZUBLIB_AllocResourceData();
    SetName(d->xResource.szName, sizeof d->xResource.szName, "r" + std::to_string(i));
    SetName(d->szLocation, sizeof d->szLocation, "here");
    for (int j = 1; j >= 0; --j) {
      _XZUBRESOURCEPEER* p = ZUBLIB_AllocResourcePeer();
      SetName(p->szName, sizeof p->szName, "rp" + std::to_string(j));
      p->pNext = d->xResource.pPeers;
      d->xResource.pPeers = p;
    }
    _XZUBXFORM* x = ZUBLIB_AllocXform();
    x->pszSearch = Text("find");
    x->pszDescription = Text("what");
    d->xResource.pXforms = x;
    d->xResource.pszSettings = Text("rs");
  }
  return 0;
}

}  // namespace msgtest
