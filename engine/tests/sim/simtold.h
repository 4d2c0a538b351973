// A start asked by a request that was just told a copy runs elsewhere: a
// migration's online (and its fallback's, a resume's, a failover's) is
// asked only where no cluster that answered the asking request runs the
// resource. Seen from outside: the transport carried a peer's answer that
// it runs the resource to that request within the ask bound before its
// online reached the starting cluster, its last ask of that peer before
// (answered or not), and that copy still runs, unchanged since.
// A request decides on its own reads: another request of the same cluster
// (beside it, or an earlier one) reads the group on its own, and its
// answers never reach this one's decision.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "migration/clusterops.h"
#include "simworld.h"

namespace zubsim {

class CSimTold {
 public:
  explicit CSimTold(CSimWorld& world) : m_world(world) {}

  // One request the group plays (an administrator's online, offline or
  // migration, a failover round, a refresh's work), for its length: the
  // reads made meanwhile are its own; the one it interrupted goes on with
  // its own reads afterwards.
  class CRequest {
   public:
    explicit CRequest(CSimTold& told) : m_told(told), m_outer(told.m_request) { told.m_request = ++told.m_requests; }
    ~CRequest();
    CRequest(const CRequest&) = delete;
    CRequest& operator=(const CRequest&) = delete;

   private:
    CSimTold& m_told;
    uint64_t m_outer;
  };
  // The request under way now.
  uint64_t Request() const { return m_request; }

  // `asker` asked `cluster` (itself too) at `askedAt` about `resource`
  // ("*": every one) and got `places` back, for the request under way.
  void Answered(const std::string& asker, const std::string& cluster, const char* resource, int64_t askedAt,
                const std::vector<ZubMig::XResourcePlace>& places);
  // `asker`'s read of `cluster` about `resource` got no answer: the
  // request's last word from there is that it could not ask.
  void Unanswered(const std::string& asker, const std::string& cluster, const char* resource);
  // `cluster`'s services start `resource` on an online that `request`
  // asked of it from `asker` at `askedAt`: "" or what broke the rule.
  std::string Judge(const std::string& asker, uint64_t request, const std::string& cluster,
                    const std::string& resource, int64_t askedAt) const;

 private:
  struct XTold {
    int64_t askedAt = 0;
    bool running = false;
    unsigned changes = 0;  // the services' count of changes asked when it answered
  };
  using XKey = std::tuple<uint64_t, std::string, std::string, std::string>;  // request, asker, cluster, resource
  CSimWorld& m_world;
  uint64_t m_request = 0;   // 0: none the group plays (the sequence's own set-up)
  uint64_t m_requests = 0;  // requests begun
  // The last answer each request heard.
  std::map<XKey, XTold> m_told;
};

}  // namespace zubsim
