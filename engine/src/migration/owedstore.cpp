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

#include "dsml/dsmlentry.h"
#include "zub/zubdurable.h"
#include "zub/zublog.h"
#include "zub/zubroot.h"
#include "zubeng/directory.h"
#include "zubeng/registration.h"

namespace {

// Tabs apart: a resource name may hold blanks.
std::string Line(const ZubMig::XDebt& d) { return d.resource + '\t' + d.source + '\t' + d.destination; }

bool Parse(const std::string& line, ZubMig::XDebt* d) {
  const size_t one = line.find('\t');
  const size_t two = one == std::string::npos ? one : line.find('\t', one + 1);
  if (two == std::string::npos || one == 0 || two == one + 1) return false;
  *d = {line.substr(0, one), line.substr(one + 1, two - one - 1), line.substr(two + 1)};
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
  CDsmlEntry entry;
  const CDsmlString dn = g_strClusterDN.Get();
  if (ZUBLIB_ReadEntry(dn.GetString(), false, &entry) != 0) return false;
  debts->clear();
  for (const CDsmlString& value : entry.GetAttribute(CDsmlString(kOwedAttribute)).GetStringValueArray()) {
    XDebt d;
    if (Parse(std::string(value.GetString(), value.GetLength()), &d)) debts->push_back(d);
  }
  return true;
}

bool ZubMig::WriteStoredDebts(const std::vector<XDebt>& debts) {
  if (IOwedStore* store = s_pStore.load()) return store->WriteStored(debts);
  CDsmlAttribute attribute{CDsmlString(kOwedAttribute)};
  for (const XDebt& d : debts) {
    const std::string line = Line(d);
    if (!attribute.AddValue(CDsmlString(line.c_str(), line.size()))) return false;
  }
  // A replace without values removes the attribute.
  CDsmlModification mod(CDsmlModification::OP_REPLACE, attribute);
  const CDsmlString dn = g_strClusterDN.Get();
  return ZUBLIB_ModifyEntry(dn.GetString(), false, &mod, 1) == 0;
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
