// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// The owed offlines: kept in memory by the node that ran the migration, with
// a small record beside them that only tells a later start-up what was lost.
#include "owedoffline.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <fstream>
#include <list>
#include <mutex>
#include <new>

#include "healwork.h"
#include "zub/zubdurable.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zub/zubroot.h"
#include "zubeng/errors.h"
#include "zubeng/migration.h"
#include "zubeng/registration.h"
#include "zubeng/workqueue.h"

namespace {

struct XOwed {
  std::string resource, source, destination;
  bool healing = false;  // its work item is queued or runs
};

std::mutex s_hMutex;
std::list<XOwed> s_lstOwed;

bool Same(const std::string& a, const char* b) { return zub::SameName(a.c_str(), b); }

std::string RecordPath() {
  try {
    return zub::RootPath(ZubMig::kOwedRecordFile);
  } catch (std::exception&) {
    return "";
  }
}

// Creates the record's folder, each missing level.
void MakeFolder(const std::string& file) {
  for (size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
    mkdir(file.substr(0, at).c_str(), 0755);
}

// The record follows the list (mutex held); a failure to write it costs
// only the start-up's report, and is logged.
void WriteRecord() {
  const std::string path = RecordPath();
  if (path.empty()) return;
  if (s_lstOwed.empty()) {
    unlink(path.c_str());
    return;
  }
  MakeFolder(path);
  // Tabs apart: a resource name may hold blanks.
  std::string text;
  for (const XOwed& o : s_lstOwed) text += o.resource + '\t' + o.source + '\t' + o.destination + '\n';
  if (!zub::WriteFileDurably(path, text, 0600))
    ZUBLIB_Log(LOG_ERR, "OwedOffline(66.r862): Cannot write %s: %s", path.c_str(), strerror(errno));
}

}  // namespace

void ZUBENG_OweOffline(const char* resource, const char* source, const char* destination) {
  if (!resource || !*resource || !source || !*source || !destination) return;
  std::lock_guard<std::mutex> lock(s_hMutex);
  try {
    bool found = false;
    for (XOwed& o : s_lstOwed)
      if (Same(o.resource, resource) && Same(o.source, source)) {
        o.destination = destination;
        found = true;
      }
    if (!found) s_lstOwed.push_back({resource, source, destination});
    WriteRecord();
  } catch (std::exception& e) {
    ZUBENG_TranslateStdException(e, "OwedOffline(80.r862):");
    return;
  }
  ZUBLIB_Log(LOG_NOTICE,
             "OwedOffline(84.r862): Resource %s is online at cluster %s while cluster %s could not be reached: "
             "its offline there is owed",
             resource, destination, source);
}

void ZUBENG_PeerReportsPrimary(const char* peer, const std::vector<std::string>& resources) {
  if (!peer || resources.empty() || !g_bMaster.load()) return;
  std::lock_guard<std::mutex> lock(s_hMutex);
  for (XOwed& o : s_lstOwed) {
    if (o.healing || !Same(o.source, peer)) continue;
    bool named = false;
    for (const std::string& r : resources) named = named || Same(o.resource, r.c_str());
    if (!named) continue;
    ZUBLIB_Log(LOG_NOTICE,
               "OwedOffline(100.r862): Cluster %s reports resource %s primary, which runs at cluster %s: scheduling "
               "its owed offline",
               o.source.c_str(), o.resource.c_str(), o.destination.c_str());
    CHealWork* work = nullptr;
    try {
      work = new CHealWork(o.resource.c_str(), o.source.c_str(), o.destination.c_str());
    } catch (std::bad_alloc&) {
      ZUBLIB_Log(LOG_ERR, "OwedOffline(107.r862): Cannot schedule the offline of resource %s at cluster %s: %d",
                 o.resource.c_str(), o.source.c_str(), static_cast<int>(ERR_NO_MEMORY));
      continue;
    }
    if (!g_cxWorkQueue.AddWork(work)) {
      work->Destroy(true);
      ZUBLIB_Log(LOG_ERR, "OwedOffline(107.r862): Cannot schedule the offline of resource %s at cluster %s: %d",
                 o.resource.c_str(), o.source.c_str(), static_cast<int>(ERR_LOCK));
      continue;
    }
    o.healing = true;
  }
}

void ZubMig::HealEnded(const char* resource, const char* source, EHealEnd end) {
  std::lock_guard<std::mutex> lock(s_hMutex);
  for (auto it = s_lstOwed.begin(); it != s_lstOwed.end(); ++it) {
    if (!Same(it->resource, resource) || !Same(it->source, source)) continue;
    if (end == HEAL_RETRY) {
      it->healing = false;
    } else {
      s_lstOwed.erase(it);
      WriteRecord();
    }
    return;
  }
}

void ZUBENG_ReportLostOwedOfflines() {
  const std::string path = RecordPath();
  if (path.empty()) return;
  std::ifstream in(path);
  if (!in) return;
  std::string line;
  while (std::getline(in, line)) {
    const size_t one = line.find('\t'), two = one == std::string::npos ? one : line.find('\t', one + 1);
    if (two == std::string::npos) continue;
    ZUBLIB_Log(LOG_WARNING,
               "OwedOffline(140.r862): The offline of resource %s owed by cluster %s (online at cluster %s) was held "
               "by the daemon's previous run and is not kept: check where the resource runs",
               line.substr(0, one).c_str(), line.substr(one + 1, two - one - 1).c_str(), line.substr(two + 1).c_str());
  }
  in.close();
  unlink(path.c_str());
}

std::vector<std::string> ZubMig::OwedOfflines() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  std::vector<std::string> out;
  for (const XOwed& o : s_lstOwed)
    out.push_back(o.resource + " " + o.source + " " + o.destination + (o.healing ? " (asked)" : ""));
  return out;
}

void ZubMig::ForgetOwedOfflines() {
  std::lock_guard<std::mutex> lock(s_hMutex);
  s_lstOwed.clear();
  WriteRecord();
}
