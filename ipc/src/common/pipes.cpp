// The pipe transport of the pipe server loop.
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "transport_internal.h"
#include "zub/zuberror.h"
#include "zub/zubipctransport.h"

// Reads exactly size bytes, looping over short reads. timeout is in seconds for each wait, with 0
// meaning no limit. A wait that times out gives ERR_NO_DATA, even when some bytes were already
// read.
ZUBIPC_CANCEL_FRAME uint32_t ZUBIPC_ReadPipe(int fd, void* buffer, uint64_t size, long timeout) {
  if (size == 0) return ERR_SUCCESS;
  if (!buffer) return ERR_INVALID_PARAMETER;
  char* p = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < size) {
    struct pollfd pfd = {fd, POLLIN, 0};
    int ready = poll(&pfd, 1, timeout == 0 ? -1 : static_cast<int>(timeout * 1000));
    if (ready == 0) return ERR_NO_DATA;
    if (ready < 0) continue;
    ssize_t n = read(fd, p + done, size - done);
    // A pending cancel is acted on after each read.
    pthread_testcancel();
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of file would make every later wait return at once.
    if (n <= 0) return ERR_FILE_IO;
    done += static_cast<uint64_t>(n);
  }
  return ERR_SUCCESS;
}

// Makes one write call only, so a short write counts as failure.
uint32_t ZUBIPC_WritePipe(int fd, const void* data, uint64_t length) {
  if (!data && length) return ERR_INVALID_PARAMETER;
  ssize_t n = write(fd, data, length);
  return n >= 0 && static_cast<uint64_t>(n) == length ? ERR_SUCCESS : ERR_FILE_IO;
}

// There is nothing to empty here, so this always reports success.
uint32_t ZUBIPC_EmptyPipe(int) { return ERR_SUCCESS; }
