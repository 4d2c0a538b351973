/*
 * Implements one SDK registration. Register connects to the node's socket and sends REGISTER with
 * the client name. On code 0 it keeps the returned id and hands the open connection to a new event
 * thread. That thread turns EPOCH and RESOURCE lines into callbacks. When the stream ends it
 * reports a leave, then retries REGISTER with the same id every 500 ms until it succeeds or
 * Deregister stops it. mutex_ guards stopping_, selfDelete_ and liveFd_, which Deregister uses to
 * shut the live socket and wake the thread.
 */
#include "vekclient.h"

#include <errno.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>

#include "zub/zublog.h"

using vekwire::Fields;
using vekwire::ParseInt;

namespace {
const int kReplyTimeoutMs = 30000;
const int kRetryMs = 500;

// Zeroing the record first leaves a NUL-terminated name, and zero in any field that fails its
// range check. For example, a state field '12' leaves state 0, while an unparsable node gives -1.
void FillRecord(const Fields& f, size_t i, VEK_RESOURCE* r) {
  // name revision type state node, from field i on
  long long v;
  std::memset(r, 0, sizeof *r);
  std::strncpy(r->name, f[i].c_str(), VEK_NAME_SIZE - 1);
  if (ParseInt(f[i + 1], 0, UINT32_MAX, &v)) r->revision = static_cast<uint32_t>(v);
  if (ParseInt(f[i + 2], 0, 2, &v)) r->type = static_cast<uint32_t>(v);
  if (ParseInt(f[i + 3], 0, 9, &v)) r->state = static_cast<int32_t>(v);
  r->node = ParseInt(f[i + 4], -1, 31, &v) ? static_cast<int32_t>(v) : -1;
  r->targetNode = -1;
}
}  // namespace

_VEK_RETURN CVekClient::Register(VEK_EVENT_CALLBACK eventCallback, const char* clientName,
                                 VEK_EPOCH_CALLBACK epochCallback, VEK_HANDLE* out) {
  *out = nullptr;
  std::string path = vekwire::LocalNodeSocketPath();
  auto* conn = new vekwire::CLineConn();
  if (!conn->Open(path)) {
    delete conn;
    return VEK_E_NOT_JOINED;  // no cluster services on this node
  }
  std::string line;
  if (!conn->Send(vekwire::JoinLine({"REGISTER", clientName})) ||
      !conn->ReadLine(&line, kReplyTimeoutMs)) {
    delete conn;
    return VEK_E_NO_SERVICE;
  }
  Fields head = vekwire::SplitLine(line);
  long long code;
  // Code 0 must carry the registration id in head[1]. A first field that is not a number from 0 to
  // 1000 counts as no service.
  if (!ParseInt(head[0], 0, 1000, &code) || (code == 0 && head.size() < 2)) {
    delete conn;
    return VEK_E_NO_SERVICE;
  }
  if (code != VEK_OK) {
    delete conn;
    return static_cast<_VEK_RETURN>(code);
  }
  // The client is built only after a successful handshake, so a failed Register leaves nothing
  // behind but the deleted connection.
  auto* client = new CVekClient();
  client->socketPath_ = path;
  client->clientName_ = clientName;
  client->eventCallback_ = eventCallback;
  client->epochCallback_ = epochCallback;
  client->id_ = head[1];
  client->first_ = conn;
  // liveFd_ is set before the thread starts, so a Deregister right after Register can already shut
  // the connection.
  client->liveFd_ = conn->fd();
  *out = client;
  try {
    client->thread_ = std::thread(&CVekClient::EventThread, client);
  } catch (const std::exception&) {
    *out = nullptr;
    delete conn;
    delete client;
    return VEK_E_NO_MEMORY;
  }
  return VEK_OK;
}

CVekClient* CVekClient::FromHandle(VEK_HANDLE handle) {
  auto* c = static_cast<CVekClient*>(handle);
  return c && c->magic_ == kMagic ? c : nullptr;
}

void CVekClient::SetLiveFd(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  liveFd_ = fd;
}

void CVekClient::Deregister() {
  // From inside a callback the event thread cannot join itself. It is detached instead, and it
  // frees the client once the callback returns.
  bool fromCallback = std::this_thread::get_id() == thread_.get_id();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // shutdown makes the event thread's blocking recv return, which ends ReadEvents. The
    // descriptor itself is closed later by the event thread.
    if (liveFd_ >= 0) shutdown(liveFd_, SHUT_RDWR);
    selfDelete_ = fromCallback;
  }
  wake_.notify_all();
  if (fromCallback) {
    thread_.detach();
    return;
  }
  thread_.join();
  magic_ = 0;
  delete this;
}

_VEK_RETURN CVekClient::Call(const Fields& request, vekwire::Reply* reply) const {
  int err = vekwire::Transact(socketPath_, request, reply, kReplyTimeoutMs);
  if (err == ENOENT || err == ECONNREFUSED) return VEK_E_NOT_JOINED;
  if (err) return VEK_E_NO_SERVICE;
  return static_cast<_VEK_RETURN>(reply->code);
}

void CVekClient::Dispatch(const Fields& f) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Events read after Deregister began are dropped, so no new callback starts once stopping_ is
    // set.
    if (stopping_) return;
  }
  long long v[4];
  // EPOCH carries the epoch, the joined flag, the member mask and the master mask.
  if (f[0] == "EPOCH" && f.size() == 5) {
    for (int i = 0; i < 4; ++i)
      if (!ParseInt(f[i + 1], 0, UINT32_MAX, &v[i])) return;
    joined_ = v[1] != 0;
    if (epochCallback_)
      epochCallback_(this, static_cast<uint32_t>(v[0]), joined_ ? 1 : 0,
                     static_cast<uint32_t>(v[2]), static_cast<uint32_t>(v[3]));
  } else if (f[0] == "RESOURCE" && f.size() == 6) {
    if (!eventCallback_) return;
    VEK_RESOURCE record;
    FillRecord(f, 1, &record);
    eventCallback_(this, &record);
  }
}

// Blocks without a timeout. It returns when the stream ends or fails, including after Deregister's
// shutdown.
void CVekClient::ReadEvents(vekwire::CLineConn& conn) {
  std::string line;
  while (conn.ReadLine(&line, -1)) Dispatch(vekwire::SplitLine(line));
}

bool CVekClient::Reconnect(vekwire::CLineConn& conn) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait comes before each attempt, so retries are at least 500 ms apart. A stopping_ set
      // meanwhile ends the wait at once.
      wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs), [this] { return stopping_; });
      if (stopping_) return false;
    }
    if (!conn.Open(socketPath_)) continue;
    // Published before the handshake, so Deregister can interrupt a reply wait of up to 30 s.
    SetLiveFd(conn.fd());
    std::string line;
    // Sending id_ as the third field asks to resume the earlier registration.
    if (conn.Send(vekwire::JoinLine({"REGISTER", clientName_, id_})) &&
        conn.ReadLine(&line, kReplyTimeoutMs) && vekwire::SplitLine(line)[0] == "0") {
      ZUBLIB_Log(LOG_INFO, "veksdk: %s registered again with the cluster services",
                 clientName_.c_str());
      return true;
    }
    SetLiveFd(-1);
    conn.Close();
  }
}

void CVekClient::EventThread() {
  try {
    vekwire::CLineConn* conn = first_;
    first_ = nullptr;
    for (;;) {
      ReadEvents(*conn);
      SetLiveFd(-1);
      conn->Close();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) break;
      }
      ZUBLIB_Log(LOG_INFO, "veksdk: %s lost the cluster services of its node",
                 clientName_.c_str());
      // The services are gone: for this client the node has left.
      if (joined_) {
        joined_ = false;
        if (epochCallback_) epochCallback_(this, 0, 0, 0, 0);
      }
      if (!Reconnect(*conn)) break;
    }
    delete conn;
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "veksdk: event thread of %s ends: %s", clientName_.c_str(), e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "veksdk: event thread of %s ends", clientName_.c_str());
  }
  // Only a Deregister called from a callback leaves the freeing to this thread; otherwise
  // Deregister joins the thread and deletes the client itself.
  bool selfDelete;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    selfDelete = selfDelete_;
  }
  if (selfDelete) {
    magic_ = 0;
    delete this;
  }
}
