#include "dir_identity.h"

#include <mutex>

namespace ZubEng {
namespace {

// Read by any thread, written by the membership callback: copies under a lock.
std::mutex g_cxIdentityMutex;
std::string g_strIdentityDN;
std::string g_strIdentityName;
bool g_bIdentityMember = false;

}  // namespace

std::string ClusterDN() {
  std::lock_guard<std::mutex> lock(g_cxIdentityMutex);
  return g_strIdentityDN;
}

std::string ClusterName() {
  std::lock_guard<std::mutex> lock(g_cxIdentityMutex);
  return g_strIdentityName;
}

bool IsClusterMember() {
  std::lock_guard<std::mutex> lock(g_cxIdentityMutex);
  return g_bIdentityMember;
}

void SetClusterIdentity(const char* dn, const char* name, bool member) {
  std::lock_guard<std::mutex> lock(g_cxIdentityMutex);
  g_strIdentityDN = dn ? dn : "";
  g_strIdentityName = name ? name : "";
  g_bIdentityMember = member;
}

}  // namespace ZubEng
