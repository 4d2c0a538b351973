// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Names for the positions in g_ppszZubAttrs and g_ppszZubClasses, so that no
// engine unit indexes them by a bare number, and the reading of one value.
#pragma once

#include <string>

#include "dsml/dsmlentry.h"
#include "zub/zubrecords.h"

namespace ZubEng {

// A namespace of their own, so that a unit may take in the names alone
// (using namespace ZubEng::Names).
inline namespace Names {

// In the order of the tables (base/src/names.cpp); the names follow the
// directory's texts (ATTR_PEERS is vEKZUBPeers).
enum EAttr : int {
  ATTR_OBJECTCLASS = 0, ATTR_CN = 1, ATTR_REVISION = 2,
  // A pool resource: its server, volumes and pool, a volume's resource.
  ATTR_OLMSERVER = 3, ATTR_VOLUMES = 4, ATTR_POOL = 5, ATTR_RESOURCE = 6,
  ATTR_ZUBREVISION = 7,  // vEKZUBRevision: the object takes part in the group
  ATTR_SCRIPTS = 8,      // vEKZUBScripts: transformation rules
  ATTR_PEERS = 9, ATTR_PEERAUTH = 10, ATTR_LUNMAP = 11, ATTR_STATE = 12,
  ATTR_SETTINGS = 13, ATTR_NODEMAP = 14,
  ATTR_LOADSCRIPTS = 15, ATTR_UNLOADSCRIPTS = 16,  // vEKZUBLoadSettings, vEKZUBUnloadSettings
  ATTR_PRIORITY = 17, ATTR_FAILOVERMODE = 18,
  ATTR_BORVANECLUSTER = 19, ATTR_HOSTSERVER = 20, ATTR_HOSTRESOURCENAME = 21, ATTR_ASSOCIATIONS = 22,
  ATTR_AFFSTATE = 23, ATTR_AFFMONITORS = 24, ATTR_AFFRULES = 25, ATTR_AFFSETTINGS = 26,
};

enum EClass : int {
  CLASS_CLUSTER = 0, CLASS_VOLUMERESOURCE = 1, CLASS_CLUSTERRESOURCE = 2, CLASS_RESOURCE = 3,
  CLASS_POOL = 4, CLASS_VOLUME = 5, CLASS_SERVER = 6,  // vEKZUBPool, vEKZUBVolume, vEKZUBServer
  CLASS_LEGACYCLUSTER = 7, CLASS_VIRTUALSERVER = 8, CLASS_RESOURCETEMPLATE = 9, CLASS_FILESERVER = 10,
  CLASS_FSVOLUME = 11, CLASS_FSPOOL = 12,  // the file system's own volume and pool objects
};

}  // namespace Names

inline const char* AttrName(EAttr attr) { return g_ppszZubAttrs[attr]; }
inline const char* ClassName(EClass objectClass) { return g_ppszZubClasses[objectClass]; }

// A DSML string as text, embedded NULs included.
std::string DsmlText(const CDsmlString& text);
// The first value of the attribute as text; empty when it has none.
std::string FirstValue(const CDsmlEntry& entry, EAttr attr);

}  // namespace ZubEng
