/*
 * Implements the admin-session provider. createInstance checks that the caller's principal is a
 * configured administrator, splits "filename" into pieces below the admin root, opens the file one
 * level at a time without following links, and files the open descriptor under a random
 * 32-hex-digit ID. Lookup maps an instance path's ID key back to a session after expiring idle
 * ones, and hides sessions of other principals. invokeMethod then runs write, seek, read or
 * getPosition on the descriptor under the session's own mutex, and deleteInstance drops the
 * session from the map. m_mutex guards the map, and a descriptor closes when the last shared_ptr
 * to its session goes.
 */
#include "adminsession.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "cimomlog.h"
#include "cimxml/xmltree.h"
#include "zub/zubadminpath.h"

const char* const CAdminSessionProvider::kClassName = "Tarvex_Qor_AdminSession";
const char* const CAdminSessionProvider::kMof =
    "class Tarvex_Qor_AdminSession {\n"
    "  [Key] string ID;\n"
    "  string filename;\n"
    "  uint32 write([In] string toWrite);\n"
    "  uint32 seek([In] uint64 offset);\n"
    "  uint32 read([In] uint32 length, [Out] string buf);\n"
    "  uint64 getPosition();\n"
    "};\n";

// One open file, held by shared_ptr so that a method still running keeps the session and its
// descriptor alive after expiry or deletion removes it from the map.
struct CAdminSessionProvider::Session {
  int fd = -1;
  std::string owner;
  std::string file;
  // Each Lookup refreshes this, and ExpireIdle compares it with the configured idle seconds.
  time_t lastUse = 0;
  std::mutex mutex;  // one method at a time per open file
  ~Session() {
    if (fd >= 0) close(fd);
  }
};

namespace {

// Returns an empty string instead of throwing when the context has no CMPIPrincipal entry, so
// callers compare the result like any other name.
std::string Principal(const CmpiContext& ctx) {
  try {
    return CmpiString(ctx.getEntry("CMPIPrincipal")).str();
  } catch (const CmpiStatus&) {
    return std::string();
  }
}

// Builds the ID from 16 bytes from getrandom, retried on EINTR and on short reads, written as 32
// lowercase hex digits with the high nibble first; e.g. byte 0xA7 gives "a7".
std::string RandomId() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw CmpiStatus(CMPI_RC_ERR_FAILED, "no random bytes for a session id");
    }
    got += static_cast<size_t>(n);
  }
  static const char* const hex = "0123456789abcdef";
  std::string id;
  for (unsigned char c : b) {
    id += hex[c >> 4];
    id += hex[c & 15];
  }
  return id;
}

// Reads an unsigned argument of any integer type (a negative value fails).
uint64_t Unsigned(const CmpiArgs& in, const char* name) {
  // getArg throws CMPI_RC_ERR_NOT_FOUND for an absent argument, and that status reaches the caller
  // unchanged.
  CmpiData d = in.getArg(name);
  if (d.isNullValue()) throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, (std::string(name) + " has no value").c_str());
  const CimXml::CIMValue& v = d.getCIMValue();
  switch (v.getType()) {
    case CimXml::UINT8: return v.toUInt8();
    case CimXml::UINT16: return v.toUInt16();
    case CimXml::UINT32: return v.toUInt32();
    case CimXml::UINT64: return v.toUInt64();
    case CimXml::SINT8:
    case CimXml::SINT16:
    case CimXml::SINT32:
    // Signed types go through their text form; e.g. SINT32 5 gives 5, while -1 leaves the switch
    // and fails below.
    case CimXml::SINT64: {
      int64_t s = std::stoll(v.toString());
      if (s >= 0) return static_cast<uint64_t>(s);
      break;
    }
    default:
      break;
  }
  throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, (std::string(name) + " must be an unsigned number").c_str());
}

// Bytes of a UTF-8 sequence at the end of s that is not complete.
size_t IncompleteTail(const std::string& s) {
  // Walks back at most three bytes past continuation bytes to the last lead byte and compares the
  // length it announces with the bytes present. E.g. "ab\xE2\x82": back 1 is a continuation and
  // back 2 is 0xE2, which needs 3 > 2, so 2 is returned; a complete three-byte sequence gives need
  // 3 at back 3, so 0; an ASCII last byte gives need 1, so 0.
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// True when the XML escaper accepts the text; it throws CimXml::Exception for text it cannot
// encode, so read refuses such data before it goes into the answer.
bool XmlSafe(const std::string& s) {
  try {
    CimXml::Xml::Escaped(s);
    return true;
  } catch (const CimXml::Exception&) {
    return false;
  }
}

}  // namespace

// maxSessions caps the map in createInstance, and idleSeconds drives ExpireIdle.
CAdminSessionProvider::CAdminSessionProvider(const CmpiBroker& broker, const std::string& adminRoot,
                                             const std::set<std::string>& admins, int maxSessions, int idleSeconds)
    : CmpiBaseMI(broker, CmpiContext()),
      CmpiInstanceMI(broker, CmpiContext()),
      CmpiMethodMI(broker, CmpiContext()),
      m_root(adminRoot),
      m_admins(admins),
      m_maxSessions(maxSessions),
      m_idleSeconds(idleSeconds) {}

CAdminSessionProvider::~CAdminSessionProvider() {}

bool CAdminSessionProvider::SplitAdminPath(const std::string& path, std::vector<std::string>& pieces) {
  pieces.clear();
  // A piece with a slash can only come from the volume form.
  auto take = [&pieces](const std::string& piece) {
    // Empty pieces, as from doubled or trailing separators, are skipped; ".", "..", an embedded
    // NUL or a slash rejects the whole path.
    if (piece.empty()) return true;
    if (piece == "." || piece == ".." || piece.find('\0') != std::string::npos) return false;
    if (piece.find('/') != std::string::npos) return false;
    pieces.push_back(piece);
    return true;
  };
  return zub::SplitAdminPath(path, "/admin", zub::ADMIN_VOLUME_ANY_CASE, take);
}

// Opens the root, then each directory piece relative to the previous descriptor with O_NOFOLLOW,
// so no symbolic link along the path is followed and every level must be a directory; the last
// piece is the file. Returns the descriptor, or -1 with why set.
int CAdminSessionProvider::OpenBelowRoot(const std::vector<std::string>& pieces, CmpiStatus& why) const {
  int dir = open(m_root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    why = CmpiStatus(CMPI_RC_ERR_FAILED, "admin root cannot be opened");
    return -1;
  }
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    int next = openat(dir, pieces[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    // With O_PATH and O_NOFOLLOW a symbolic link is opened itself instead of failing, so fstat
    // rejects anything that is not a directory as ENOTDIR.
    if (next >= 0 && (fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
      close(next);
      next = -1;
      errno = ENOTDIR;
    }
    // errno is saved before close can change it.
    int err = errno;
    close(dir);
    if (next < 0) {
      why = err == ENOENT ? CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such folder")
                          : CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "path is not a folder below /admin");
      return -1;
    }
    dir = next;
  }
  const char* leaf = pieces.back().c_str();
  // Read-write is tried first. O_NONBLOCK keeps the open from hanging on a FIFO or device, and it
  // is cleared again once the file proves to be regular.
  int fd = openat(dir, leaf, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // Falls back to read-only when writing is not permitted; write on such a session then fails and
  // returns 2.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR))
    fd = openat(dir, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  int err = errno;
  close(dir);
  if (fd < 0) {
    why = err == ENOENT ? CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such file")
          : err == ELOOP ? CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "links are not followed")
                         : CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "file cannot be opened");
    return -1;
  }
  struct stat st;
  // fstat on the opened descriptor checks the very file that was opened, so the check and the
  // later use concern the same file.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    why = CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "not a regular file");
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// The caller holds m_mutex. A session idle for more than m_idleSeconds is removed; e.g. with 300
// and last use at t=1000, it is dropped at t=1301 but kept at t=1300. Erasing drops only the map's
// reference.
void CAdminSessionProvider::ExpireIdle() {
  time_t now = time(nullptr);
  for (auto it = m_sessions.begin(); it != m_sessions.end();) {
    if (now - it->second->lastUse > m_idleSeconds) {
      CimomLog(CIMOMLOG_INFO, "admin session on %s closed after %d idle seconds", LogText(it->second->file).c_str(),
               m_idleSeconds);
      it = m_sessions.erase(it);
    } else {
      ++it;
    }
  }
}

CmpiStatus CAdminSessionProvider::createInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                                 const CmpiInstance& inst) {
  const std::string principal = Principal(ctx);
  // The principal is checked before the filename is read, so a non-administrator learns nothing
  // about paths.
  if (!m_admins.count(principal)) {
    CimomLog(CIMOMLOG_WARNING, "admin session refused to \"%s\": not an administrator", LogText(principal).c_str());
    return CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "administrator rights required");
  }
  CmpiData name;
  try {
    name = inst.getProperty("filename");
  } catch (const CmpiStatus&) {
    return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "filename is missing");
  }
  if (name.isNullValue() || (name.type() != CMPI_string && name.type() != CMPI_chars))
    return CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "filename must be a string");
  std::string file = name.getCString();
  std::vector<std::string> pieces;
  // An empty piece list, such as the admin root itself, is refused as well.
  if (!SplitAdminPath(file, pieces) || pieces.empty()) {
    CimomLog(CIMOMLOG_WARNING, "admin session refused for \"%s\"", LogText(file).c_str());
    return CmpiStatus(CMPI_RC_ERR_ACCESS_DENIED, "only files below /admin can be opened");
  }
  CmpiStatus why;
  int fd = OpenBelowRoot(pieces, why);
  if (fd < 0) {
    CimomLog(CIMOMLOG_INFO, "admin session for \"%s\" not opened: %s", LogText(file).c_str(), why.msg());
    return why;
  }
  // The session is built before the lock is taken; if the limit is reached, s goes out of scope
  // and its destructor closes fd.
  auto s = std::make_shared<Session>();
  s->fd = fd;
  s->owner = principal;
  s->file = file;
  s->lastUse = time(nullptr);
  std::string id = RandomId();
  {
    std::lock_guard<std::mutex> l(m_mutex);
    // Expiring first lets idle sessions make room under the limit.
    ExpireIdle();
    if (static_cast<int>(m_sessions.size()) >= m_maxSessions)
      return CmpiStatus(CMPI_RC_ERR_FAILED, "too many open admin sessions");
    m_sessions[id] = s;
  }
  // The returned path carries the new ID, which the client passes back for methods and deletion.
  CmpiObjectPath path(cop.getNameSpace().charPtr(), kClassName);
  path.setKey("ID", CmpiData(id));
  rslt.returnData(path);
  rslt.returnDone();
  return CmpiStatus();
}

// Throws CmpiStatus instead of returning one, and callers let it propagate.
std::shared_ptr<CAdminSessionProvider::Session> CAdminSessionProvider::Lookup(const CmpiContext& ctx,
                                                                              const CmpiObjectPath& path) {
  std::string id;
  try {
    id = CmpiString(path.getKey("ID")).str();
  } catch (const CmpiStatus&) {
    throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "the session's ID key is missing");
  }
  std::lock_guard<std::mutex> l(m_mutex);
  ExpireIdle();
  auto it = m_sessions.find(id);
  // Another user's session is answered as if it did not exist.
  if (it == m_sessions.end() || it->second->owner != Principal(ctx))
    throw CmpiStatus(CMPI_RC_ERR_NOT_FOUND, "no such admin session");
  // Each successful lookup counts as use and restarts the idle time.
  it->second->lastUse = time(nullptr);
  return it->second;
}

// Lookup enforces ownership. The entry is then found by pointer because another call may remove it
// between the two locks, in which case nothing is erased. The descriptor closes once no method
// still holds the session.
CmpiStatus CAdminSessionProvider::deleteInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop) {
  std::shared_ptr<Session> s = Lookup(ctx, cop);
  std::lock_guard<std::mutex> l(m_mutex);
  for (auto it = m_sessions.begin(); it != m_sessions.end(); ++it) {
    if (it->second == s) {
      m_sessions.erase(it);
      break;
    }
  }
  rslt.returnDone();
  return CmpiStatus();
}

CmpiStatus CAdminSessionProvider::invokeMethod(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& ref,
                                               const char* methodName, const CmpiArgs& in, CmpiArgs& out) {
  std::string m = methodName ? methodName : "";
  std::shared_ptr<Session> s = Lookup(ctx, ref);
  // Methods on one session run one after another; the map lock is not held here, so other sessions
  // proceed.
  std::lock_guard<std::mutex> l(s->mutex);
  if (CimXml::EqualsIgnoreCase(m, "write")) {
    CmpiData d = in.getArg("toWrite");
    if (d.isNullValue() || (d.type() != CMPI_string && d.type() != CMPI_chars))
      throw CmpiStatus(CMPI_RC_ERR_INVALID_PARAMETER, "toWrite must be a string");
    std::string text = d.getCString();
    const char* p = text.data();
    size_t left = text.size();
    CMPIUint32 rc = 0;
    // Loops until every byte is written and retries on EINTR; a zero or failed write gives 2 and
    // leaves what was already written in place.
    while (left) {
      ssize_t n = write(s->fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        rc = 2;
        break;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    rslt.returnData(CmpiData(rc));
  } else if (CimXml::EqualsIgnoreCase(m, "seek")) {
    uint64_t off = Unsigned(in, "offset");
    // Offsets above INT64_MAX do not fit an off_t, so they give 2 without calling lseek.
    CMPIUint32 rc = off > static_cast<uint64_t>(INT64_MAX) || lseek(s->fd, static_cast<off_t>(off), SEEK_SET) < 0 ? 2 : 0;
    rslt.returnData(CmpiData(rc));
  } else if (CimXml::EqualsIgnoreCase(m, "read")) {
    uint64_t want = Unsigned(in, "length");
    // E.g. length 5000000 reads at most 1048576 bytes.
    if (want > kMaxRead) want = kMaxRead;
    std::string buf(static_cast<size_t>(want), '\0');
    size_t got = 0;
    CMPIUint32 rc = 0;
    // Reads until the block is full; end of file gives 1 with the bytes read so far, and an error
    // gives 2.
    while (got < want) {
      ssize_t n = read(s->fd, &buf[got], static_cast<size_t>(want) - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        rc = 2;
        break;
      }
      if (n == 0) {
        rc = 1;
        break;
      }
      got += static_cast<size_t>(n);
    }
    buf.resize(got);
    // A character cut at the end of the block is left for the next read.
    size_t cut = IncompleteTail(buf);
    // Only a full block (rc 0) is trimmed. The seek back makes the next read start at the
    // character's first byte; if the whole block is the tail or the seek fails, the bytes stay in
    // buf.
    if (rc == 0 && cut && cut < got && lseek(s->fd, -static_cast<off_t>(cut), SEEK_CUR) >= 0) buf.resize(got - cut);
    // A failed check turns any result, end of file included, into 2.
    if (rc != 2 && !XmlSafe(buf)) {
      CimomLog(CIMOMLOG_WARNING, "admin session on %s: data is no text and cannot be sent", LogText(s->file).c_str());
      rc = 2;
    }
    // Callers take the first output parameter whatever the return value, so
    // a failed read still answers one, empty.
    if (rc == 2) buf.clear();
    out.setArg("buf", CmpiData(buf));
    rslt.returnData(CmpiData(rc));
  } else if (CimXml::EqualsIgnoreCase(m, "getPosition")) {
    // Reports the descriptor's current offset; a failure throws instead of returning a code.
    off_t pos = lseek(s->fd, 0, SEEK_CUR);
    if (pos < 0) throw CmpiStatus(CMPI_RC_ERR_FAILED, "position cannot be read");
    rslt.returnData(CmpiData(static_cast<CMPIUint64>(pos)));
  } else {
    // An unknown method returns a status instead of throwing, but the session was looked up first,
    // so an unknown ID still fails as not found.
    return CmpiStatus(CMPI_RC_ERR_METHOD_NOT_FOUND, ("no method " + m).c_str());
  }
  rslt.returnDone();
  return CmpiStatus();
}
