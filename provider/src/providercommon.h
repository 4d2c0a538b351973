// The provider's model tables: class ids, method ids, the class names and
// association roles, and the translation of status codes into CMPI return
// codes.
#pragma once

#include <stdint.h>

// Class ids are bit masks: data and result masks combine them.
enum : uint32_t {
  ZUBPRV_CLUSTER = 0x1,
  ZUBPRV_RESOURCE = 0x2,
  ZUBPRV_PEER = 0x4,
  ZUBPRV_RESOURCE_STATUS = 0x8,
  ZUBPRV_XFORM = 0x10,
  ZUBPRV_PREFERRED_PEER = 0x20,
  ZUBPRV_VEK_CLUSTER = 0x40,   // the cluster services' own classes, only referenced
  ZUBPRV_VEK_RESOURCE = 0x80,
  ZUBPRV_CLUSTER_PROGENITOR_ASSN = 0x10000,
  ZUBPRV_RESOURCE_PROGENITOR_ASSN = 0x20000,
  ZUBPRV_CLUSTER_RESOURCE_ASSN = 0x40000,
  ZUBPRV_PEER_ASSN = 0x80000,
  ZUBPRV_CLUSTER_XFORM_ASSN = 0x100000,
  ZUBPRV_RESOURCE_STATUS_ASSN = 0x200000,
  ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN = 0x400000,
  ZUBPRV_RESOURCE_XFORM_ASSN = 0x800000,
  ZUBPRV_ALL_CLASSES = 0xFF003F,
};

// Data mask: which daemon records a request needs.
enum : uint32_t {
  ZUBPRV_DATA_CLUSTER = 0x1,      // message 1
  ZUBPRV_DATA_RESOURCES = 0x2,    // message 2
  ZUBPRV_DATA_CONNECTIONS = 0x4,  // message 0
};

enum : uint32_t {
  ZUBPRV_METHOD_RECEIVE_HEALTH_TABLE = 1,
  ZUBPRV_METHOD_REPORT_CLUSTER_HEALTH = 2,
  ZUBPRV_METHOD_OFFLINE = 4,
  ZUBPRV_METHOD_ONLINE = 8,
  ZUBPRV_METHOD_POST_MIGRATE_CLEANUP = 16,
};

extern "C" {
// By name, ignoring case; "" gives every served class, an unknown name 0.
uint32_t ZUBPRV_ClassNameToID(const char* name);
// By name, ignoring case; 0 for a method the provider does not serve.
uint32_t ZUBPRV_MethodToID(const char* name);
// Status code to CMPI return code; every non-zero code is logged.
uint32_t ZUBPRV_TranslateZubError(uint32_t code);
}

// The class name of a single class id (nullptr for anything else).
const char* ZubPrvClassName(uint32_t classId);

// The two reference roles of an association class id (nullptr otherwise).
struct XZUBPRVROLES {
  const char* first;   // GroupComponent, ManagedElement or Antecedent
  const char* second;  // PartComponent, SettingData or Dependent
};
const XZUBPRVROLES* ZubPrvRoles(uint32_t assocId);

// The keys of the referenced cluster services' classes.
extern const char kZubPrvCreationClassName[];
extern const char kZubPrvName[];
extern const char kZubPrvInstanceID[];

// Shown in log lines for a text that may be null.
inline const char* ZubPrvShow(const char* text) { return text ? text : "(null)"; }

// True while debug lines are wanted (g_nLogLevel above 0).
bool ZubPrvDebug();
