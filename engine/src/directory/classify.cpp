// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Classifying directory objects and deciding whether they belong to this
// cluster.
#include <string.h>
#include <strings.h>

#include <string>

#include "directory/dn.h"
#include "directory/identity.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"

namespace {

const char kMasterIpResource[] = "Master_IP_Address_Resource";

// Class table index and bit, in the order the classes are tried.
const struct {
  int index;
  unsigned int bit;
} kClassBits[] = {
    {1, OBJ_VOLUME_RESOURCE}, {2, OBJ_CLUSTER_RESOURCE}, {9, OBJ_RESOURCE_TEMPLATE},
    {8, OBJ_VIRTUAL_SERVER},  {7, OBJ_LEGACY_CLUSTER},   {10, OBJ_FILE_SERVER},
    {11, OBJ_VOLUME},         {12, OBJ_POOL},
};

std::string Text(const CDsmlString& s) { return std::string(s.GetString(), s.GetLength()); }

std::string FirstValue(const CDsmlEntry& entry, int attr) {
  return Text(entry.GetAttribute(CDsmlString(g_ppszZubAttrs[attr])).GetStringValue());
}

}  // namespace

void ZUBLIB_ClassifyObject(CDsmlEntry& entry, unsigned int* bits) {
  if (!bits) return;
  *bits = 0;
  if (!ZubEng::IsClusterMember()) return;
  try {
    if (ZubEng::SameTextIgnoringCase(FirstValue(entry, 1), kMasterIpResource)) {
      *bits = OBJ_MASTER_IP_RESOURCE;
    } else {
      CDsmlAttribute classes = entry.GetAttribute(CDsmlString(g_ppszZubAttrs[0]));
      for (const CDsmlString& value : classes.GetStringValueArray()) {
        std::string v = Text(value);
        for (const auto& c : kClassBits) {
          if (v == g_ppszZubClasses[c.index]) {
            *bits = c.bit;
            break;
          }
        }
        if (*bits) break;
      }
    }
    if (entry.GetAttribute(CDsmlString(g_ppszZubAttrs[7])).Size() > 0) *bits |= OBJ_ZUB_ENABLED;
    if (FirstValue(entry, 12) == "1") *bits |= OBJ_SECONDARY;
  } catch (...) {
    // Values are copied on the way; without memory the object stays unclassified.
    *bits = 0;
  }
}

void ZUBLIB_ClassifyObject(const char* name, bool byResourceName, unsigned int* bits) {
  if (!bits) return;
  CDsmlEntry entry;
  if (ZUBLIB_ReadEntry(name, byResourceName, &entry) != 0) entry = CDsmlEntry();
  ZUBLIB_ClassifyObject(entry, bits);
}

bool ZUBLIB_InternalIsObjectForThisCluster(const char* dn, bool followHost) {
  try {
    CDsmlEntry entry;
    if (ZUBLIB_ReadEntry(dn, false, &entry) != 0) return false;
    unsigned int bits = 0;
    ZUBLIB_ClassifyObject(entry, &bits);
    std::string clusterDN = ZubEng::ClusterDN();
    switch (bits & 0x0FFFFFFFu) {  // without the four state bits
      case OBJ_VOLUME_RESOURCE:
      case OBJ_CLUSTER_RESOURCE:
      case OBJ_RESOURCE_TEMPLATE:
      case OBJ_MASTER_IP_RESOURCE:
      case OBJ_VIRTUAL_SERVER:
        return ZubEng::SameTextIgnoringCase(ZubEng::ParentDN(dn), clusterDN);
      case OBJ_LEGACY_CLUSTER:
        return ZubEng::SameTextIgnoringCase(dn, clusterDN);
      case OBJ_FILE_SERVER:
        return ZubEng::SameTextIgnoringCase(FirstValue(entry, 19), clusterDN);
      case OBJ_VOLUME:
      case OBJ_POOL: {
        if (!followHost) return false;
        std::string host = FirstValue(entry, 20);
        return !host.empty() && ZUBLIB_InternalIsObjectForThisCluster(host.c_str(), false);
      }
      default:
        return false;
    }
  } catch (...) {
    return false;
  }
}

extern "C" int ZUBLIB_IsObjectForThisCluster(const char* dn) {
  if (!dn) return 0;
  size_t length = strnlen(dn, ZUB_DN_SIZE);
  if (length == 0 || length > ZUB_DN_SIZE - 1) return 0;
  return ZUBLIB_InternalIsObjectForThisCluster(dn, true) ? 1 : 0;
}
