// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// Finding a cached resource by name without walking the list: a refresh
// looks up every resource the cluster services list, so a walk would make
// it grow with the square of their number.
#include <string.h>

#include "statusinternal.h"

std::string CZubStatus::ResourceKey(const char* name) {
  std::string key(name ? name : "", name ? strnlen(name, ZUB_NAME_SIZE) : 0);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

_XZUBRESOURCEDATA* CZubStatus::FindResource(const char* name) {
  if (!name) return nullptr;
  auto it = m_xResourceIndex.find(ResourceKey(name));
  // The key folds only ASCII letters; the comparison has the last word.
  if (it == m_xResourceIndex.end() || !ZubStatus::SameName(it->second->xResource.szName, name)) return nullptr;
  return it->second;
}

void CZubStatus::IndexResource(_XZUBRESOURCEDATA* d, const std::string& previousKey) {
  if (!previousKey.empty()) {
    auto old = m_xResourceIndex.find(previousKey);
    if (old != m_xResourceIndex.end() && old->second == d) m_xResourceIndex.erase(old);
  }
  std::string key = ResourceKey(d->xResource.szName);
  // The newest record of a name is the one found, as at the head of the list.
  if (!key.empty()) m_xResourceIndex[key] = d;
}

void CZubStatus::UnindexResource(const _XZUBRESOURCEDATA* d) {
  auto it = m_xResourceIndex.find(ResourceKey(d->xResource.szName));
  if (it != m_xResourceIndex.end() && it->second == d) m_xResourceIndex.erase(it);
}
