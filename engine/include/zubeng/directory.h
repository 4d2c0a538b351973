// The engine's directory helpers: distinguished names of resources, reading,
// searching and modifying one directory entry, classifying directory objects,
// deciding whether an object belongs to this cluster, the pool and volume
// information of a pool resource, hexadecimal text, and one request sent into
// a control file of this or a peer cluster.
//
// They keep no state: every directory call runs the gateway program once over
// its own connection, so any thread may call them. The cluster's identity
// (distinguished name, name, membership) is the one the cluster registration
// keeps.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "dsml/dsmlentry.h"
#include "dsml/dsmlstring.h"
#include "zub/zubrecords.h"

// ---- Classification bits (ZUBLIB_ClassifyObject) ----
// At most one class bit is set; the master IP resource excludes them all.
#define OBJ_VOLUME_RESOURCE 0x00000001u     // class vEKVolumeResource
#define OBJ_CLUSTER_RESOURCE 0x00000002u    // class vEKClusterResource
#define OBJ_RESOURCE_TEMPLATE 0x00000004u   // class vEKResourceTemplate
#define OBJ_MASTER_IP_RESOURCE 0x00000010u  // cn "Master_IP_Address_Resource", any case
#define OBJ_VIRTUAL_SERVER 0x00000020u      // class vEKOLMServer
#define OBJ_LEGACY_CLUSTER 0x00000040u      // class vEKBorvaneCluster (the cluster object)
#define OBJ_FILE_SERVER 0x00000100u         // class oLMServer
#define OBJ_VOLUME 0x00000200u              // class Volume
#define OBJ_POOL 0x00000400u                // class qorfsPool
#define OBJ_SECONDARY 0x40000000u           // first vEKZUBState value is exactly "1"
#define OBJ_ZUB_ENABLED 0x80000000u         // vEKZUBRevision has a value

// One volume of a pool resource.
typedef struct XZUBPOOLVOLUME {
  char szName[ZUB_NAME_SIZE];  // first hostResourceName of the volume entry
  char szDN[ZUB_DN_SIZE];      // the vEKVolumes value
} XZUBPOOLVOLUME;

// The pool information of one pool resource; the caller provides the record.
typedef struct XZUBPOOLINFO {
  char szResourceDN[ZUB_DN_SIZE];  // the resource entry's DN as the directory gave it
  char szPoolDN[ZUB_DN_SIZE];      // first qorfsPool of the first volume
  char szServerDN[ZUB_DN_SIZE];    // first vEKOLMServer of the resource
  uint32_t dwVolumeCount;          // entries filled in pVolumes
  XZUBPOOLVOLUME* pVolumes;        // malloc'ed; ZUBLIB_FreePoolVolInfo releases it
} XZUBPOOLINFO;

// A value escaped for a relative distinguished name ("cn=<value>"): the
// characters that separate or quote (, + " \ < > ; =), a leading blank or '#',
// a trailing blank and control characters are escaped with a backslash.
std::string ZUBENG_EscapeDNValue(const char* value);

// "CN=<name>,<cluster DN>" with the name escaped as distinguished names
// require. 1006 for a null dn, a name that is empty or longer than 128
// characters, or a DN longer than 256 characters (never cut).
uint32_t ZUBLIB_GetResourceDN(const char* name, CDsmlString* dn);

// Reads one entry with all its attributes: by resource name (DN from
// ZUBLIB_GetResourceDN, whose 1006 is returned as is) or by DN. 1010 when the
// read fails.
uint32_t ZUBLIB_ReadEntry(const char* name, bool byResourceName, CDsmlEntry* entry);

// Appends the entries one level below baseDN whose objectClass equals
// objectClass. 1010 when the search fails.
uint32_t ZUBLIB_SearchEntry(const char* baseDN, const char* objectClass,
                            std::vector<CDsmlEntry>* entries);

// Applies `count` modifications in array order to one entry, named as for
// ZUBLIB_ReadEntry. 1011 when the modification fails.
uint32_t ZUBLIB_ModifyEntry(const char* name, bool byResourceName, CDsmlModification* mods,
                            unsigned long count);

// The classification bits of an entry; 0 while this node is not a member.
void ZUBLIB_ClassifyObject(CDsmlEntry& entry, unsigned int* bits);
// The same for an entry read first; a failed read classifies as 0.
void ZUBLIB_ClassifyObject(const char* name, bool byResourceName, unsigned int* bits);

// Whether the object named by dn belongs to this cluster. With followHost a
// volume or pool is judged by its host server (one level only).
bool ZUBLIB_InternalIsObjectForThisCluster(const char* dn, bool followHost);

// Clears `info`, then fills it for the pool resource `resourceName`; with
// withVolumes also the volume list, in the order of vEKVolumes up to the
// first volume that cannot be read (a list that cannot be allocated stays
// empty). 0, the failure of a read (the resource, or the first volume for the
// pool DN), 1018 for a resource that is not a volume resource, 1006 for a
// value that does not fit its field (never cut). The volume count is always
// the number of entries filled. The caller calls ZUBLIB_FreePoolVolInfo also
// after a failure.
uint32_t ZUBLIB_GetPoolVolInfo(const char* resourceName, XZUBPOOLINFO* info, bool withVolumes);
// Releases the volume list; 0.
uint32_t ZUBLIB_FreePoolVolInfo(XZUBPOOLINFO* info);

// Hexadecimal tables: entry n of the first holds the two lower-case digits of
// n, high digit first (the two bytes in memory order); the second maps a
// character's byte value to its digit value, 255 for a non-digit.
extern const uint16_t g_wBinToHexTable[256];
extern const unsigned char g_chHexToBinTable[256];

// Two lower-case digits per byte, no terminating zero; *textLength becomes
// 2 × length. 1006 for a null pointer, 1009 when *textLength is too small.
uint32_t ZUBLIB_BinToHex(const unsigned char* data, unsigned long length, char* text,
                         unsigned long* textLength);
// The bytes of hexadecimal text (either letter case); *dataLength becomes
// length / 2. 1006 for a null pointer, an odd length or a character that is
// not a hexadecimal digit (nothing is written then), 1009 when *dataLength is
// too small.
uint32_t ZUBLIB_HexToBin(const char* text, unsigned long length, unsigned char* data,
                         unsigned long* dataLength);

extern "C" {

// 1 when dn (1 to 256 characters) names an object of this cluster, else 0.
int ZUBLIB_IsObjectForThisCluster(const char* dn);

// Writes `request` into the control file `path` of the cluster `cluster`
// (null, empty, "." or this cluster's name in any letter case: this cluster)
// and reads the reply until the element `tag` is closed ("</tag>" or
// "<tag/>") or the file ends. The reply goes into `result` (tag 24), also the
// part read before a failure.
//
// This cluster: `path` names a file under the node's "/admin", either as
// "/admin/..." or as "_ADMIN:\...\..."; it is opened below the installation
// root's "/admin" without following links (1006 for any other path, 1008
// when it cannot be opened, written or read). A peer: through the peer file
// opener (zubeng/peerfile.h); 1020 when there is none or the peer cannot be
// reached, 1008 when the peer's file reports a failure.
//
// Either way the reply is limited to ZUBENG_REMOTE_REPLY_MAX bytes (1009
// beyond) and the reading to ZUBENG_REMOTE_DEADLINE_SECONDS (1029 after;
// checked between reads, so one read that blocks is bounded by the file
// system or by the CIM client's receive time-out).
// 1006 for an empty path, request or tag or a result without tag 24.
uint32_t ZUBLIB_RemoteRequest(const char* cluster, const char* path, const char* request,
                              const char* tag, _XZUBREMOTERESULT* result);
}

// Limits of one control-file request.
#define ZUBENG_REMOTE_REPLY_MAX (16u * 1024u * 1024u)
#define ZUBENG_REMOTE_DEADLINE_SECONDS 120
