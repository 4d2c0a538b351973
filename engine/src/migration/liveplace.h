// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Where a resource runs right now in the group: every cluster asked side by
// side (through ZubMig::Ops()), within one bound for all of them, so that a
// caller's request keeps inside the IPC time-out. A cluster that did not
// answer in time, or could not be asked, is kept with its reason so that the
// decision's log line can name it. A cache or a directory record never
// stands in for an answer. One asker per cluster is under way at a time in
// the process: a read that finds one still under way from an earlier read
// waits for it within its own bound (then "still asking"), and each asker's
// calls end by the bound of the read it answers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "clusterops.h"

namespace ZubMig {

class CLivePlace {
 public:
  // Asks every cluster of `resource` (ZubMig::Ops().Clusters), or only
  // `clusters` when given, where `resource` ("*": every resource) runs,
  // within `boundSeconds` for all of them (0: the bound of a caller's
  // request, AskBoundSeconds()).
  void Read(const char* resource, unsigned boundSeconds = 0, const std::vector<std::string>& clusters = {});

  // The place of `resource` in `cluster`: PLACE_UNREADABLE for a cluster
  // that was not asked or did not answer, or that answered it cannot read
  // its services for the resource; PLACE_OFFLINE for a resource an
  // answering cluster does not list. A read of one resource that a cluster
  // answered it cannot read counts that cluster as not asked (Unreadable,
  // Answered); a read of "*" keeps the others of its answer.
  EPlace At(const char* cluster, const char* resource) const;
  // The clusters where `resource` is in `place`, in the order asked.
  std::vector<std::string> Where(const char* resource, EPlace place) const;
  // Whether `cluster` answered that it holds an owed offline of `resource`.
  bool HoldsDebt(const char* cluster, const char* resource) const;
  // Whether `cluster` answered that `resource` changes there only because
  // it claims to start a copy.
  bool Claimed(const char* cluster, const char* resource) const;
  // Whether `cluster` answered (with `resource`: and could read where that
  // one runs).
  bool Answered(const char* cluster, const char* resource = nullptr) const;
  // The clusters that could not be asked, with why.
  const std::vector<std::pair<std::string, std::string>>& Unreadable() const { return m_vUnreadable; }
  // For log lines: "running at c2; changing at c1; not asked: c3 (no
  // answer within 10 s)"; "running nowhere" when nothing runs it.
  std::string Describe(const char* resource) const;

  // Why a cluster that answered it cannot read its services for the
  // resource counts as not asked (Unreadable's text for it).
  static constexpr const char* kCannotRead = "cannot read its services";

  // The bound for asking the group inside a caller's request: a third of
  // the setting "ipcResponseTimeout", at most 10 seconds, at least 1.
  static unsigned AskBoundSeconds();

 private:
  struct XAnswer {
    std::string cluster;
    bool answered = false;
    std::string why;
    std::vector<XResourcePlace> places;
  };
  // Every cluster on a thread of its own, at most one asker per cluster
  // in the process at a time; the answers within the bound.
  void ReadSideBySide(IClusterOps& ops, const char* resource, const std::vector<std::string>& names,
                      unsigned boundSeconds);

  std::vector<XAnswer> m_vAnswers;
  std::vector<std::pair<std::string, std::string>> m_vUnreadable;
};

}  // namespace ZubMig
