// The storage services' admin-session class Tarvex_Qor_AdminSession: an open
// file under the node's "/admin". Creating an instance with "filename" (as
// "/admin/..." or "_ADMIN:\...") opens the file; its methods write, seek,
// read and getPosition work on it; deleting the instance closes it.
//
// Only administrators open sessions: the users the configuration names
// (everyone else gets CIM_ERR_ACCESS_DENIED), since a session writes the
// system's control files with the object manager's own rights.
//
// Only files below the admin root can be opened: ".." is refused, no
// symbolic link is followed, only regular files open. Sessions belong to
// the user who opened them, are few (a configured maximum) and close by
// themselves after a configured idle time.
//
// Method results: write, seek, read return 0 on success and 2 on failure;
// read returns 1 when it reached the end of the file (with the data read
// before it) and always answers its output parameter "buf" (empty after a
// failure); getPosition returns the position (uint64).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "cmpi/cmpimi.h"

class CAdminSessionProvider : public CmpiInstanceMI, public CmpiMethodMI {
 public:
  static const char* const kClassName;
  // The class declaration, for the class repository.
  static const char* const kMof;
  // The largest read answered at once.
  static const uint32_t kMaxRead = 1u << 20;

  CAdminSessionProvider(const CmpiBroker& broker, const std::string& adminRoot, const std::set<std::string>& admins,
                        int maxSessions, int idleSeconds);
  ~CAdminSessionProvider() override;

  CmpiStatus createInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                            const CmpiInstance& inst) override;
  CmpiStatus deleteInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop) override;
  CmpiStatus invokeMethod(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& ref,
                          const char* methodName, const CmpiArgs& in, CmpiArgs& out) override;

  // The path below the admin root of either path form, as its pieces; false
  // when it is of neither form or holds "." or "..".
  static bool SplitAdminPath(const std::string& path, std::vector<std::string>& pieces);

 private:
  struct Session;
  std::shared_ptr<Session> Lookup(const CmpiContext& ctx, const CmpiObjectPath& path);
  void ExpireIdle();
  int OpenBelowRoot(const std::vector<std::string>& pieces, CmpiStatus& why) const;

  std::string m_root;
  std::set<std::string> m_admins;
  int m_maxSessions;
  int m_idleSeconds;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Session>> m_sessions;
};
