// Cluster: registration with the cluster services, this node's membership, and their events.
// The cluster's identity as the SDK gives it: distinguished name, name and
// address, set when the node joins and emptied when it leaves.
#include "cluster/clusteridentity.h"

#include <cstdio>
#include <exception>

#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zubeng/errors.h"
#include "zubeng/registration.h"

// The join path in membership.cpp fetches all three again only while the DN is empty, so an empty
// DN marks the identity as not yet known.
CGuardedDsmlString g_strClusterDN;
CGuardedDsmlString g_strClusterName;
CGuardedDsmlString g_strClusterIPAddress;

namespace {
// Prefixes for the log lines and error translations of each value.
constexpr const char* kWhereDN = "Common(1040.r862):";
constexpr const char* kWhereName = "Common(1069.r862):";
constexpr const char* kWhereAddress = "Common(1102.r862):";
}  // namespace

// Every "." becomes ",": "a.b" gives "a,b"; null gives the empty string.
std::string ZubEng::CommaDN(const char* dotted) {
  std::string dn(dotted ? dotted : "");
  for (char& c : dn)
    if (c == '.') c = ',';
  return dn;
}

std::string ZubEng::AddressText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address & 0xFF, (address >> 8) & 0xFF,
                (address >> 16) & 0xFF, (address >> 24) & 0xFF);
  return text;
}

// An empty value is stored as the empty string, so that the next join asks
// the SDK again.
uint32_t ZubEng::StoreClusterDN(const char* dotted) {
  std::string dn = CommaDN(dotted);
  if (dn.empty()) {
    ZUBLIB_Log(LOG_ERR, "%s The cluster services gave an empty cluster DN", kWhereDN);
    g_strClusterDN.Clear();
  } else {
    g_strClusterDN.Set(CDsmlString(dn.c_str(), dn.size()));
  }
  return ERR_SUCCESS;
}

uint32_t ZubEng::StoreClusterName(const char* name) {
  // Null and empty are treated alike; unlike the DN and address, this case returns an error code.
  if (!name || !*name) {
    ZUBLIB_Log(LOG_ERR, "%s The cluster services gave an empty cluster name", kWhereName);
    g_strClusterName.Clear();
    return ERR_NO_MEMORY;
  }
  g_strClusterName.Set(CDsmlString(name));
  return ERR_SUCCESS;
}

uint32_t ZubEng::StoreClusterIPAddress(uint32_t address) {
  if (address == 0)
    ZUBLIB_Log(LOG_ERR, "%s The cluster services gave no cluster address", kWhereAddress);
  g_strClusterIPAddress.Set(CDsmlString(AddressText(address).c_str()));
  return ERR_SUCCESS;
}

// Called on leave, so that the next join fetches the identity again.
void ZubEng::ClearClusterIdentity() {
  g_strClusterDN.Clear();
  g_strClusterName.Clear();
  g_strClusterIPAddress.Clear();
}

uint32_t ZUBENG_GetClusterDN(VEK_HANDLE handle) {
  try {
    // The buffer starts zeroed, and its last byte is forced to zero after the call, so a DN that
    // fills the buffer is still terminated before StoreClusterDN reads it.
    char dn[VEK_DN_SIZE] = {};
    _VEK_RETURN rc = VEK_ClusterDN(handle, dn);
    // On an SDK failure the stored value is left as it was.
    if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, kWhereDN);
    dn[sizeof dn - 1] = '\0';
    return ZubEng::StoreClusterDN(dn);
  } catch (std::exception& e) {
    // An exception from building the strings becomes a status code instead of leaving the
    // function.
    return ZUBENG_TranslateStdException(e, kWhereDN);
  }
}

uint32_t ZUBENG_GetClusterName(VEK_HANDLE handle) {
  try {
    char name[VEK_CLUSTER_NAME_SIZE] = {};
    uint32_t length = 128;
    _VEK_RETURN rc = VEK_ClusterName(handle, name, &length);
    if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, kWhereName);
    name[sizeof name - 1] = '\0';
    return ZubEng::StoreClusterName(name);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, kWhereName);
  }
}

uint32_t ZUBENG_GetClusterIPAddress(VEK_HANDLE handle) {
  try {
    uint32_t address = 0;
    _VEK_RETURN rc = VEK_ClusterIPAddress(handle, &address);
    if (rc != VEK_OK) return ZUBLIB_TranslateVekError(rc, kWhereAddress);
    return ZubEng::StoreClusterIPAddress(address);
  } catch (std::exception& e) {
    return ZUBENG_TranslateStdException(e, kWhereAddress);
  }
}
