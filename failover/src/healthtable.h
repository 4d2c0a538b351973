// Health tables: one cluster's view of the group (per peer cluster the
// seconds its connection has been down and each monitor's last report), and
// the document they travel in.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zubeng/polymorph.h"

namespace ZubAff {

// A time of day; both halves 64-bit so that times after 2038 survive.
struct TimeVal {
  int64_t sec = 0;
  int64_t usec = 0;
  bool operator==(const TimeVal& o) const { return sec == o.sec && usec == o.usec; }
  bool operator!=(const TimeVal& o) const { return !(*this == o); }
  bool operator<(const TimeVal& o) const { return sec < o.sec || (sec == o.sec && usec < o.usec); }
};

struct HealthReport {
  std::string monitorName;
  uint32_t indication = 0;
  TimeVal timestamp;
};

struct TableEntry {
  std::string clusterName;
  int64_t connectionStatus = 0;  // seconds down, 0 while up
  std::map<std::string, HealthReport> reports;
};

// The round ("bucket") a table belongs to.
struct BucketId {
  std::string name;
  uint32_t sequenceNumber = 0;
  TimeVal timestamp;
};

class HealthTable : public CPolymorph {
 public:
  const char* Name() const override { return "HealthTable"; }
  void Dump(void*) const override {}

  std::string originator;
  uint32_t sequenceNumber = 0;
  std::string signature = ".";
  std::map<std::string, TableEntry> entries;
  TimeVal timestamp;
  BucketId bucket;
};

void ClearTableEntry(TableEntry* entry);
void ClearHealthTable(HealthTable* table);

// Names longer than this do not fit the records that carry them onward.
constexpr size_t kMaxTableName = 128;
// A cluster or monitor name that a table may hold: 1 to 128 bytes, all of
// them characters an XML document can carry.
bool CarriableName(const std::string& name);

// The table's document, texts escaped. Throws on a text that no XML
// document can carry, and std::bad_alloc.
std::string HealthTableToXML(const HealthTable* table);
// A new table read from a document; null when it is not a readable table of
// version 1. The caller owns the table.
HealthTable* XMLToHealthTable(const std::string& xml);
// The table as a box of log lines.
void PrintHealthTable(const HealthTable* table);

}  // namespace ZubAff
