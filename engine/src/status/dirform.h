// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The directory form of the cached records: turning a cluster or resource
// entry into its record, and the modification list that writes a record back
// (which the other units' directory changes use as well).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "directory/attrs.h"
#include "dsml/dsmlentry.h"
#include "zub/zubrecords.h"

namespace ZubStatus {

// The attribute and class names every engine unit uses.
using namespace ZubEng::Names;

CDsmlAttribute Attribute(const CDsmlEntry& entry, EAttr attr);

// The cluster entry into the record: flags, revision, name, the lists in the
// directory's order (values that do not parse are skipped) and the texts.
// The DN is the caller's. 0, or 1007 (the lists not reached stay empty).
uint32_t ReadClusterEntry(const CDsmlEntry& entry, _XZUBCLUSTER* cluster);
// The resource entry into the cached data: the record's flags, revision,
// name, DN, location, lists and texts, and the data's current revision.
// 0, or 1007.
uint32_t ReadResourceEntry(const CDsmlEntry& entry, _XZUBRESOURCEDATA* data);

// One directory modification request in the making.
class CModList {
 public:
  void Add(EAttr attr, const std::string& value);
  void AddClass(EClass objectClass);
  void Replace(EAttr attr, const std::string& value);
  // The whole attribute, or one value of it.
  void Delete(EAttr attr);
  void DeleteValue(EAttr attr, const std::string& value);
  // Deletes the attribute when the entry has values of it: the start of
  // rewriting a multi-valued attribute.
  void DeleteIfPresent(const CDsmlEntry& entry, EAttr attr);

  // ZUBLIB_ModifyEntry of the list.
  uint32_t Apply(const char* name, bool byResourceName);
  const std::vector<CDsmlModification>& Modifications() const { return m_vMods; }

 private:
  void Push(CDsmlModification::OPERATOR op, EAttr attr, const std::string* value);
  std::vector<CDsmlModification> m_vMods;
};

// Adds one value per element of the record's lists, in list order. Each
// returns 0, or the code of a document that cannot be made.
uint32_t AddClusterValues(const _XZUBCLUSTER& cluster, CModList* mods);
uint32_t AddResourceValues(const _XZUBRESOURCE& resource, CModList* mods);

}  // namespace ZubStatus
