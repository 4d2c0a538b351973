/*
 * Works out, from a request's object path, which daemon data a request needs and which resource it
 * names. Process resets the resource name and maps the class name to a class id.
 * ProcessProgenitorIDs then turns the class id into a data mask. For classes that need resources,
 * FindResource parses a key and may narrow the mask for rule paths. Copy transfers the name, mask
 * and class id together. The results stay in the object's three fields for the caller to read.
 */
#include "progenitor.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "providercommon.h"
#include "zub/zublog.h"

// The starting state is an empty name, no data and class id 0.
CProgenitor::CProgenitor() : m_szResource{}, m_dwDataMask(0), m_dwClassId(0) {}

void CProgenitor::Copy(const CProgenitor& other) {
  std::memcpy(m_szResource, other.m_szResource, sizeof m_szResource);
  m_dwDataMask = other.m_dwDataMask;
  m_dwClassId = other.m_dwClassId;
}

// A class outside these lists gets mask 0, so Process parses no key for it. A peer needs
// connections as well, for its user name, and a rule may need either cluster or resource data
// until its key is parsed.
uint32_t CProgenitor::ProcessProgenitorIDs(uint32_t classId) {
  uint32_t mask;
  switch (classId) {
    case ZUBPRV_CLUSTER:
    case ZUBPRV_VEK_CLUSTER:
    case ZUBPRV_CLUSTER_PROGENITOR_ASSN:
    case ZUBPRV_PEER_ASSN:
    case ZUBPRV_CLUSTER_XFORM_ASSN:
      mask = ZUBPRV_DATA_CLUSTER;
      break;
    case ZUBPRV_RESOURCE:
    case ZUBPRV_RESOURCE_STATUS:
    case ZUBPRV_PREFERRED_PEER:
    case ZUBPRV_VEK_RESOURCE:
    case ZUBPRV_RESOURCE_PROGENITOR_ASSN:
    case ZUBPRV_RESOURCE_STATUS_ASSN:
    case ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN:
    case ZUBPRV_RESOURCE_XFORM_ASSN:
      mask = ZUBPRV_DATA_RESOURCES;
      break;
    case ZUBPRV_PEER:
      mask = ZUBPRV_DATA_CLUSTER | ZUBPRV_DATA_CONNECTIONS;
      break;
    case ZUBPRV_XFORM:
    case ZUBPRV_CLUSTER_RESOURCE_ASSN:
      mask = ZUBPRV_DATA_CLUSTER | ZUBPRV_DATA_RESOURCES;
      break;
    default:
      mask = 0;
      break;
  }
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "Progenitor(285.r862): CProgenitor::ProcessProgenitorIDs: Base=%d, Progenitor=%d",
               static_cast<int>(classId), static_cast<int>(mask));
  return mask;
}

namespace {

// The reference key of a resource-side association that holds the
// resource's path; null for every other class.
const char* ResourceRole(uint32_t classId) {
  // Classes without roles, and roles classes not listed below, return null, and Process then falls
  // back to the path's own InstanceID.
  const XZUBPRVROLES* roles = ZubPrvRoles(classId);
  if (!roles) return nullptr;
  switch (classId) {
    case ZUBPRV_RESOURCE_PROGENITOR_ASSN:
    case ZUBPRV_CLUSTER_RESOURCE_ASSN:
      return roles->second;
    case ZUBPRV_RESOURCE_STATUS_ASSN:
    case ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN:
    case ZUBPRV_RESOURCE_XFORM_ASSN:
      return roles->first;
    default:
      return nullptr;
  }
}

}  // namespace

// Returns the index of the first match at or after `from`, or npos. For "cn=R1,cn=C1", the plain
// search from 0 gives 0, and the comma search from 3 gives 5.
size_t ZubPrvFindCn(const char* text, size_t from, bool comma) {
  const char* what = comma ? ",cn=" : "cn=";
  const size_t n = comma ? 4 : 3;
  const size_t length = std::strlen(text);
  // Writing the test as i + n <= length avoids the unsigned underflow that length - n would give
  // on short text.
  for (size_t i = from; i + n <= length; ++i)
    if (strncasecmp(text + i, what, n) == 0) return i;
  return std::string::npos;
}

// The resource name lies between the first "cn=" and the ",cn=" behind it.
// Letter case is ignored in both, so "CN=R1,cn=C1" names R1. A rule key
// without the second part names the cluster's rule.
CMPIrc CProgenitor::FindResource(const CmpiObjectPath& path, const char* key, bool ruleKey) {
  CmpiData value = path.getKey(key);
  // A missing or null key cannot name a resource.
  if (value.isNullValue()) return CMPI_RC_ERR_INVALID_PARAMETER;
  const char* text = value.getCString();
  if (ruleKey && ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "Progenitor(87.r862): CProgenitor::Process: check ClusterXform_ID Instance=%s", text);
  const size_t cn = ZubPrvFindCn(text, 0, false);
  if (cn == std::string::npos) return CMPI_RC_ERR_INVALID_PARAMETER;
  const size_t begin = cn + 3;
  const size_t end = ZubPrvFindCn(text, begin, true);
  // With no ",cn=" after the first "cn=", only a rule key stays valid: for "x:cn=C1", cn is 2 and
  // begin is 5, so the key names the cluster's rule and only cluster data is needed.
  if (end == std::string::npos) {
    if (!ruleKey) return CMPI_RC_ERR_INVALID_PARAMETER;
    m_dwDataMask = ZUBPRV_DATA_CLUSTER;
    return CMPI_RC_OK;
  }
  // A name that the daemon's name field cannot hold, or no name at all,
  // names no resource (an empty name would ask the daemon for all of them).
  if (end == begin || end - begin > ZUB_NAME_SIZE - 1) return CMPI_RC_ERR_INVALID_PARAMETER;
  // For "CN=R1,cn=C1", cn is 0, begin is 3 and end is 5, so the two characters "R1" are copied and
  // terminated.
  std::memcpy(m_szResource, text + begin, end - begin);
  m_szResource[end - begin] = '\0';
  // A rule that names a resource needs only resource data, so the cluster bit set by
  // ProcessProgenitorIDs is dropped.
  if (ruleKey) m_dwDataMask = ZUBPRV_DATA_RESOURCES;
  if (!ruleKey && ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "Progenitor(139.r862): CProgenitor::Process: check ClusterResource_ID name=%s", m_szResource);
  return CMPI_RC_OK;
}

CMPIrc CProgenitor::Process(const CmpiObjectPath& path) {
  // The name is cleared first, so a class that reads no key leaves no name behind from an earlier
  // call.
  m_szResource[0] = '\0';
  m_dwClassId = ZUBPRV_ClassNameToID(path.getClassName().charPtr());
  m_dwDataMask = ProcessProgenitorIDs(m_dwClassId);
  CMPIrc rc = CMPI_RC_OK;
  if (m_dwDataMask & ZUBPRV_DATA_RESOURCES) {
    if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "Progenitor(72.r862): CProgenitor::Process: check ClusterResource_ID");
    // Rules reach this branch because their mask includes resource data. FindResource then decides
    // which of the two data kinds they really need.
    if (m_dwClassId == ZUBPRV_XFORM) {
      if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "Progenitor(79.r862): CProgenitor::Process: check ClusterXform_ID");
      rc = FindResource(path, kZubPrvInstanceID, true);
    } else if (m_dwClassId == ZUBPRV_VEK_RESOURCE) {
      if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "Progenitor(130.r862): CProgenitor::Process: check ClusterResource_ID");
      rc = FindResource(path, kZubPrvName, false);
    } else if (const char* role = ResourceRole(m_dwClassId)) {
      // An association has no InstanceID: its resource end's path names the
      // resource, so that getInstance finds what enumeration returned.
      rc = FindResource(static_cast<CmpiObjectPath>(path.getKey(role)), kZubPrvInstanceID, false);
    } else {
      if (ZubPrvDebug()) {
        CmpiData key = path.getKey(kZubPrvInstanceID);
        ZUBLIB_Log(LOG_DEBUG, "Progenitor(182.r862): CProgenitor::Process: default key=%s", key.toString().c_str());
      }
      rc = FindResource(path, kZubPrvInstanceID, false);
    }
    // On failure the name is cleared, but the mask from ProcessProgenitorIDs stays, so the caller
    // has to check rc.
    if (rc != CMPI_RC_OK) m_szResource[0] = '\0';
  }
  if (ZubPrvDebug())
    ZUBLIB_Log(LOG_DEBUG, "Progenitor(229.r862): CProgenitor::Process: Reference=%d, ProgenitorID=%d, ProgenitorName=%s",
               static_cast<int>(m_dwClassId), static_cast<int>(m_dwDataMask), m_szResource);
  return rc;
}
