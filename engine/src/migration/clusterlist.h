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

std::string JoinFields(const std::vector<std::string>& fields);
// False when `line` has fewer than `fields` fields or an empty one before
// the last (which takes the rest of the line).
bool SplitFields(const std::string& line, size_t fields, std::vector<std::string>* out);

}  // namespace ZubMig
