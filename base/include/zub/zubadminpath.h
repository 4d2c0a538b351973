// Splits a control file's path into its pieces below the admin volume, for
// the engine, the control files and the object manager alike.
#pragma once

#include <strings.h>

#include <string>

namespace zub {

// How the volume form's "_ADMIN:" is matched.
enum EAdminVolume { ADMIN_VOLUME_EXACT, ADMIN_VOLUME_ANY_CASE };

// `path` in the volume form "_ADMIN:\a\b" or in the node form `nodeRoot`
// followed by "/a/b" (`nodeRoot` such as "/admin"). Each piece between two
// separators, empty ones included, goes in order to `take`, which returns
// false to refuse the path. False when the path has neither form or a piece
// was refused.
template <typename Take>
bool SplitAdminPath(const std::string& path, const std::string& nodeRoot, EAdminVolume volume, Take take) {
  const size_t root = nodeRoot.size();
  const bool isVolume = volume == ADMIN_VOLUME_ANY_CASE
                            ? path.size() >= 7 && strncasecmp(path.c_str(), "_ADMIN:", 7) == 0
                            : path.compare(0, 7, "_ADMIN:") == 0;
  std::string rest;
  char separator;
  if (isVolume) {
    rest = path.substr(7);
    separator = '\\';
  } else if (path.compare(0, root, nodeRoot) == 0 && (path.size() == root || path[root] == '/')) {
    rest = path.substr(root);
    separator = '/';
  } else {
    return false;
  }
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(separator, start);
    if (end == std::string::npos) end = rest.size();
    if (!take(rest.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace zub
