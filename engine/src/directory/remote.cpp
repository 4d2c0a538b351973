// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// One request sent into a control file of this cluster or of a peer, and its
// reply collected up to the reply element's end.
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "cimxml/cimexception.h"
#include "directory/dn.h"
#include "directory/identity.h"
#include "directory/remote.h"
#include "zub/zubadminpath.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zub/zubroot.h"
#include "zubeng/directory.h"
#include "zubeng/peerfile.h"

namespace {

std::atomic<ZUBENG_PeerFileOpener> g_pfnPeerFileOpener{nullptr};
std::atomic<size_t> g_nReplyMax{ZUBENG_REMOTE_REPLY_MAX};
std::atomic<long> g_nDeadlineMs{ZUBENG_REMOTE_DEADLINE_SECONDS * 1000L};

using Clock = std::chrono::steady_clock;

// The reply text as it comes in, with the two marks that end it.
class CReply {
 public:
  explicit CReply(const std::string& tag)
      : m_strClose("</" + tag + ">"),
        m_strEmpty("<" + tag + "/>"),
        m_nMax(g_nReplyMax.load()),
        m_tDeadline(Clock::now() + std::chrono::milliseconds(g_nDeadlineMs.load())) {}

  // Appends what was read, up to the size limit. True once either mark is in
  // the text; *full is set when bytes had to be left out.
  bool Append(const char* data, size_t length, bool* full) {
    size_t keep = m_nMax - m_strText.size() < length ? m_nMax - m_strText.size() : length;
    *full = keep < length;
    // A mark may straddle the old end of the text.
    size_t longest = m_strClose.size() > m_strEmpty.size() ? m_strClose.size() : m_strEmpty.size();
    size_t from = m_strText.size() >= longest ? m_strText.size() - longest + 1 : 0;
    m_strText.append(data, keep);
    return m_strText.find(m_strClose, from) != std::string::npos ||
           m_strText.find(m_strEmpty, from) != std::string::npos;
  }
  bool Expired() const { return Clock::now() >= m_tDeadline; }
  bool Empty() const { return m_strText.empty(); }

  // The reply into the result record: a heap copy of the text and its length.
  uint32_t Store(_XZUBREMOTERESULT* result) const {
    char* text = static_cast<char*>(ZUBLIB_Alloc(m_strText.size() + 1));
    if (!text) return ERR_NO_MEMORY;
    memcpy(text, m_strText.data(), m_strText.size());
    text[m_strText.size()] = '\0';
    ZUBLIB_Free(result->pszText);
    result->pszText = text;
    result->qwLength = m_strText.size();
    return ERR_SUCCESS;
  }

 private:
  std::string m_strText;
  std::string m_strClose, m_strEmpty;
  size_t m_nMax;
  Clock::time_point m_tDeadline;
};

// The pieces below "/admin" of a control file's path, given in the node's
// form "/admin/a/b" or in the volume form "_ADMIN:\a\b". Anything else, and
// pieces that would leave the folder, are refused: the file is never looked
// up relative to the working directory.
bool AdminPieces(const char* path, std::vector<std::string>* pieces) {
  auto take = [pieces](const std::string& piece) {
    if (piece.empty()) return true;
    if (piece == "." || piece == ".." || piece.find('/') != std::string::npos) return false;
    pieces->push_back(piece);
    return true;
  };
  return zub::SplitAdminPath(path, "/admin", zub::ADMIN_VOLUME_EXACT, take) && !pieces->empty();
}

// Opens the file below the installation root's "/admin" for reading and
// writing, one piece at a time and without following a link anywhere below
// "/admin"; -1 when that fails or it is not a regular file.
int OpenAdminFile(const std::vector<std::string>& pieces) {
  std::string admin = zub::RootPath("/admin");
  int dir = open(admin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; dir >= 0 && i + 1 < pieces.size(); ++i) {
    int next = openat(dir, pieces[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(dir);
    dir = next;
  }
  if (dir < 0) return -1;
  int fd = openat(dir, pieces.back().c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  close(dir);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

uint32_t LocalExchange(FILE* file, const char* request, CReply* reply, bool* stored,
                       _XZUBREMOTERESULT* result) {
  size_t length = strlen(request);
  if (fwrite(request, 1, length, file) != length) return ERR_VFS_COMMUNICATION;
  // Seeking flushes the request: the file's handler answers it now.
  if (fseek(file, 0, SEEK_SET) != 0) return ERR_VFS_COMMUNICATION;
  std::vector<char> buffer(512);
  for (;;) {
    if (reply->Expired()) return ERR_TIMEOUT;
    size_t n = fread(buffer.data(), 1, buffer.size() - 1, file);
    if (n > 0) {
      bool full = false;
      if (reply->Append(buffer.data(), n, &full)) {
        *stored = true;
        return reply->Store(result);
      }
      if (full) return ERR_BUFFER_TOO_SMALL;
    } else if (feof(file)) {
      return ERR_SUCCESS;
    } else if (ferror(file)) {
      return ERR_VFS_COMMUNICATION;
    }
    sched_yield();
  }
}

uint32_t LocalRequest(const char* path, const char* request, CReply* reply,
                      _XZUBREMOTERESULT* result) {
  std::vector<std::string> pieces;
  if (!AdminPieces(path, &pieces)) return ERR_INVALID_PARAMETER;
  int fd = OpenAdminFile(pieces);
  if (fd < 0) return ERR_VFS_COMMUNICATION;
  FILE* file = fdopen(fd, "r+");
  if (!file) {
    close(fd);
    return ERR_VFS_COMMUNICATION;
  }
  uint32_t err;
  bool stored = false;
  try {
    err = LocalExchange(file, request, reply, &stored, result);
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Common(845.r862): Caught std:exception: %s", e.what());
    err = ERR_NO_MEMORY;
  }
  if (!stored && !reply->Empty()) {
    uint32_t kept = reply->Store(result);
    if (err == ERR_SUCCESS) err = kept;
  }
  if (fclose(file) != 0) {
    int e = errno;
    ZUBLIB_Log(LOG_ERR, "Common(858.r862): Error closing file: %d,%s", e, strerror(e));
  }
  return err;
}

uint32_t PeerExchange(CPeerControlFile* file, const char* request, CReply* reply, bool* stored,
                      _XZUBREMOTERESULT* result) {
  uint32_t rc = 0;
  if (!file->Write(request, &rc)) return ERR_CIM_CLIENT;
  if (rc != 0) return ERR_VFS_COMMUNICATION;
  if (!file->Seek(0, &rc)) return ERR_CIM_CLIENT;
  if (rc != 0) return ERR_VFS_COMMUNICATION;
  std::string chunk;
  for (;;) {
    if (reply->Expired()) return ERR_TIMEOUT;
    if (!file->Read(&chunk, 4096, &rc)) return ERR_CIM_CLIENT;
    if (rc == 2) return ERR_VFS_COMMUNICATION;
    bool full = false;
    if (reply->Append(chunk.data(), chunk.size(), &full)) {
      *stored = true;
      return reply->Store(result);
    }
    if (full) return ERR_BUFFER_TOO_SMALL;
    if (rc == 1) return ERR_SUCCESS;  // end of file
    sched_yield();
  }
}

uint32_t PeerRequest(const char* cluster, const char* path, const char* request, CReply* reply,
                     _XZUBREMOTERESULT* result) {
  uint32_t err;
  bool stored = false;
  try {
    ZUBENG_PeerFileOpener opener = g_pfnPeerFileOpener.load();
    std::unique_ptr<CPeerControlFile> file;
    if (!opener || opener(cluster, path, &file) != ERR_SUCCESS || !file) {
      err = ERR_CIM_CLIENT;
    } else {
      err = PeerExchange(file.get(), request, reply, &stored, result);
    }
    // Leaving the scope closes the file on the peer.
  } catch (CimXml::Exception& e) {
    ZUBLIB_Log(LOG_ERR, "Common(969.r862): Caught an exception: %s",
               (std::string(e.type()) + "(what=" + e.getMessage() +
                ",eCode=" + std::to_string(e.getErrorCode()) +
                ",eID=" + std::to_string(e.getSubClassId()) + ") at " + e.getFile() + ":" +
                std::to_string(e.getLine()) + " ")
                   .c_str());
    err = ERR_CIM_CLIENT;
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Common(974.r862): Caught std:exception: %s", e.what());
    err = ERR_NO_MEMORY;
  } catch (...) {
    err = ERR_CIM_CLIENT;
  }
  if (!stored && !reply->Empty()) {
    uint32_t kept = reply->Store(result);
    if (err == ERR_SUCCESS) err = kept;
  }
  return err;
}

}  // namespace

namespace ZubEng {

void SetRemoteRequestLimits(size_t replyMax, long deadlineMilliseconds) {
  g_nReplyMax = replyMax ? replyMax : ZUBENG_REMOTE_REPLY_MAX;
  g_nDeadlineMs = deadlineMilliseconds ? deadlineMilliseconds : ZUBENG_REMOTE_DEADLINE_SECONDS * 1000L;
}

}  // namespace ZubEng

void ZUBENG_SetPeerFileOpener(ZUBENG_PeerFileOpener opener) { g_pfnPeerFileOpener = opener; }

ZUBENG_PeerFileOpener ZUBENG_GetPeerFileOpener() { return g_pfnPeerFileOpener.load(); }

extern "C" uint32_t ZUBLIB_RemoteRequest(const char* cluster, const char* path,
                                         const char* request, const char* tag,
                                         _XZUBREMOTERESULT* result) {
  if (!path || !*path || !request || !*request || !tag || !*tag || !result ||
      result->qwSize != sizeof(_XZUBREMOTERESULT))
    return ERR_INVALID_PARAMETER;
  try {
    std::string target = cluster && *cluster ? cluster : ZubEng::ClusterName();
    CReply reply(tag);
    if (target == "." || ZubEng::SameTextIgnoringCase(target, ZubEng::ClusterName()))
      return LocalRequest(path, request, &reply, result);
    return PeerRequest(target.c_str(), path, request, &reply, result);
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "Common(845.r862): Caught std:exception: %s", e.what());
    return ERR_NO_MEMORY;
  }
}
