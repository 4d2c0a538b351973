// Sending one request and waiting for its answer.
#include <sys/sem.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>

#include "ipcmessages.h"
#include "requestproof.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcclient.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"
#include "zub/zubroot.h"

namespace {

// The setting "ipcResponseTimeout" as last read, with the settings file it
// came from: the file is read again only when it has changed, not for
// every request.
struct CTimeoutSetting {
  std::mutex hMutex;
  bool bRead = false;
  struct stat xFile = {};
  long nValue = ZUBIPC_DEFAULT_RESPONSE_TIMEOUT;
};
CTimeoutSetting g_xTimeoutSetting;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

long ReadTimeoutSetting() {
  long setting = 0;
  if (ZUBLIB_GetLongSetting("ipcResponseTimeout", &setting) != ERR_SUCCESS || setting < 0)
    return ZUBIPC_DEFAULT_RESPONSE_TIMEOUT;
  return setting;
}

long ResponseTimeout(long timeout) {
  if (timeout != -1) return timeout;
  char path[PATH_MAX];
  struct stat file;
  if (!ZUBLIB_RootPath(ZUBLIB_SETTINGS_FILE, path, sizeof path) || stat(path, &file) != 0)
    return ReadTimeoutSetting();  // no file (or none that can be named): its own answer
  CTimeoutSetting& cached = g_xTimeoutSetting;
  std::lock_guard<std::mutex> lock(cached.hMutex);
  if (!cached.bRead || !SameFile(cached.xFile, file)) {
    cached.nValue = ReadTimeoutSetting();
    cached.xFile = file;
    cached.bRead = true;
  }
  return cached.nValue;
}

// A set exists under `key`, be it one this process may not even look at.
bool HasSet(int32_t key) { return semget(key, 0, 0) != -1 || errno != ENOENT; }

// Removes the per-request objects that this request made, and only those: a
// key taken by someone else between the choice and the create stays theirs.
// The set goes by the id it was made with; the segment by the id of the
// response read from it, else by the key, as the daemon replaces it by the
// response segment.
class CRequestObjects {
 public:
  CRequestObjects() = default;
  ~CRequestObjects() { Remove(); }
  CRequestObjects(const CRequestObjects&) = delete;
  CRequestObjects& operator=(const CRequestObjects&) = delete;

  // Makes the segment with the request data and the proof behind it, then
  // the set, under a fresh key. The exclusive creates are the test of the
  // key: one that is taken (or taken between the two creates) stays
  // whoever's it is, and the next candidate is tried. The proof is in place
  // before the set exists, so that whatever a kill leaves carries it, but
  // for a segment killed before its proof was whole: that one is known by
  // its key, its maker and the data not yet written (clientobjects.h).
  // A key under which a set already exists is passed over before any
  // segment is made: killed between the set's refused create and the
  // segment's removal, the request would leave its proof beside another
  // program's set, which the sweep could not tell from its own.
  uint32_t Create(const CIpcBuffer& data) {
    uint32_t e = ERR_SYSTEM_RESOURCE;
    for (int attempt = 0; attempt < zubipc::kRequestKeyTries; ++attempt) {
      Remove();
      e = zubipc::RequestKey(attempt, &m_nKey);
      if (e != ERR_SUCCESS) break;
      if (HasSet(m_nKey)) {
        e = ERR_SYSTEM_RESOURCE;
        continue;
      }
      const uint64_t size = data.Length() + zubipc::kProofSize;
      e = zubipc::CreateSegment(m_nKey, size, &m_nSegmentId, true);
      if (e == ERR_SUCCESS) e = WriteAndMakeSet(data, size);
      if (e != ERR_ALREADY_EXISTS) return e;
      e = ERR_SYSTEM_RESOURCE;
    }
    Remove();
    ZUBLIB_Log(LOG_CRIT, "Util(842.r862): Problem getting unique IPC key.");
    return e;
  }
  int32_t Key() const { return m_nKey; }
  int SetId() const { return m_nSetId; }
  int SegmentId() const { return m_nSegmentId; }
  // The daemon's response segment, which now carries the key.
  void ResponseRead(int id) { m_nResponseId = id; }

 private:
  // The request data, the proof, the set, and the set's id in the proof.
  uint32_t WriteAndMakeSet(const CIpcBuffer& data, uint64_t size) {
    void* p;
    uint32_t e = zubipc::AttachId(m_nSegmentId, m_nKey, &p);
    if (e != ERR_SUCCESS) return e;
    // The proof before the data: a kill in between leaves nothing but the
    // proof's place written.
    char* bytes = static_cast<char*>(p);
    XZUBIPCPROOF proof = zubipc::MakeProof(m_nKey, size, getpid(), -1);
    char* tail = bytes + size - zubipc::kProofSize;
    std::memcpy(tail, &proof, sizeof proof);
    if (data.Length()) std::memcpy(bytes, data.Data(), data.Length());
    e = zubipc::CreateSet(m_nKey, 1, 0, &m_nSetId, true);
    if (m_nSetId != -1) {
      proof.nSetId = m_nSetId;
      std::memcpy(tail, &proof, sizeof proof);
    }
    const uint32_t d = ZUBIPC_SegmentDetach(p, m_nKey);
    return e != ERR_SUCCESS ? e : d;
  }

  // The set first: a kill in between leaves a segment alone, which carries
  // the proof (the daemon's response segments carry it as well).
  void Remove() {
    if (m_nSetId != -1) zubipc::DeleteSetId(m_nSetId, m_nKey);
    if (m_nResponseId != -1) zubipc::DeleteSegmentId(m_nResponseId, m_nKey);
    else if (m_nSegmentId != -1) ZUBIPC_DeleteSegment(m_nKey);
    m_nSetId = m_nSegmentId = m_nResponseId = -1;
  }

  int32_t m_nKey = 0;
  int m_nSetId = -1;
  int m_nSegmentId = -1;
  int m_nResponseId = -1;
};

}  // namespace

uint32_t ZUBIPC_SendIPC(EZUBIPCMSG id, void* request, unsigned long requestLength, void* response,
                        unsigned long responseLength, CIpcBase* message, int channel,
                        long timeout) {
  if ((request && !requestLength) || (response && !responseLength) || !message)
    return ERR_INVALID_PARAMETER;
  if (channel < 0 || channel >= ZUBIPC_CHANNELS || timeout < 0) return ERR_INVALID_PARAMETER;

  CIpcBuffer buffer;
  uint64_t size = 0;
  if (request) {
    uint32_t e = message->Serialize(CIpcBase::TAKE_REQUEST, static_cast<char*>(request),
                                    requestLength);
    if (e != ERR_SUCCESS) return e;
    size = message->GetRequestSize();
    if (size > ZUBIPC_MAX_DATA_SIZE) return ERR_INVALID_PARAMETER;
    e = buffer.Alloc(size);
    if (e == ERR_SUCCESS)
      e = message->Serialize(CIpcBase::REQUEST_TO_BUFFER, buffer.Data(), buffer.Length());
    if (e != ERR_SUCCESS) return e;
  }

  // Without request data the segment holds the proof alone (the daemon
  // refuses a request of size 0 as one without its data).
  CRequestObjects objects;
  uint32_t e = objects.Create(buffer);
  if (e != ERR_SUCCESS) return e;
  const int32_t key = objects.Key();
  buffer.Free();

  const XZUBIPCREQUESTMSG msg = {ZUBIPC_PROTOCOL_VERSION, static_cast<uint32_t>(id), size, key, 0};
  e = ZUBIPC_WriteRequestMsg(&msg, channel, timeout ? timeout : ZUBIPC_SLOT_TIMEOUT);
  if (e != ERR_SUCCESS) return e;

  if (timeout < 0) return ERR_INVALID_PARAMETER;
  e = zubipc::SemWaitId(objects.SetId(), key, 0, timeout, 0);
  if (e != ERR_SUCCESS) return e;
  XZUBIPCRESPONSEMSG header;
  int responseId = -1;
  e = zubipc::ReadResponse(key, &header, response ? &buffer : nullptr, &responseId);
  objects.ResponseRead(responseId);
  if (e != ERR_SUCCESS) return e;
  if (header.dwVersion != ZUBIPC_PROTOCOL_VERSION) return ERR_INVALID_VERSION;
  if (!response || header.dwStatus != ERR_SUCCESS) return header.dwStatus;
  if (header.qwSize == 0) return ERR_SUCCESS;

  e = message->Serialize(CIpcBase::BUFFER_TO_RESPONSE, buffer.Data(), buffer.Length());
  if (e == ERR_SUCCESS)
    e = message->Serialize(CIpcBase::RESPONSE_TO_CALLER, static_cast<char*>(response),
                           responseLength);
  return e;
}

uint32_t ZUBIPC_SendEx(EZUBIPCMSG id, void* request, unsigned long requestLength, void* response,
                       unsigned long responseLength, int channel, long timeout) {
  timeout = ResponseTimeout(timeout);
  std::unique_ptr<CIpcBase> message(CIpcBase::Factory(id));
  if (!message) return ERR_NO_MEMORY;
  return ZUBIPC_SendIPC(id, request, requestLength, response, responseLength, message.get(), channel,
                        timeout);
}

uint32_t ZUBIPC_Send(EZUBIPCMSG id, void* record, unsigned long length) {
  return ZUBIPC_SendEx(id, record, length, record, length, ZUBIPC_CHANNEL_PROVIDER, -1);
}
