// The verbs of "ZUB_Config.cmd" (groups zubConfig and clusterReport).
#pragma once

#include "vfsverb.h"

namespace ZubVfs {

uint32_t GetClusterInfoVerb(CVerb& verb);
uint32_t SetClusterInfoVerb(CVerb& verb);
uint32_t SetCredentialsVerb(CVerb& verb);
uint32_t GetResourceInfoVerb(CVerb& verb);
uint32_t SetResourceInfoVerb(CVerb& verb);
uint32_t GetPeerDataVerb(CVerb& verb);
uint32_t ListClusterResourcesVerb(CVerb& verb);
uint32_t GetClusterReportVerb(CVerb& verb);

// "<zubPool/>", "<zubTemplate/>" or "<zubResource/>" for the cluster
// services' type text of a resource enabled for the group.
std::string ZubType(const std::string& type);

}  // namespace ZubVfs
