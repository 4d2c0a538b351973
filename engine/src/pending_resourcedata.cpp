// Message 2 (the cached resources), until resource control is built and
// takes this handler over: a copy of what the status engine caches.
#include <exception>

#include "ipc/dualname.h"
#include "zub/zuberror.h"
#include "zub/zubrecords.h"
#include "zubeng/errors.h"
#include "zubeng/status.h"

extern "C" uint32_t ZUBENG_GetResourceData(_XZUBRESOURCEDATA* data) {
  // The record comes from a client as it sent it: its name is a name only
  // up to the end of its field.
  if (data && data->qwSize == sizeof *data)
    data->xResource.szName[sizeof data->xResource.szName - 1] = '\0';
  try {
    return g_cxStatus.GetResourceData(data);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, "Resource(140.r862):");
  }
}
ZUBENG_ALSO_ZUBSDK(GetResourceData, uint32_t, (_XZUBRESOURCEDATA*));
