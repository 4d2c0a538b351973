// The server loop over two named pipes, one request at a time. Nothing in
// the system starts it; it serves the same messages as the channels.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "ipcfunction.h"
#include "ipcmessages.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zubroot.h"

namespace {

const char kRequestPipe[] = "/var/opt/tarvex/zub/run/.zubeng.req";
const char kResponsePipe[] = "/var/opt/tarvex/zub/run/.zubeng.rsp";
// The time-out passed to CIpcBuffer::ReadPipe for a request's data; ServeOne reads the header
// itself with 0.
const long kRequestDataTimeout = 10;

// Closes the descriptor also when the thread is cancelled. close() is a
// cancellation point, which must not act inside a destructor.
class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd < 0) return;
    int old;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    close(m_fd);
    pthread_setcancelstate(old, &old);
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

// Resolves path under the root that ZUBLIB_RootPath gives and opens it read-write, so opening a
// FIFO does not block until a peer opens its other end; -1 when either step fails.
int OpenPipe(const char* path) {
  char full[PATH_MAX];
  if (!ZUBLIB_RootPath(path, full, sizeof full)) return -1;
  return open(full, O_RDWR | O_CLOEXEC);
}

ZUBIPC_CANCEL_FRAME void ServeOne() {
  // Both pipes are opened afresh for each request, and CFd closes them on return and also when the
  // thread is cancelled.
  CFd request(OpenPipe(kRequestPipe));
  if (request.Get() < 0) {
    sleep(1);  // the pipes are missing: do not spin
    return;
  }
  CFd response(OpenPipe(kResponsePipe));
  if (response.Get() < 0) {
    sleep(1);
    return;
  }
  XZUBIPCREQUESTMSG msg;
  uint32_t e = ZUBIPC_ReadPipe(request.Get(), &msg, sizeof msg, 0);
  if (e == ERR_SUCCESS) {
    if (msg.dwVersion != ZUBIPC_PROTOCOL_VERSION) {
      e = ERR_INVALID_VERSION;
    } else if (msg.dwMsgId > ZUBIPC_LAST_MSG) {
      // An id past ZUBIPC_LAST_MSG gets ERR_NO_MEMORY, the same status as an id the factory
      // returns no object for.
      e = ERR_NO_MEMORY;
    } else {
      std::unique_ptr<CIpcBase> object(CIpcBase::Factory(static_cast<EZUBIPCMSG>(msg.dwMsgId)));
      e = object ? ZUBIPC_ExecuteIPC(request.Get(), response.Get(), &msg, object.get())
                 : ERR_NO_MEMORY;
    }
  }
  // Every failure, also one reading the header, is answered with a header carrying the status and
  // size 0; on success ExecuteIPC has written its own header and data.
  if (e != ERR_SUCCESS) {
    const XZUBIPCRESPONSEMSG header = {ZUBIPC_PROTOCOL_VERSION, e, 0};
    ZUBIPC_WritePipe(response.Get(), &header, sizeof header);
  }
}

}  // namespace

// Reads qwSize bytes of request data, fills the object from them, binds and calls the handler,
// then writes a header with the response size followed by the serialized response; an error before
// that header returns with nothing written.
uint32_t ZUBIPC_ExecuteIPC(int requestFd, int responseFd, const XZUBIPCREQUESTMSG* message,
                           CIpcBase* object) {
  if (!message || !object) return ERR_INVALID_PARAMETER;
  // Checked before Alloc, so a header's size alone cannot ask for a buffer beyond the limit.
  if (message->qwSize > ZUBIPC_MAX_DATA_SIZE) return ERR_INVALID_PARAMETER;
  CIpcBuffer request;
  uint32_t e = request.Alloc(message->qwSize);
  if (e == ERR_SUCCESS) e = request.ReadPipe(requestFd, kRequestDataTimeout);
  if (e == ERR_SUCCESS)
    e = object->Serialize(CIpcBase::BUFFER_TO_REQUEST, request.Data(), request.Length());
  if (e != ERR_SUCCESS) return e;

  // function lives until ExecuteIPC returns, so its library stays open while the handler runs and
  // its response is serialized.
  CIpcFunction function;
  e = function.Open(object->GetFunctionName(), object->GetLibraryName());
  if (e == ERR_SUCCESS) e = (*object)(function.Address());
  if (e != ERR_SUCCESS) return e;

  // Asked of the object only after the handler ran, and held to the same limit as request data.
  const uint64_t n = object->GetResponseSize();
  if (n > ZUBIPC_MAX_DATA_SIZE) return ERR_INVALID_PARAMETER;
  CIpcBuffer response;
  e = response.Alloc(n);
  if (e == ERR_SUCCESS)
    e = object->Serialize(CIpcBase::RESPONSE_TO_BUFFER, response.Data(), response.Length());
  if (e != ERR_SUCCESS) return e;
  const XZUBIPCRESPONSEMSG header = {ZUBIPC_PROTOCOL_VERSION, ERR_SUCCESS, n};
  e = ZUBIPC_WritePipe(responseFd, &header, sizeof header);
  if (e == ERR_SUCCESS) e = response.WritePipe(responseFd);
  return e;
}

// Loops for ever: the thread ends only by cancellation, at pthread_testcancel or at a cancellation
// point inside ServeOne, where CFd still closes the descriptors.
ZUBIPC_CANCEL_FRAME void* ZUBIPC_IpcServerProc(void*) {
  for (;;) {
    pthread_testcancel();
    ServeOne();
  }
  return nullptr;
}
