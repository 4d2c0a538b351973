// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Tab-separated lists in the cluster's directory object.
#include "clusterlist.h"

#include <atomic>

#include "dsml/dsmlentry.h"
#include "zubeng/directory.h"
#include "zubeng/registration.h"

namespace {
std::atomic<ZubMig::IClusterObject*> s_pObject{nullptr};
}  // namespace

ZubMig::IClusterObject::~IClusterObject() = default;

void ZubMig::SetClusterObject(IClusterObject* object) { s_pObject.store(object); }

std::string ZubMig::JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  // Single tabs between fields and none before the first: {"a", "b c"} gives "a\tb c", and no
  // fields give "".
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  return line;
}

bool ZubMig::SplitFields(const std::string& line, size_t fields, std::vector<std::string>* out) {
  out->clear();
  size_t from = 0;
  for (size_t i = 0; i < fields; ++i) {
    // The last field takes the rest of the line.
    const size_t tab = i + 1 < fields ? line.find('\t', from) : std::string::npos;
    // Fewer tabs than fields are needed refuses the line.
    if (i + 1 < fields && tab == std::string::npos) return false;
    out->push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
    // Only the last field may be empty: with 3 fields, "a\t\tc" is refused at its second field,
    // while "a\tb\t" gives "a", "b" and "".
    if (out->back().empty() && i + 1 < fields) return false;
    from = tab + 1;
  }
  return true;
}

bool ZubMig::ReadClusterList(const char* attribute, size_t fields, std::vector<std::vector<std::string>>* items) {
  std::vector<std::string> lines;
  // When the object cannot be read, `items` is left as it was.
  if (IClusterObject* object = s_pObject.load()) {
    if (!object->Values(attribute, &lines)) return false;
  } else {
    CDsmlEntry entry;
    const CDsmlString dn = g_strClusterDN.Get();
    if (ZUBLIB_ReadEntry(dn.GetString(), false, &entry) != 0) return false;
    for (const CDsmlString& value : entry.GetAttribute(CDsmlString(attribute)).GetStringValueArray())
      lines.emplace_back(value.GetString(), value.GetLength());
  }
  items->clear();
  std::vector<std::string> item;
  // A refused value is skipped rather than failing the read. `item` is reused because SplitFields
  // clears it each time.
  for (const std::string& line : lines)
    if (SplitFields(line, fields, &item)) items->push_back(item);
  return true;
}

namespace {

bool ChangeValue(const char* attribute, const std::string& line, bool add) {
  if (ZubMig::IClusterObject* object = s_pObject.load())
    return object->Modify(attribute, add ? ZubMig::IClusterObject::CHANGE_ADD : ZubMig::IClusterObject::CHANGE_DELETE,
                          {line});
  CDsmlAttribute value{CDsmlString(attribute)};
  if (!value.AddValue(CDsmlString(line.c_str(), line.size()))) return false;
  CDsmlModification mod(add ? CDsmlModification::OP_ADD : CDsmlModification::OP_DELETE, value);
  const CDsmlString dn = g_strClusterDN.Get();
  return ZUBLIB_ModifyEntry(dn.GetString(), false, &mod, 1) == 0;
}

}  // namespace

bool ZubMig::ChangeClusterList(const char* attribute, const std::vector<std::string>& item, bool add) {
  const std::string line = JoinFields(item);
  if (ChangeValue(attribute, line, add)) return true;
  // Adding a value that is there, or removing one that is not, is refused
  // as any failure is: the list tells which it was.
  std::vector<std::vector<std::string>> items;
  // The reread splits values into as many fields as `item` has.
  if (!ReadClusterList(attribute, item.size(), &items)) return false;
  bool there = false;
  for (const auto& i : items) there = there || JoinFields(i) == line;
  // Adding an item that is there gives there = true and add = true, so true. Removing one that is
  // absent gives false == false, so true as well.
  return there == add;
}
