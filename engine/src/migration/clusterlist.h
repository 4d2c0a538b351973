// Migration: moving a resource between clusters, the source's clean-up, and offlines owed to it.
// Lists the cluster keeps in its own directory object, where every node of
// the cluster reads them: one value per item, its fields tabs apart (a
// resource name may hold blanks).
#pragma once

#include <string>
#include <vector>

namespace ZubMig {

// The values of `attribute` in this cluster's directory object, each split
// into its fields; a value that SplitFields refuses is skipped. False when the object cannot be read.
bool ReadClusterList(const char* attribute, size_t fields, std::vector<std::vector<std::string>>* items);

// Adds `item` to `attribute`, or removes it, as one change of that value
// alone: nodes changing other items at the same time lose nothing. True
// when the list then holds it (or no longer does), false when that cannot
// be made so.
bool ChangeClusterList(const char* attribute, const std::vector<std::string>& item, bool add);

// Tests: the cluster's directory object in place of the directory, so
// that the lists above run as they do against it.
class IClusterObject {
 public:
  enum EChange { CHANGE_ADD, CHANGE_DELETE };
  virtual ~IClusterObject();
  // The values of `attribute`; false when the object cannot be read.
  virtual bool Values(const char* attribute, std::vector<std::string>* values) = 0;
  // One modification as the directory applies it: an add refused when a
  // value is there already, a delete refused when one is missing. False
  // when it is refused or the write fails (it may have been applied all the same).
  virtual bool Modify(const char* attribute, EChange change, const std::vector<std::string>& values) = 0;
};
// Null: the directory again. Not while a list is read or changed.
void SetClusterObject(IClusterObject* object);

std::string JoinFields(const std::vector<std::string>& fields);
// False when `line` has fewer than `fields` fields or an empty one before
// the last (which takes the rest of the line).
bool SplitFields(const std::string& line, size_t fields, std::vector<std::string>* out);

}  // namespace ZubMig
