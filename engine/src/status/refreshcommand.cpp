// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The refresh command line, the names it may carry, and the nodes it goes to.
#include "status/refreshcommand.h"

#include <cstdio>
#include <cstring>

#include "zub/zubrecords.h"
#include "zubeng/refresh.h"

// The name becomes one argument of a command line that the cluster services
// split at blanks and quotes: only characters that need no quoting may go.
bool ZUBENG_IsRefreshableName(const char* resource) {
  if (!resource || !*resource) return false;
  size_t length = 0;
  for (const char* p = resource; *p; ++p, ++length) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok || length >= ZUB_NAME_SIZE - 1) return false;
  }
  return true;
}

bool ZubEng::FormatRefreshCommand(int cluster, uint32_t clusterRevision, const char* resource,
                                  uint32_t resourceRevision, char* line, size_t size) {
  int n = std::snprintf(line, size, "cluster refresh ");
  if (n > 0 && static_cast<size_t>(n) < size && cluster)
    n += std::snprintf(line + n, size - n, "-p %d ", static_cast<int>(clusterRevision));
  if (n > 0 && static_cast<size_t>(n) < size && resource && *resource) {
    if (std::strcmp(resource, "*") == 0)
      n += std::snprintf(line + n, size - n, "-r");
    else
      n += std::snprintf(line + n, size - n, "-r %s.%d", resource,
                         static_cast<int>(resourceRevision));
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

uint32_t ZubEng::RefreshNodeMask(uint32_t nodeNumber) {
  return nodeNumber < 32 ? ~(1u << nodeNumber) : 0xFFFFFFFFu;
}
