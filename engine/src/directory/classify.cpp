// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Classifying directory objects and deciding whether they belong to this
// cluster.
#include <string.h>
#include <strings.h>

#include <string>

#include "directory/attrs.h"
#include "directory/dn.h"
#include "directory/identity.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"

namespace {

using namespace ZubEng::Names;
using ZubEng::DsmlText;
using ZubEng::FirstValue;

// Compared without regard to case; a matching CN decides the class before any objectClass value is
// looked at.
const char kMasterIpResource[] = "Master_IP_Address_Resource";

// Class and bit, in the order the classes are tried.
const struct {
  // objectClass values are taken in the entry's order and each is tried against the whole table,
  // so the first value with any match decides the class bit.
  EClass objectClass;
  unsigned int bit;
} kClassBits[] = {
    {CLASS_VOLUMERESOURCE, OBJ_VOLUME_RESOURCE}, {CLASS_CLUSTERRESOURCE, OBJ_CLUSTER_RESOURCE},
    {CLASS_RESOURCETEMPLATE, OBJ_RESOURCE_TEMPLATE}, {CLASS_VIRTUALSERVER, OBJ_VIRTUAL_SERVER},
    {CLASS_LEGACYCLUSTER, OBJ_LEGACY_CLUSTER}, {CLASS_FILESERVER, OBJ_FILE_SERVER},
    {CLASS_FSVOLUME, OBJ_VOLUME}, {CLASS_FSPOOL, OBJ_POOL},
};

}  // namespace

void ZUBLIB_ClassifyObject(CDsmlEntry& entry, unsigned int* bits) {
  if (!bits) return;
  *bits = 0;
  // A node that is not a cluster member gets 0 for every object, because bits were cleared just
  // above.
  if (!ZubEng::IsClusterMember()) return;
  try {
    if (ZubEng::SameTextIgnoringCase(FirstValue(entry, ATTR_CN), kMasterIpResource)) {
      *bits = OBJ_MASTER_IP_RESOURCE;
    } else {
      CDsmlAttribute classes = entry.GetAttribute(CDsmlString(ZubEng::AttrName(ATTR_OBJECTCLASS)));
      for (const CDsmlString& value : classes.GetStringValueArray()) {
        std::string v = DsmlText(value);
        for (const auto& c : kClassBits) {
          if (v == ZubEng::ClassName(c.objectClass)) {
            *bits = c.bit;
            break;
          }
        }
        if (*bits) break;
      }
    }
    // Both state bits are ORed onto the class bit: ZUB-enabled when the revision attribute has any
    // value, secondary only when the state's first value is exactly "1".
    if (entry.GetAttribute(CDsmlString(ZubEng::AttrName(ATTR_ZUBREVISION))).Size() > 0) *bits |= OBJ_ZUB_ENABLED;
    if (FirstValue(entry, ATTR_STATE) == "1") *bits |= OBJ_SECONDARY;
  } catch (...) {
    // Values are copied on the way; without memory the object stays unclassified.
    *bits = 0;
  }
}

void ZUBLIB_ClassifyObject(const char* name, bool byResourceName, unsigned int* bits) {
  if (!bits) return;
  CDsmlEntry entry;
  // A failed read is classified as an empty entry, so no prior value of entry leaks into the
  // result.
  if (ZUBLIB_ReadEntry(name, byResourceName, &entry) != 0) entry = CDsmlEntry();
  ZUBLIB_ClassifyObject(entry, bits);
}

// followHost lets a volume or pool be judged by its host server; the recursive call passes false,
// so at most one hop is followed.
bool ZUBLIB_InternalIsObjectForThisCluster(const char* dn, bool followHost) {
  try {
    CDsmlEntry entry;
    if (ZUBLIB_ReadEntry(dn, false, &entry) != 0) return false;
    unsigned int bits = 0;
    ZUBLIB_ClassifyObject(entry, &bits);
    std::string clusterDN = ZubEng::ClusterDN();
    // Masking keeps an object that is also marked enabled or secondary in its class's case.
    switch (bits & 0x0FFFFFFFu) {  // without the four state bits
      case OBJ_VOLUME_RESOURCE:
      case OBJ_CLUSTER_RESOURCE:
      case OBJ_RESOURCE_TEMPLATE:
      case OBJ_MASTER_IP_RESOURCE:
      case OBJ_VIRTUAL_SERVER:
        // Resources and virtual servers belong here when their parent DN is this cluster's DN,
        // compared without regard to case.
        return ZubEng::SameTextIgnoringCase(ZubEng::ParentDN(dn), clusterDN);
      case OBJ_LEGACY_CLUSTER:
        // A legacy cluster object belongs only when it is this cluster's object itself.
        return ZubEng::SameTextIgnoringCase(dn, clusterDN);
      case OBJ_FILE_SERVER:
        return ZubEng::SameTextIgnoringCase(FirstValue(entry, ATTR_BORVANECLUSTER), clusterDN);
      case OBJ_VOLUME:
      case OBJ_POOL: {
        if (!followHost) return false;
        std::string host = FirstValue(entry, ATTR_HOSTSERVER);
        return !host.empty() && ZUBLIB_InternalIsObjectForThisCluster(host.c_str(), false);
      }
      default:
        return false;
    }
  } catch (...) {
    // Any exception, including one from the recursive host check, counts as not belonging.
    return false;
  }
}

extern "C" int ZUBLIB_IsObjectForThisCluster(const char* dn) {
  if (!dn) return 0;
  size_t length = strnlen(dn, ZUB_DN_SIZE);
  // Rejects an empty DN and one with no NUL in its first ZUB_DN_SIZE bytes, where strnlen returns
  // ZUB_DN_SIZE.
  if (length == 0 || length > ZUB_DN_SIZE - 1) return 0;
  return ZUBLIB_InternalIsObjectForThisCluster(dn, true) ? 1 : 0;
}
