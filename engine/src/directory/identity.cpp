// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Copies of the cluster's identity, and setting it.
#include "directory/identity.h"

#include "zubeng/registration.h"

namespace ZubEng {

std::string ClusterDN() {
  CDsmlString dn = g_strClusterDN;
  return std::string(dn.GetString(), dn.GetLength());
}

std::string ClusterName() {
  CDsmlString name = g_strClusterName;
  return std::string(name.GetString(), name.GetLength());
}

bool IsClusterMember() { return g_bMember != 0; }

void SetClusterIdentity(const char* dn, const char* name, bool member) {
  if (dn && *dn) g_strClusterDN.Set(CDsmlString(dn)); else g_strClusterDN.Clear();
  if (name && *name) g_strClusterName.Set(CDsmlString(name)); else g_strClusterName.Clear();
  g_bMember = member ? 1 : 0;
}

}  // namespace ZubEng
