/*
 * Clears, checks, serializes and logs health tables. The XML form is a fixed tree: version,
 * originator, signature, sequence number and timestamp, then the bucket's name, sequence number
 * and timestamp, then each entry with its connection status and monitor reports. Every text value
 * is escaped by the XML library, and timestamps are written as separate sec and usec numbers. The
 * log form draws a box of one header line, one bucket line and one padded row per entry, and logs
 * each line separately.
 */
#include "healthtable.h"


#include <algorithm>
#include <string>
#include <vector>

#include "cimxml/xmltree.h"
#include "zub/zublog.h"
#include "zub/zubnames.h"
#include "zubeng/registration.h"

namespace ZubAff {

void ClearTableEntry(TableEntry* entry) {
  if (entry) entry->reports.clear();
}

// Empties each entry's reports before the entries themselves; a null table is ignored.
void ClearHealthTable(HealthTable* table) {
  if (!table) return;
  for (auto& e : table->entries) ClearTableEntry(&e.second);
  table->entries.clear();
}

// Accepts a name only if it is nonempty, no longer than kMaxTableName, and escapes without
// throwing; the escaped copy is discarded.
bool CarriableName(const std::string& name) {
  if (name.empty() || name.size() > kMaxTableName) return false;
  try {
    std::string scratch;
    CimXml::Xml::AppendEscaped(scratch, name);
    return true;
  } catch (std::exception&) {
    return false;
  }
}

namespace {

// Only the text is escaped; the tag is written as given, so callers pass literal tag names.
void Element(std::string& out, const char* tag, const std::string& text) {
  out += '<';
  out += tag;
  out += '>';
  CimXml::Xml::AppendEscaped(out, text);
  out += "</";
  out += tag;
  out += '>';
}

void Number(std::string& out, const char* tag, int64_t value) { Element(out, tag, std::to_string(value)); }
void Unsigned(std::string& out, const char* tag, uint32_t value) { Element(out, tag, std::to_string(value)); }

void Timestamp(std::string& out, const TimeVal& t) {
  out += "<timestamp>";
  Number(out, "sec", t.sec);
  Number(out, "usec", t.usec);
  out += "</timestamp>";
}

}  // namespace

// Elements always come in the same order, with version "1" first; entries and reports follow their
// maps' key order. No XML declaration is written.
std::string HealthTableToXML(const HealthTable* t) {
  std::string out = "<healthTable>";
  Element(out, "version", "1");
  Element(out, "originator", t->originator);
  Element(out, "signature", t->signature);
  Unsigned(out, "sequenceNumber", t->sequenceNumber);
  Timestamp(out, t->timestamp);
  out += "<bucket>";
  Element(out, "name", t->bucket.name);
  Unsigned(out, "sequenceNumber", t->bucket.sequenceNumber);
  Timestamp(out, t->bucket.timestamp);
  out += "</bucket><entries>";
  for (const auto& e : t->entries) {
    out += "<entry>";
    Element(out, "clusterName", e.second.clusterName);
    Number(out, "connectionStatus", e.second.connectionStatus);
    out += "<reports>";
    for (const auto& r : e.second.reports) {
      out += "<report>";
      Element(out, "monitorName", r.second.monitorName);
      Unsigned(out, "indication", r.second.indication);
      Timestamp(out, r.second.timestamp);
      out += "</report>";
    }
    out += "</reports></entry>";
  }
  out += "</entries></healthTable>";
  return out;
}

// Builds every line first so the box width can fit the longest one; names are padded on the right
// and statuses on the left. Example: entries "a" with status 0 and "bbb" with status -1 give
// widths 3 and 2, so the first row starts " a   :  0 : ".
void PrintHealthTable(const HealthTable* t) {
  if (!t) return;
  CDsmlString own = g_strClusterName;
  bool self = zub::SameName(t->originator.c_str(), own.GetString());
  std::vector<std::string> lines;
  char buf[512];
  // Lines longer than the 512-byte buffer are cut short by snprintf.
  snprintf(buf, sizeof buf, " '%s'%s : Sequence number = %u : Timestamp = %lld,%lld", t->originator.c_str(),
           self ? "(this cluster)" : "", t->sequenceNumber, static_cast<long long>(t->timestamp.sec),
           static_cast<long long>(t->timestamp.usec));
  std::string head = buf;
  snprintf(buf, sizeof buf, " Bucket Name=%s : Bucket Sequence=%u : Timestamp=%lld,%lld", t->bucket.name.c_str(),
           t->bucket.sequenceNumber, static_cast<long long>(t->bucket.timestamp.sec),
           static_cast<long long>(t->bucket.timestamp.usec));
  std::string bucket = buf;
  size_t nameWidth = 0, statusWidth = 0;
  for (const auto& e : t->entries) {
    nameWidth = std::max(nameWidth, e.first.size());
    statusWidth = std::max(statusWidth, std::to_string(e.second.connectionStatus).size());
  }
  std::vector<std::string> rows;
  for (const auto& e : t->entries) {
    std::string row = " " + e.first + std::string(nameWidth - e.first.size(), ' ') + " : ";
    std::string status = std::to_string(e.second.connectionStatus);
    row += std::string(statusWidth - status.size(), ' ') + status + " : ";
    bool first = true;
    for (const auto& r : e.second.reports) {
      if (!first) row += ",";
      first = false;
      row += r.first + "=" + std::to_string(static_cast<int32_t>(r.second.indication));
    }
    rows.push_back(row);
  }
  size_t width = std::max(head.size(), bucket.size());
  for (const auto& r : rows) width = std::max(width, r.size());
  // The extra column leaves at least one space before each right border; rules span the same width
  // between their corner characters.
  width += 1;
  auto content = [&](int line, const std::string& text) {
    std::string l = "|" + text + std::string(width - text.size(), ' ') + "|";
    ZUBLIB_Log(LOG_INFO, "AffCommon(%d.r862): %s", line, l.c_str());
  };
  auto rule = [&](int line, char left, char right) {
    std::string l = std::string(1, left) + std::string(width, '-') + std::string(1, right);
    ZUBLIB_Log(LOG_INFO, "AffCommon(%d.r862): %s", line, l.c_str());
  };
  rule(1405, '/', '\\');
  content(1415, head);
  content(1424, bucket);
  rule(1429, '|', '|');
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i) rule(1468, '|', '|');
    content(1462, rows[i]);
  }
  rule(1474, '\\', '/');
}

}  // namespace ZubAff
