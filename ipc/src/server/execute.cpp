// Serving one request: the checks on the objects a request names, reading
// and unmarshalling its data, the handler call and the answer.
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "clientobjects.h"
#include "ipcfunction.h"
#include "ipcmessages.h"
#include "requestproof.h"
#include "takenrequests.h"
#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zub/zublog.h"

namespace {

// The client's objects as checked before the daemon touches them.
struct ClientObjects {
  int nSetId = -1;
  int nSegmentId = -1;  // -1: no usable segment
  struct ipc_perm xSegmentPerm = {};  // as checked: the response segment gets the same
  pid_t nClient = 0;     // the request segment's creator: the client process
  int nResponseId = -1;  // the response segment, once made
  bool bProofSized = false;  // room for the proof behind the request data
  bool bProof = false;       // the proof was read and holds: the response carries one too
};

// A semaphore set of the client side (clientobjects.h). Anything else (the
// global set, a foreign application's set) must not be touched.
bool IsClientSet(int32_t key, struct ipc_perm* perm, int* setId = nullptr) {
  if (key == 0 || key == g_xIpcKey) return false;
  int id = semget(key, 0, 0);
  if (id == -1) return false;
  if (setId) *setId = id;
  struct semid_ds ds;
  if (zubipc::SetControl(id, IPC_STAT, &ds) == -1) return false;
  *perm = ds.sem_perm;
  return zubipc::IsClientSet(ds);
}

// The request segment as the client made it: the request's size (behind
// it this build's clients put the proof, naming this daemon, the key and
// the set; a client of an earlier build puts none), the same creator as the
// set, and the shape of a client segment.
int ClientSegment(int32_t key, uint64_t size, const struct ipc_perm& set, ClientObjects* objects) {
  if (size == 0) return -1;
  int id = shmget(key, 0, 0);
  if (id == -1) return -1;
  struct shmid_ds ds;
  if (shmctl(id, IPC_STAT, &ds) == -1) return -1;
  bool ok = (ds.shm_segsz == size || ds.shm_segsz == size + zubipc::kProofSize) &&
            ds.shm_perm.cuid == set.cuid && zubipc::IsClientSegment(ds, set);
  objects->xSegmentPerm = ds.shm_perm;
  objects->nClient = ds.shm_cpid;
  objects->bProofSized = ds.shm_segsz != size;  // checked when the data is read
  return ok ? id : -1;
}

// Looks at the objects a request names. Foreign objects: refused, nothing
// touched. The client's set without a usable segment: the set is removed,
// which wakes the client with an error.
uint32_t CheckObjects(const XZUBIPCREQUESTMSG& msg, ClientObjects* objects) {
  struct ipc_perm set;
  if (!IsClientSet(msg.nKey, &set, &objects->nSetId)) {
    ZUBLIB_Log(LOG_ERR, "Server(402.r862): Refusing IPC request (msgid: %u) : key=0x%x",
               msg.dwMsgId, msg.nKey);
    return ERR_INVALID_PARAMETER;
  }
  objects->nSegmentId = ClientSegment(msg.nKey, msg.qwSize, set, objects);
  if (objects->nSegmentId == -1) {
    ZUBLIB_Log(LOG_ERR, "Server(409.r862): IPC request (msgid: %u) without its data : key=0x%x",
               msg.dwMsgId, msg.nKey);
    ZUBIPC_DeleteSemaphoreSet(msg.nKey);
    return ERR_INVALID_PARAMETER;
  }
  zubipc::NoteTakenRequest(msg.nKey, objects->nSetId, objects->nSegmentId, objects->nClient);
  return ERR_SUCCESS;
}

// Wakes a client that cannot be answered: its set goes, if it is still its.
void AbandonClient(int32_t key) {
  struct ipc_perm set;
  if (IsClientSet(key, &set)) ZUBIPC_DeleteSemaphoreSet(key);
}

// The client's segment, still the one checked and still carrying the key, is
// replaced by one of the response's size with its owner, group and mode.
// Everything goes by the ids taken at the check: a key that someone else
// took in between is never touched.
uint32_t ReplaceSegment(int32_t key, const ClientObjects& objects, uint64_t size, int* id) {
  uint32_t e = zubipc::DeleteSegmentId(objects.nSegmentId, key);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1351.r862): Error(0)");
    return e;
  }
  e = zubipc::CreateSegment(key, size, id);
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Util(1357.r862): Error(1)");
    return e;
  }
  struct shmid_ds now;
  std::memset(&now, 0, sizeof now);
  now.shm_perm.uid = objects.xSegmentPerm.uid;
  now.shm_perm.gid = objects.xSegmentPerm.gid;
  now.shm_perm.mode = objects.xSegmentPerm.mode & 0777;
  if (shmctl(*id, IPC_SET, &now) == -1) {
    int err = errno;
    ZUBLIB_Log(LOG_ERR, "Util(1369.r862): Error setting segment attributes.");
    return ZUBLIB_TranslateStdError(err, "Util(1370.r862):");
  }
  return ERR_SUCCESS;
}

// Replaces the client's segment by the response (header and data) and
// raises the client's semaphore.
uint32_t Answer(const XZUBIPCREQUESTMSG& msg, ClientObjects& objects, uint32_t status,
                const CIpcBuffer* data) {
  const int32_t key = msg.nKey;
  // The segment checked before must still be the one that carries the key.
  // If not, the client gave up and removed it, and whatever carries the key
  // now belongs to another request: nothing is touched.
  if (shmget(key, 0, 0) != objects.nSegmentId) {
    ZUBLIB_Log(LOG_ERR, "Server(447.r862): IPC response dropped (msgid: %u) : key=0x%x",
               msg.dwMsgId, key);
    return ERR_INVALID_PARAMETER;
  }
  const uint64_t n = status == ERR_SUCCESS && data ? data->Length() : 0;
  const uint64_t size =
      ZUBIPC_RESPONSE_DATA_OFFSET + n + (objects.bProof ? zubipc::kProofSize : 0);
  int id = -1;
  uint32_t e = ReplaceSegment(key, objects, size, &id);
  objects.nResponseId = id;
  if (id != -1) zubipc::NoteResponseSegment(key, objects.nSetId, id);
  if (e != ERR_SUCCESS) {
    // Still waiting (its segment is there or went in the re-creation): wake it.
    if (!ZUBIPC_IsSegmentCreated(key) || shmget(key, 0, 0) == objects.nSegmentId) AbandonClient(key);
    return e;
  }
  const XZUBIPCRESPONSEMSG header = {ZUBIPC_PROTOCOL_VERSION, status, n};
  // The client as this daemon sees it: the maker of its request segment.
  const XZUBIPCPROOF proof = zubipc::MakeProof(key, size, objects.nClient, objects.nSetId);
  e = zubipc::WriteResponse(id, key, header, n ? data : nullptr, objects.bProof ? &proof : nullptr);
  // The set checked before: if the client removed it meanwhile, the raise
  // fails instead of reaching a set that took the key later.
  if (e == ERR_SUCCESS) e = zubipc::RaiseId(objects.nSetId, key, 0);
  if (e != ERR_SUCCESS) {
    // The client has gone (or cannot be told): nobody else would remove the
    // segment made for it.
    if (!ZUBIPC_IsSemaphoreSetCreated(key)) zubipc::DeleteSegmentId(id, key);
    else AbandonClient(key);
  }
  return e;
}

// A client that ended while the daemon had its request (killed, most
// likely) can no longer remove its set and segment: without this they
// would stay until the machine restarts.
void ForgetEndedClient(const XZUBIPCREQUESTMSG& msg, const ClientObjects& objects) {
  if (!zubipc::ProcessEnded(objects.nClient)) return;
  const int segment = objects.nResponseId != -1 ? objects.nResponseId : objects.nSegmentId;
  const bool removedSegment = zubipc::RemoveSegmentOfKey(segment, msg.nKey);
  if (zubipc::RemoveSetOfKey(objects.nSetId, msg.nKey) || removedSegment)
    ZUBLIB_Log(LOG_INFO, "Server(455.r862): Removed IPC objects of ended client %d : key=0x%x",
               static_cast<int>(objects.nClient), msg.nKey);
}

// What serving one request holds until the client has its answer: the
// message object and the handler's binding are let go afterwards, so that
// the client does not wait for their release.
struct Served {
  std::unique_ptr<CIpcBase> object;
  CIpcFunction function;
  CIpcBuffer response;
};

// Reads, unmarshals and runs the request: the status for the client, with
// the response data in `served->response` on success.
uint32_t Serve(const XZUBIPCREQUESTMSG& msg, ClientObjects& objects, Served* served) {
  if (msg.dwVersion != ZUBIPC_PROTOCOL_VERSION) return ERR_INVALID_VERSION;
  if (msg.dwMsgId > ZUBIPC_LAST_MSG) return ERR_NO_MEMORY;
  if (msg.qwSize == 0 || msg.qwSize > ZUBIPC_MAX_DATA_SIZE) return ERR_INVALID_PARAMETER;
  served->object.reset(CIpcBase::Factory(static_cast<EZUBIPCMSG>(msg.dwMsgId)));
  CIpcBase* object = served->object.get();
  if (!object) return ERR_NO_MEMORY;

  CIpcBuffer request;
  uint32_t e = request.Alloc(msg.qwSize);
  // The segment checked to have exactly this size, or the proof behind it,
  // read in the same attachment. A proof that does not name this daemon,
  // the key, the size and the set makes the request invalid, and its
  // answer carries none.
  XZUBIPCPROOF proof;
  if (e == ERR_SUCCESS)
    e = zubipc::ReadSegmentId(objects.nSegmentId, msg.nKey, request.Data(), request.Length(),
                              objects.bProofSized ? &proof : nullptr);
  if (e == ERR_SUCCESS && objects.bProofSized) {
    objects.bProof = zubipc::IsProofOf(proof, msg.nKey, msg.qwSize + zubipc::kProofSize) &&
                     proof.nSetId == objects.nSetId;
    if (!objects.bProof) e = ERR_INVALID_PARAMETER;
  }
  if (e == ERR_SUCCESS)
    e = object->Serialize(CIpcBase::BUFFER_TO_REQUEST, request.Data(), request.Length());
  if (e != ERR_SUCCESS) return e;
  request.Free();

  CIpcFunction& function = served->function;
  e = function.Open(object->GetFunctionName(), object->GetLibraryName());
  if (e != ERR_SUCCESS) return e;
  e = (*object)(function.Address());
  if (e != ERR_SUCCESS) {
    ZUBLIB_Log(LOG_ERR, "Server(431.r862): IPC function (msgid: %d) returned error: %d",
               static_cast<int>(msg.dwMsgId), static_cast<int>(e));
    return e;
  }
  const uint64_t n = object->GetResponseSize();
  if (n > ZUBIPC_MAX_DATA_SIZE) return ERR_INVALID_PARAMETER;
  CIpcBuffer* out = &served->response;
  e = out->Alloc(n);
  if (e == ERR_SUCCESS && n)
    e = object->Serialize(CIpcBase::RESPONSE_TO_BUFFER, out->Data(), out->Length());
  if (e == ERR_SUCCESS && !n)
    e = object->Serialize(CIpcBase::RESPONSE_TO_BUFFER, nullptr, 0);
  return e;
}

}  // namespace

uint32_t ZUBIPC_ExecuteIPC(const XZUBIPCREQUESTMSG* message) {
  if (!message) return ERR_INVALID_PARAMETER;
  const XZUBIPCREQUESTMSG msg = *message;
  ClientObjects objects;
  uint32_t e = CheckObjects(msg, &objects);
  if (e != ERR_SUCCESS) return e;
  Served served;
  const uint32_t status = Serve(msg, objects, &served);
  e = Answer(msg, objects, status, &served.response);
  ForgetEndedClient(msg, objects);
  return e;
}

uint32_t ZUBIPC_RejectRequest(const XZUBIPCREQUESTMSG* message, uint32_t status) {
  if (!message) return ERR_INVALID_PARAMETER;
  const XZUBIPCREQUESTMSG msg = *message;
  ClientObjects objects;
  uint32_t e = CheckObjects(msg, &objects);
  if (e != ERR_SUCCESS) return e;
  e = Answer(msg, objects, status == ERR_SUCCESS ? ERR_UNKNOWN : status, nullptr);
  ForgetEndedClient(msg, objects);
  return e;
}
