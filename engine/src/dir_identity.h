// How the directory helpers learn the cluster's identity.
//
// The identity (the cluster object's distinguished name, the cluster's name
// and whether this node is a member) belongs to the cluster registration,
// which sets it from the membership callback. Until the registration is part
// of the library the helpers read it through these accessors, which hold
// their own copy; once it is, they read the registration's strings under its
// guard instead, and SetClusterIdentity sets those.
#pragma once

#include <string>

namespace ZubEng {

std::string ClusterDN();
std::string ClusterName();
bool IsClusterMember();

// Sets all three at once (null strings count as empty).
void SetClusterIdentity(const char* dn, const char* name, bool member);

}  // namespace ZubEng
