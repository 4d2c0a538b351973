// Comparison of cluster, peer and resource names: letter case never counts.
#pragma once

#include <string_view>

namespace zub {

// Both present and equal but for letter case.
bool SameName(const char* a, const char* b);
// Equal lengths and equal but for letter case up to the first zero byte.
bool SameName(std::string_view a, std::string_view b);
// A name held in a fixed record field (ZUB_NAME_SIZE bytes) against another:
// never reads past the field, whether or not it holds its terminator.
bool SameNameField(const char* field, const char* name);

}  // namespace zub
