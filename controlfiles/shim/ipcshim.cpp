// The write function of the command files, inside the administration file
// system's process: the written request goes to the daemon as IPC message 6
// on the control files' channel, and the daemon's reply becomes the file's
// reply.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zub/zubipcclient.h"
#include "zub/zublog.h"
#include "zub/zubtrace.h"
#include "zub/zubvfs.h"
#include "zub/zubxml.h"

namespace {

// A copy of the caller's bytes with the terminator its length is sent with,
// whatever the caller's buffer holds past them; wiped at the end, since a
// request may carry credentials.
class CTerminatedCopy {
 public:
  CTerminatedCopy(const char* text, int length) {
    size_t n = text && length > 0 ? static_cast<size_t>(length) : 0;
    m_vText.assign(n + 1, '\0');
    if (n) memcpy(m_vText.data(), text, n);
  }
  ~CTerminatedCopy() { explicit_bzero(m_vText.data(), m_vText.size()); }
  char* Text() { return m_vText.data(); }
  uint32_t Length() const { return static_cast<uint32_t>(m_vText.size()); }

 private:
  std::vector<char> m_vText;
};

}  // namespace

extern "C" int ZUBVFS_IpcHandler(int paramLength, const char* param, int dataLength, const char* data, char,
                                 AfsResult* result) {
  CTerminatedCopy paramCopy(param, paramLength);
  CTerminatedCopy dataCopy(data, dataLength);
  XVFSREQUEST request = {paramCopy.Length(), dataCopy.Length(), paramCopy.Text(), dataCopy.Text()};
  XVFSRESPONSE response;
  memset(&response, 0, sizeof response);
  uint32_t e = ZUBIPC_SendEx(IPC_VFS_REQUEST, &request, sizeof request, &response, sizeof response,
                             ZUBIPC_CHANNEL_VFS, -1);
  if (e == 0) {
    if (response.pszText && response.dwLength > 0) {
      size_t length = strnlen(response.pszText, response.dwLength);
      AFS_AddResultData(result, response.pszText, length);
    }
    // Replies may carry stored credentials: their size is logged, never
    // their text.
    if (g_nLogLevel > 0)
      ZUBLIB_Log(LOG_DEBUG, "IpcHandler(60.r862): Read response (%llu bytes)",
                 static_cast<unsigned long long>(result ? result->used : 0));
  } else {
    ZUBLIB_Log(LOG_ERR, "IpcHandler(71.r862): Error in IPC handler : %d", static_cast<int>(e));
    char code[8];
    snprintf(code, sizeof code, "%d", static_cast<int>(e % 100000));
    AFS_AddResultString(result, "<result value=\"");
    AFS_AddResultString(result, code);
    AFS_AddResultString(result, "\"><description></description></result>");
  }
  if (response.pszText) {
    explicit_bzero(response.pszText, response.dwLength);
    free(response.pszText);
  }
  return 0;
}
