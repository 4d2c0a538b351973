/*
 * Case-insensitive name equality: a null pointer never matches, views must also have equal
 * lengths, and fields compare at most ZUB_NAME_SIZE characters.
 */
#include <strings.h>

#include "zub/zubnames.h"
#include "zub/zubrecords.h"

namespace zub {

bool SameName(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool SameNameField(const char* field, const char* name) {
  return field && name && strncasecmp(field, name, ZUB_NAME_SIZE) == 0;
}

}  // namespace zub
