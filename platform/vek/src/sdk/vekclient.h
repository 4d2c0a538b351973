// One registration with the cluster services: the handle behind VEK_HANDLE.
//
// The registration's connection carries the events; a thread of its own
// reads them and runs the callbacks, so callbacks never run on a caller's
// thread and may call the SDK. Every other operation is one request on a
// connection of its own, so slow operations on one thread never hold up
// another. When the event stream ends (the node was killed, or the
// simulator stopped), the client reports the leave and registers again once
// the node is back.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "vek/veksdk.h"
#include "vekwire.h"

class CVekClient {
 public:
  static const uint32_t kMagic = 0x564b4c31;  // tells a live handle from garbage

  // Registers; VEK_OK and a running client, or the code and nullptr.
  // `out` is the caller's handle: it is set before the event thread starts,
  // so a callback always finds the handle the caller keeps.
  static _VEK_RETURN Register(VEK_EVENT_CALLBACK eventCallback, const char* clientName,
                              VEK_EPOCH_CALLBACK epochCallback, VEK_HANDLE* out);
  static CVekClient* FromHandle(VEK_HANDLE handle);

  // Stops the event thread (no callback runs after this returns) and frees
  // the client; from a callback, the thread frees it when the callback ends.
  void Deregister();

  // One request; transport failures become VEK_E_NOT_JOINED (nobody
  // listens on the node's socket) or VEK_E_NO_SERVICE.
  _VEK_RETURN Call(const vekwire::Fields& request, vekwire::Reply* reply) const;

 private:
  CVekClient() = default;
  ~CVekClient() = default;
  void EventThread();
  void ReadEvents(vekwire::CLineConn& conn);
  bool Reconnect(vekwire::CLineConn& conn);
  void Dispatch(const vekwire::Fields& event);
  void SetLiveFd(int fd);

  uint32_t magic_ = kMagic;
  std::string socketPath_, clientName_;
  VEK_EVENT_CALLBACK eventCallback_ = nullptr;
  VEK_EPOCH_CALLBACK epochCallback_ = nullptr;
  std::string id_;
  vekwire::CLineConn* first_ = nullptr;  // the registration's connection, until the thread takes it
  bool joined_ = false;                  // event thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool selfDelete_ = false;
  int liveFd_ = -1;
  std::thread thread_;
};
