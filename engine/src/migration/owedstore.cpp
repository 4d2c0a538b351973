// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offlines in the cluster's directory object and in the local record.
#include "owedstore.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <fstream>

#include "clusterlist.h"
#include "zub/zubdurable.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"

namespace {

// A payment's line has a fourth field.
constexpr const char* kPaid = "paid";

// Writes a debt as resource, source and destination, with "paid" added as a fourth field only for
// a payment; Parse reads the line back.
std::string Line(const ZubMig::XDebt& d) {
  std::vector<std::string> f{d.resource, d.source, d.destination};
  if (d.paid) f.push_back(kPaid);
  return ZubMig::JoinFields(f);
}

// A line counts as a payment only when it splits into four fields and the fourth is "paid".
// Otherwise it is read again as three fields, and false means neither form fits, so the caller
// skips it.
bool Parse(const std::string& line, ZubMig::XDebt* d) {
  std::vector<std::string> f;
  const bool paid = ZubMig::SplitFields(line, 4, &f) && f[3] == kPaid;
  if (!paid && !ZubMig::SplitFields(line, 3, &f)) return false;
  *d = {f[0], f[1], f[2], paid};
  return true;
}

// An empty path when the root cannot be resolved: WritePending then fails and ReadPending returns
// an empty list.
std::string RecordPath() {
  try {
    return zub::RootPath(ZubMig::kOwedRecordFile);
  } catch (std::exception&) {
    return "";
  }
}

// Creates each missing level of the file's folder.
void MakeFolder(const std::string& file) {
  // Starts after the leading slash and calls mkdir on each prefix, ignoring failures such as a
  // level that already exists. For example, "/a/b/f" creates "/a" and then "/a/b".
  for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
    mkdir(file.substr(0, at).c_str(), 0755);
}

// The cluster's directory object and this node's local record.
class CDirectoryStore : public ZubMig::IOwedStore {
 public:
  // The directory keeps three fields per value, so every debt read here has paid false. The
  // caller's list is cleared only after a successful read and is left as it was on failure.
  bool ReadStored(std::vector<ZubMig::XDebt>* debts) override {
    std::vector<std::vector<std::string>> items;
    if (!ZubMig::ReadClusterList(ZubMig::kOwedAttribute, 3, &items)) return false;
    debts->clear();
    for (const auto& f : items) debts->push_back({f[0], f[1], f[2]});
    return true;
  }
  bool AddStored(const ZubMig::XDebt& d) override { return Change(d, true); }
  bool RemoveStored(const ZubMig::XDebt& d) override { return Change(d, false); }

  bool WritePending(const std::vector<ZubMig::XDebt>& debts) override {
    const std::string path = RecordPath();
    if (path.empty()) return false;
    // An empty list removes the record, and a record that is already absent still counts as
    // written.
    if (debts.empty()) return unlink(path.c_str()) == 0 || errno == ENOENT;
    std::string text;
    for (const ZubMig::XDebt& d : debts) text += Line(d) + '\n';
    MakeFolder(path);
    if (zub::WriteFileDurably(path, text, 0600)) return true;
    ZUBLIB_Log(LOG_ERR, "OwedOffline(62.r862): Cannot write %s: %s", path.c_str(), strerror(errno));
    return false;
  }

  // An unreadable or missing file gives the same empty list as no debts, and malformed lines are
  // dropped.
  std::vector<ZubMig::XDebt> ReadPending() override {
    std::vector<ZubMig::XDebt> debts;
    const std::string path = RecordPath();
    if (path.empty()) return debts;
    std::ifstream in(path);
    std::string line;
    ZubMig::XDebt d;
    while (std::getline(in, line))
      if (Parse(line, &d)) debts.push_back(d);
    return debts;
  }

 private:
  // Only the three fields reach the directory's list, so a debt's paid flag never changes which
  // value is added or removed.
  static bool Change(const ZubMig::XDebt& d, bool add) {
    return ZubMig::ChangeClusterList(ZubMig::kOwedAttribute, {d.resource, d.source, d.destination}, add);
  }
};

CDirectoryStore s_cxDirectory;
// Atomic so that each forwarding call below loads whichever store SetOwedStore put in place last.
std::atomic<ZubMig::IOwedStore*> s_pStore{&s_cxDirectory};

}  // namespace

ZubMig::IOwedStore::~IOwedStore() = default;

// A null store falls back to the directory and the local record.
void ZubMig::SetOwedStore(IOwedStore* store) { s_pStore.store(store ? store : &s_cxDirectory); }
ZubMig::IOwedStore& ZubMig::DirectoryOwedStore() { return s_cxDirectory; }

bool ZubMig::ReadStoredDebts(std::vector<XDebt>* debts) { return s_pStore.load()->ReadStored(debts); }
bool ZubMig::AddStoredDebt(const XDebt& debt) { return s_pStore.load()->AddStored(debt); }
bool ZubMig::RemoveStoredDebt(const XDebt& debt) { return s_pStore.load()->RemoveStored(debt); }
bool ZubMig::WritePendingRecord(const std::vector<XDebt>& debts) { return s_pStore.load()->WritePending(debts); }
std::vector<ZubMig::XDebt> ZubMig::ReadPendingRecord() { return s_pStore.load()->ReadPending(); }
