// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// The cluster's identity as the directory helpers read it: copies of the
// registration's strings (the cluster object's distinguished name, the
// cluster's name) and its member flag, taken under the registration's guard.
#pragma once

#include <string>

namespace ZubEng {

std::string ClusterDN();
std::string ClusterName();
bool IsClusterMember();

// Sets all three at once (null strings count as empty); the membership
// callback does this in the daemon, tests do it directly.
void SetClusterIdentity(const char* dn, const char* name, bool member);

}  // namespace ZubEng
