// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Where the owed offlines are kept: the cluster's own directory object, which
// every node of the cluster reads, and a local record of those the directory
// has not taken yet (it was not there to write to).
#pragma once

#include <string>
#include <vector>

namespace ZubMig {

// One owed offline: `source` owes the offline of `resource`, which a
// migration brought online at `destination`.
struct XDebt {
  std::string resource, source, destination;
  // The local record only: paid (or found obsolete) by this node, its value
  // still to leave the directory's list.
  bool paid = false;
};

// The attribute of the cluster object that holds them, one value each.
constexpr const char* kOwedAttribute = "vEKZUBOwedOfflines";
// The local record of those not yet in the directory (under the
// installation root).
constexpr const char* kOwedRecordFile = "/var/opt/tarvex/zub/owedofflines";

// The debts in the cluster's directory object; false when it cannot be read.
bool ReadStoredDebts(std::vector<XDebt>* debts);
// Puts one debt into the directory's list, or takes one out, as a change of
// that value alone: what other nodes of the cluster add or remove at the
// same time stays. True once the list holds it (no longer holds it).
bool AddStoredDebt(const XDebt& debt);
bool RemoveStoredDebt(const XDebt& debt);

// The local record: written whole (removed when empty), read whole; it
// holds the payments the directory has not taken yet too.
bool WritePendingRecord(const std::vector<XDebt>& debts);
std::vector<XDebt> ReadPendingRecord();

// Tests: where the calls above keep the debts instead (a simulation that
// plays many clusters in one process keeps them in memory).
class IOwedStore {
 public:
  virtual ~IOwedStore();
  virtual bool ReadStored(std::vector<XDebt>* debts) = 0;
  virtual bool AddStored(const XDebt& debt) = 0;
  virtual bool RemoveStored(const XDebt& debt) = 0;
  virtual bool WritePending(const std::vector<XDebt>& debts) = 0;
  virtual std::vector<XDebt> ReadPending() = 0;
};
// Puts `store` in place (null: the directory and the local record again).
// Not while owed offlines are worked on.
void SetOwedStore(IOwedStore* store);
// The directory and the local record, for a test store that wraps them.
IOwedStore& DirectoryOwedStore();

}  // namespace ZubMig
