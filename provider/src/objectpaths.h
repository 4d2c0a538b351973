// Object paths of the model's objects in a request's namespace: the key
// "InstanceID" is "Tarvex:ZUB:<class>:<identity>"; composite identities
// ("<name>:<DN>", "<rule id>:<owner DN>") are cut to 256 characters.
#pragma once

#include <string>

#include "cmpi/cmpiobjects.h"
#include "zub/zubrecords.h"

CmpiObjectPath ZubPrvClusterPath(const std::string& ns, const _XZUBCLUSTER& c);
CmpiObjectPath ZubPrvResourcePath(const std::string& ns, const _XZUBRESOURCE& r);
CmpiObjectPath ZubPrvResourceStatusPath(const std::string& ns, const _XZUBRESOURCE& r);
// `c` is the local cluster, whose DN the peer's identity carries.
CmpiObjectPath ZubPrvPeerPath(const std::string& ns, const _XZUBPEERSTATUS& ps, const _XZUBCLUSTER& c);
CmpiObjectPath ZubPrvXformPath(const std::string& ns, const _XZUBXFORM& x, const char* ownerDN);
CmpiObjectPath ZubPrvPreferredPeerPath(const std::string& ns, const _XZUBRESOURCEPEER& rp, const _XZUBRESOURCE& r);
// A path of the cluster services' own class (Tarvex_Cluster or
// Tarvex_ClusterResource) with the keys CreationClassName and Name.
CmpiObjectPath ZubPrvVekPath(const std::string& ns, uint32_t classId, const char* dn);

// The rule's identifier as text: "%08x:%08x:%08x:%08x".
std::string ZubPrvGuidText(const _XZUBGUID& g);
