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

std::string Line(const ZubMig::XDebt& d) { return ZubMig::JoinFields({d.resource, d.source, d.destination}); }

bool Parse(const std::string& line, ZubMig::XDebt* d) {
  std::vector<std::string> f;
  if (!ZubMig::SplitFields(line, 3, &f)) return false;
  *d = {f[0], f[1], f[2]};
  return true;
}

std::string RecordPath() {
  try {
    return zub::RootPath(ZubMig::kOwedRecordFile);
  } catch (std::exception&) {
    return "";
  }
}

// Creates each missing level of the file's folder.
void MakeFolder(const std::string& file) {
  for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
    mkdir(file.substr(0, at).c_str(), 0755);
}

std::atomic<ZubMig::IOwedStore*> s_pStore{nullptr};

}  // namespace

ZubMig::IOwedStore::~IOwedStore() = default;

void ZubMig::SetOwedStore(IOwedStore* store) { s_pStore.store(store); }

bool ZubMig::ReadStoredDebts(std::vector<XDebt>* debts) {
  if (IOwedStore* store = s_pStore.load()) return store->ReadStored(debts);
  std::vector<std::vector<std::string>> items;
  if (!ReadClusterList(kOwedAttribute, 3, &items)) return false;
  debts->clear();
  for (const auto& f : items) debts->push_back({f[0], f[1], f[2]});
  return true;
}

bool ZubMig::WriteStoredDebts(const std::vector<XDebt>& debts) {
  if (IOwedStore* store = s_pStore.load()) return store->WriteStored(debts);
  std::vector<std::vector<std::string>> items;
  for (const XDebt& d : debts) items.push_back({d.resource, d.source, d.destination});
  return WriteClusterList(kOwedAttribute, items);
}

bool ZubMig::WritePendingRecord(const std::vector<XDebt>& debts) {
  if (IOwedStore* store = s_pStore.load()) return store->WritePending(debts);
  const std::string path = RecordPath();
  if (path.empty()) return false;
  if (debts.empty()) return unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string text;
  for (const XDebt& d : debts) text += Line(d) + '\n';
  MakeFolder(path);
  if (zub::WriteFileDurably(path, text, 0600)) return true;
  ZUBLIB_Log(LOG_ERR, "OwedOffline(62.r862): Cannot write %s: %s", path.c_str(), strerror(errno));
  return false;
}

std::vector<ZubMig::XDebt> ZubMig::ReadPendingRecord() {
  if (IOwedStore* store = s_pStore.load()) return store->ReadPending();
  std::vector<XDebt> debts;
  const std::string path = RecordPath();
  if (path.empty()) return debts;
  std::ifstream in(path);
  std::string line;
  XDebt d;
  while (std::getline(in, line))
    if (Parse(line, &d)) debts.push_back(d);
  return debts;
}
