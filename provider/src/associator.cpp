/*
 * Turns a source object path and the caller's association-class, result-class and role filters
 * into two bit masks: the result classes (or association classes) to return and the extra data
 * records to fetch. Process resolves the source through CProgenitor, then picks a routine by its
 * class id. That routine seeds the result mask with everything the class is joined to and ANDs it
 * down once per filter given. A filter value the routine's list does not name empties the mask.
 * Both masks are reset at the start of each Process. ZubPrvAssociationsBetween maps a source class
 * and result mask back to the joining association classes.
 */
#include "associator.h"

#include <strings.h>

#include "providercommon.h"
#include "zub/zublog.h"

namespace {

// ANDing with all ones leaves the mask unchanged, so where a routine has a single candidate a
// matching filter keeps it and only a non-matching one clears it.
const uint32_t kWhole = 0xFFFFFFFFu;  // a single-valued cell keeps the whole mask

// Result and association class names are given to NarrowByClass, which compares them by the id
// ZUBPRV_ClassNameToID returns, not as strings.
const char kCluster[] = "Tarvex_FarwatchCluster";
const char kResource[] = "Tarvex_FarwatchClusterResource";
const char kPeer[] = "Tarvex_FarwatchClusterPeer";
const char kStatus[] = "Tarvex_FarwatchClusterResourceStatus";
const char kXform[] = "Tarvex_FarwatchClusterXform";
const char kPreferredPeer[] = "Tarvex_FarwatchClusterResourcePreferredPeer";
const char kVekCluster[] = "Tarvex_Cluster";
const char kVekResource[] = "Tarvex_ClusterResource";
const char kProgenitorAssn[] = "Tarvex_FarwatchClusterProgenitorAssn";
const char kResourceProgenitorAssn[] = "Tarvex_FarwatchClusterResourceProgenitorAssn";
const char kResourceAssn[] = "Tarvex_FarwatchClusterResourceAssn";
const char kPeerAssn[] = "Tarvex_FarwatchClusterPeerAssn";
const char kXformAssn[] = "Tarvex_FarwatchClusterXformAssn";
const char kResourceStatusAssn[] = "Tarvex_FarwatchClusterResourceStatusAssn";
const char kResourcePreferredPeerAssn[] = "Tarvex_FarwatchClusterResourcePreferredPeerAssn";
const char kResourceXformAssn[] = "Tarvex_FarwatchClusterResourceXformAssn";

// "%s" makes the line print as plain text even if it holds a percent sign; nothing is logged
// unless ZubPrvDebug() is on.
void Debug(const char* line) {
  if (ZubPrvDebug()) ZUBLIB_Log(LOG_DEBUG, "%s", line);
}

}  // namespace

// Both the filter and each list name are turned into class ids. An unknown filter (id 0) can never
// match, so it clears the mask. Only the first matching entry is applied. Example: mask
// RESOURCE|PEER|XFORM|VEK_CLUSTER with filter kPeerAssn becomes PEER.
void CZubAssociationBase::NarrowByClass(const char* filter, std::initializer_list<XZUBPRVNARROW> list) {
  if (!filter) return;
  const uint32_t id = ZUBPRV_ClassNameToID(filter);
  for (const XZUBPRVNARROW& n : list) {
    if (id != 0 && id == ZUBPRV_ClassNameToID(n.name)) {
      m_dwResultMask &= n.bits;
      return;
    }
  }
  m_dwResultMask = 0;
}

// Roles are compared as strings with strcasecmp, so "partcomponent" matches "PartComponent"; the
// first matching entry is the only one applied.
void CZubAssociationBase::NarrowByRole(const char* filter, std::initializer_list<XZUBPRVNARROW> list) {
  if (!filter) return;
  for (const XZUBPRVNARROW& n : list) {
    if (strcasecmp(filter, n.name) == 0) {
      m_dwResultMask &= n.bits;
      return;
    }
  }
  m_dwResultMask = 0;
}

// Copies the resolved progenitor and both masks, so the copy answers DataMask and ResultMask as
// the original does.
void CZubAssociationBase::CopyBase(const CZubAssociationBase& other) {
  m_xProgenitor.Copy(other.m_xProgenitor);
  m_dwResultMask = other.m_dwResultMask;
  m_dwDataAdded = other.m_dwDataAdded;
}

// --- associators ----------------------------------------------------------------

CMPIrc CAssociator::Process(const CmpiObjectPath& source, const char* assocClass, const char* resultClass,
                            const char* role, const char* resultRole) {
  Debug("Associator(54.r862): Associator::Process: BEGIN");
  // Resetting first means a failed progenitor or an unhandled class leaves empty masks, not the
  // masks of an earlier call.
  m_dwResultMask = 0;
  m_dwDataAdded = 0;
  // A failure from resolving the source is returned unchanged, with both masks still zero.
  CMPIrc rc = m_xProgenitor.Process(source);
  if (rc != CMPI_RC_OK) return rc;
  // The Vek cluster and Vek resource classes are not handled here and fall to the failure case.
  // CReferences::Process accepts them.
  switch (m_xProgenitor.ClassId()) {
    case ZUBPRV_CLUSTER: ProcessClusterAssociations(assocClass, resultClass, role, resultRole); break;
    case ZUBPRV_RESOURCE: ProcessClusterResourceAssociations(assocClass, resultClass, role, resultRole); break;
    case ZUBPRV_PEER: ProcessClusterPeerAssociations(assocClass, resultClass, role, resultRole); break;
    case ZUBPRV_RESOURCE_STATUS:
      ProcessClusterResourceStatusAssociations(assocClass, resultClass, role, resultRole);
      break;
    case ZUBPRV_XFORM: ProcessClusterXformAssociations(assocClass, resultClass, role, resultRole); break;
    case ZUBPRV_PREFERRED_PEER:
      ProcessClusterResourcePreferredPeerAssoc(assocClass, resultClass, role, resultRole);
      break;
    default: rc = CMPI_RC_ERR_FAILED; break;
  }
  // The logged ResultID is the final mask after all narrowing.
  if (ZubPrvDebug()) {
    ZUBLIB_Log(LOG_DEBUG,
               "Associator(122.r862): CAssociator::Process: AssocClass=%s, ResultClass=%s, Role=%s, ResultRole=%s, "
               "ResultID=%d",
               ZubPrvShow(assocClass), ZubPrvShow(resultClass), ZubPrvShow(role), ZubPrvShow(resultRole),
               static_cast<int>(m_dwResultMask));
    ZUBLIB_Log(LOG_DEBUG, "Associator(123.r862): Associator::Process: END");
  }
  return rc;
}

void CAssociator::ProcessClusterAssociations(const char* assocClass, const char* resultClass, const char* role,
                                             const char* resultRole) {
  Debug("Associator(141.r862): Associator::ProcessClusterAssociations: BEGIN");
  // Seeds every class a cluster associates with. Each narrowing can only clear bits, so filters
  // intersect. Example: assocClass kPeerAssn leaves PEER, and a role of "ManagedElement" then
  // leaves XFORM & PEER, which is 0.
  m_dwResultMask = ZUBPRV_RESOURCE | ZUBPRV_PEER | ZUBPRV_XFORM | ZUBPRV_VEK_CLUSTER;
  NarrowByClass(assocClass, {{kResourceAssn, ZUBPRV_RESOURCE},
                             {kPeerAssn, ZUBPRV_PEER},
                             {kXformAssn, ZUBPRV_XFORM},
                             {kProgenitorAssn, ZUBPRV_VEK_CLUSTER}});
  NarrowByClass(resultClass, {{kResource, ZUBPRV_RESOURCE},
                              {kPeer, ZUBPRV_PEER},
                              {kXform, ZUBPRV_XFORM},
                              {kVekCluster, ZUBPRV_VEK_CLUSTER}});
  // `role` is the part the source plays in the association, `resultRole` the part of the far end.
  // "GroupComponent" keeps both RESOURCE and PEER because the cluster plays it in both
  // associations.
  NarrowByRole(role, {{"GroupComponent", ZUBPRV_RESOURCE | ZUBPRV_PEER},
                      {"ManagedElement", ZUBPRV_XFORM},
                      {"Dependent", ZUBPRV_VEK_CLUSTER}});
  NarrowByRole(resultRole, {{"PartComponent", ZUBPRV_RESOURCE | ZUBPRV_PEER},
                            {"SettingData", ZUBPRV_XFORM},
                            {"Antecedent", ZUBPRV_VEK_CLUSTER}});
  // Data bits are added only after narrowing, so resource or peer records are asked for only when
  // such results can still appear.
  if (m_dwResultMask & ZUBPRV_RESOURCE) m_dwDataAdded |= ZUBPRV_DATA_RESOURCES;
  if (m_dwResultMask & ZUBPRV_PEER) m_dwDataAdded |= ZUBPRV_DATA_CONNECTIONS;
  Debug("Associator(258.r862): Associator::ProcessClusterAssociations: END");
}

void CAssociator::ProcessClusterResourceAssociations(const char* assocClass, const char* resultClass,
                                                     const char* role, const char* resultRole) {
  Debug("Associator(275.r862): Associator::ProcessClusterResourceAssociations: BEGIN");
  // Seeds the five classes a resource associates with, including its Vek resource progenitor.
  m_dwResultMask = ZUBPRV_CLUSTER | ZUBPRV_RESOURCE_STATUS | ZUBPRV_XFORM | ZUBPRV_PREFERRED_PEER | ZUBPRV_VEK_RESOURCE;
  NarrowByClass(assocClass, {{kResourceProgenitorAssn, ZUBPRV_VEK_RESOURCE},
                             {kResourceAssn, ZUBPRV_CLUSTER},
                             {kResourceStatusAssn, ZUBPRV_RESOURCE_STATUS},
                             {kResourcePreferredPeerAssn, ZUBPRV_PREFERRED_PEER},
                             {kResourceXformAssn, ZUBPRV_XFORM}});
  NarrowByClass(resultClass, {{kCluster, ZUBPRV_CLUSTER},
                              {kStatus, ZUBPRV_RESOURCE_STATUS},
                              {kXform, ZUBPRV_XFORM},
                              {kPreferredPeer, ZUBPRV_PREFERRED_PEER},
                              {kVekResource, ZUBPRV_VEK_RESOURCE}});
  // A resource is PartComponent toward its cluster but GroupComponent toward its status, and
  // "ManagedElement" keeps both the xform and preferred peer results.
  NarrowByRole(role, {{"PartComponent", ZUBPRV_CLUSTER},
                      {"GroupComponent", ZUBPRV_RESOURCE_STATUS},
                      {"ManagedElement", ZUBPRV_XFORM | ZUBPRV_PREFERRED_PEER},
                      {"Dependent", ZUBPRV_VEK_RESOURCE}});
  NarrowByRole(resultRole, {{"GroupComponent", ZUBPRV_CLUSTER},
                            {"PartComponent", ZUBPRV_RESOURCE_STATUS},
                            {"SettingData", ZUBPRV_XFORM | ZUBPRV_PREFERRED_PEER},
                            {"Antecedent", ZUBPRV_VEK_RESOURCE}});
  // Cluster data is needed only when the cluster can be among the results.
  if (m_dwResultMask & ZUBPRV_CLUSTER) m_dwDataAdded |= ZUBPRV_DATA_CLUSTER;
  Debug("Associator(403.r862): Associator::ProcessClusterResourceAssociations: END");
}

void CAssociator::ProcessClusterPeerAssociations(const char* assocClass, const char* resultClass, const char* role,
                                                 const char* resultRole) {
  Debug("Associator(420.r862): Associator::ProcessClusterPeerAssociations: BEGIN");
  // A peer is joined only to its cluster, so a single bit stays or is cleared.
  m_dwResultMask = ZUBPRV_CLUSTER;
  NarrowByClass(assocClass, {{kPeerAssn, kWhole}});
  NarrowByClass(resultClass, {{kCluster, kWhole}});
  NarrowByRole(role, {{"PartComponent", kWhole}});
  NarrowByRole(resultRole, {{"GroupComponent", kWhole}});
  Debug("Associator(464.r862): Associator::ProcessClusterPeerAssociations: END");
}

void CAssociator::ProcessClusterResourceStatusAssociations(const char* assocClass, const char* resultClass,
                                                           const char* role, const char* resultRole) {
  Debug("Associator(481.r862): Associator::ProcessClusterResourceStatusAssociations: BEGIN");
  // A resource status is joined only to its resource.
  m_dwResultMask = ZUBPRV_RESOURCE;
  NarrowByClass(assocClass, {{kResourceStatusAssn, kWhole}});
  NarrowByClass(resultClass, {{kResource, kWhole}});
  NarrowByRole(role, {{"PartComponent", kWhole}});
  NarrowByRole(resultRole, {{"GroupComponent", kWhole}});
  Debug("Associator(525.r862): Associator::ProcessClusterResourceStatusAssociations: END");
}

void CAssociator::ProcessClusterXformAssociations(const char* assocClass, const char* resultClass, const char* role,
                                                  const char* resultRole) {
  Debug("Associator(542.r862): Associator::ProcessClusterXformAssociations: BEGIN");
  // An xform can belong to a cluster or to a resource. The role filters keep both, since the xform
  // plays SettingData in either association.
  m_dwResultMask = ZUBPRV_CLUSTER | ZUBPRV_RESOURCE;
  NarrowByClass(assocClass, {{kXformAssn, ZUBPRV_CLUSTER}, {kResourceXformAssn, ZUBPRV_RESOURCE}});
  NarrowByClass(resultClass, {{kCluster, ZUBPRV_CLUSTER}, {kResource, ZUBPRV_RESOURCE}});
  NarrowByRole(role, {{"SettingData", kWhole}});
  NarrowByRole(resultRole, {{"ManagedElement", kWhole}});
  Debug("Associator(607.r862): Associator::ProcessClusterXformAssociations: END");
}

void CAssociator::ProcessClusterResourcePreferredPeerAssoc(const char* assocClass, const char* resultClass,
                                                           const char* role, const char* resultRole) {
  Debug("Associator(624.r862): Associator::ProcessResourcePreferedPeerAssociations: BEGIN");
  // A preferred peer is joined only to its resource, as SettingData toward the resource's
  // ManagedElement.
  m_dwResultMask = ZUBPRV_RESOURCE;
  NarrowByClass(assocClass, {{kResourcePreferredPeerAssn, kWhole}});
  NarrowByClass(resultClass, {{kResource, kWhole}});
  NarrowByRole(role, {{"SettingData", kWhole}});
  NarrowByRole(resultRole, {{"ManagedElement", kWhole}});
  Debug("Associator(669.r862): Associator::ProcessResourcePreferedPeerAssociations: END");
}

// --- references -------------------------------------------------------------------

CMPIrc CReferences::Process(const CmpiObjectPath& source, const char* assocClass, const char* role) {
  // Same reset as in CAssociator::Process, so a failure leaves both masks zero.
  m_dwResultMask = 0;
  m_dwDataAdded = 0;
  CMPIrc rc = m_xProgenitor.Process(source);
  if (rc != CMPI_RC_OK) return rc;
  switch (m_xProgenitor.ClassId()) {
    case ZUBPRV_CLUSTER: ProcessClusterReferences(assocClass, role); break;
    case ZUBPRV_RESOURCE: ProcessClusterResourceReferences(assocClass, role); break;
    case ZUBPRV_PEER: ProcessClusterPeerReferences(assocClass, role); break;
    case ZUBPRV_RESOURCE_STATUS: ProcessClusterResourceStatusReferences(assocClass, role); break;
    case ZUBPRV_XFORM: ProcessClusterXformReferences(assocClass, role); break;
    case ZUBPRV_PREFERRED_PEER: ProcessClusterResourcePreferredPeerRefer(assocClass, role); break;
    // Only references start from the Vek classes; each is joined by one progenitor association.
    case ZUBPRV_VEK_CLUSTER: ProcessVekClusterReferences(assocClass, role); break;
    case ZUBPRV_VEK_RESOURCE: ProcessVekClusterResourceReferences(assocClass, role); break;
    default: rc = CMPI_RC_ERR_FAILED; break;
  }
  return rc;
}

void CReferences::ProcessClusterReferences(const char* assocClass, const char* role) {
  // Here the mask holds association class bits, not result class bits.
  m_dwResultMask =
      ZUBPRV_CLUSTER_PROGENITOR_ASSN | ZUBPRV_CLUSTER_RESOURCE_ASSN | ZUBPRV_PEER_ASSN | ZUBPRV_CLUSTER_XFORM_ASSN;
  NarrowByClass(assocClass, {{kResourceAssn, ZUBPRV_CLUSTER_RESOURCE_ASSN},
                             {kPeerAssn, ZUBPRV_PEER_ASSN},
                             {kXformAssn, ZUBPRV_CLUSTER_XFORM_ASSN},
                             {kProgenitorAssn, ZUBPRV_CLUSTER_PROGENITOR_ASSN}});
  // "GroupComponent" keeps both the resource and peer associations, where the cluster plays that
  // role.
  NarrowByRole(role, {{"GroupComponent", ZUBPRV_CLUSTER_RESOURCE_ASSN | ZUBPRV_PEER_ASSN},
                      {"ManagedElement", ZUBPRV_CLUSTER_XFORM_ASSN},
                      {"Dependent", ZUBPRV_CLUSTER_PROGENITOR_ASSN}});
  // Resource records are fetched only when the cluster-resource association can still be returned.
  if (m_dwResultMask & ZUBPRV_CLUSTER_RESOURCE_ASSN) m_dwDataAdded |= ZUBPRV_DATA_RESOURCES;
}

void CReferences::ProcessClusterResourceReferences(const char* assocClass, const char* role) {
  m_dwResultMask = ZUBPRV_RESOURCE_PROGENITOR_ASSN | ZUBPRV_CLUSTER_RESOURCE_ASSN | ZUBPRV_RESOURCE_STATUS_ASSN |
                   ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN | ZUBPRV_RESOURCE_XFORM_ASSN;
  NarrowByClass(assocClass, {{kResourceProgenitorAssn, ZUBPRV_RESOURCE_PROGENITOR_ASSN},
                             {kResourceAssn, ZUBPRV_CLUSTER_RESOURCE_ASSN},
                             {kResourceStatusAssn, ZUBPRV_RESOURCE_STATUS_ASSN},
                             {kResourcePreferredPeerAssn, ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN},
                             {kResourceXformAssn, ZUBPRV_RESOURCE_XFORM_ASSN}});
  NarrowByRole(role, {{"PartComponent", ZUBPRV_CLUSTER_RESOURCE_ASSN},
                      {"GroupComponent", ZUBPRV_RESOURCE_STATUS_ASSN},
                      {"ManagedElement", ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN | ZUBPRV_RESOURCE_XFORM_ASSN},
                      {"Dependent", ZUBPRV_RESOURCE_PROGENITOR_ASSN}});
  // The cluster-resource association names the cluster, so cluster data is added when it remains.
  if (m_dwResultMask & ZUBPRV_CLUSTER_RESOURCE_ASSN) m_dwDataAdded |= ZUBPRV_DATA_CLUSTER;
}

void CReferences::ProcessClusterPeerReferences(const char* assocClass, const char* role) {
  // Peers take part in only the peer association, as PartComponent.
  m_dwResultMask = ZUBPRV_PEER_ASSN;
  NarrowByClass(assocClass, {{kPeerAssn, kWhole}});
  NarrowByRole(role, {{"PartComponent", kWhole}});
}

void CReferences::ProcessClusterResourceStatusReferences(const char* assocClass, const char* role) {
  m_dwResultMask = ZUBPRV_RESOURCE_STATUS_ASSN;
  NarrowByClass(assocClass, {{kResourceStatusAssn, kWhole}});
  NarrowByRole(role, {{"PartComponent", kWhole}});
}

void CReferences::ProcessClusterXformReferences(const char* assocClass, const char* role) {
  // An xform is referenced through either xform association, as SettingData in both.
  m_dwResultMask = ZUBPRV_CLUSTER_XFORM_ASSN | ZUBPRV_RESOURCE_XFORM_ASSN;
  NarrowByClass(assocClass,
                {{kXformAssn, ZUBPRV_CLUSTER_XFORM_ASSN}, {kResourceXformAssn, ZUBPRV_RESOURCE_XFORM_ASSN}});
  NarrowByRole(role, {{"SettingData", kWhole}});
}

void CReferences::ProcessClusterResourcePreferredPeerRefer(const char* assocClass, const char* role) {
  m_dwResultMask = ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN;
  NarrowByClass(assocClass, {{kResourcePreferredPeerAssn, kWhole}});
  NarrowByRole(role, {{"SettingData", kWhole}});
}

void CReferences::ProcessVekClusterReferences(const char* assocClass, const char* role) {
  // The Vek cluster is the Antecedent of the cluster progenitor association.
  m_dwResultMask = ZUBPRV_CLUSTER_PROGENITOR_ASSN;
  NarrowByClass(assocClass, {{kProgenitorAssn, kWhole}});
  NarrowByRole(role, {{"Antecedent", kWhole}});
}

void CReferences::ProcessVekClusterResourceReferences(const char* assocClass, const char* role) {
  // The Vek resource is the Antecedent of the resource progenitor association.
  m_dwResultMask = ZUBPRV_RESOURCE_PROGENITOR_ASSN;
  NarrowByClass(assocClass, {{kResourceProgenitorAssn, kWhole}});
  NarrowByRole(role, {{"Antecedent", kWhole}});
}

// --- which associations join a source to its results ----------------------------

uint32_t ZubPrvAssociationsBetween(uint32_t sourceClass, uint32_t resultMask) {
  // One row per pair of joined classes: source class, result class and the association joining
  // them.
  struct XLINK {
    uint32_t source, result, assoc;
  };
  // Each relation appears once from each end, so the lookup works in either direction. Only the
  // classes handled by CAssociator appear as sources.
  static const XLINK kLinks[] = {
      {ZUBPRV_CLUSTER, ZUBPRV_RESOURCE, ZUBPRV_CLUSTER_RESOURCE_ASSN},
      {ZUBPRV_CLUSTER, ZUBPRV_PEER, ZUBPRV_PEER_ASSN},
      {ZUBPRV_CLUSTER, ZUBPRV_XFORM, ZUBPRV_CLUSTER_XFORM_ASSN},
      {ZUBPRV_CLUSTER, ZUBPRV_VEK_CLUSTER, ZUBPRV_CLUSTER_PROGENITOR_ASSN},
      {ZUBPRV_RESOURCE, ZUBPRV_CLUSTER, ZUBPRV_CLUSTER_RESOURCE_ASSN},
      {ZUBPRV_RESOURCE, ZUBPRV_RESOURCE_STATUS, ZUBPRV_RESOURCE_STATUS_ASSN},
      {ZUBPRV_RESOURCE, ZUBPRV_XFORM, ZUBPRV_RESOURCE_XFORM_ASSN},
      {ZUBPRV_RESOURCE, ZUBPRV_PREFERRED_PEER, ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN},
      {ZUBPRV_RESOURCE, ZUBPRV_VEK_RESOURCE, ZUBPRV_RESOURCE_PROGENITOR_ASSN},
      {ZUBPRV_PEER, ZUBPRV_CLUSTER, ZUBPRV_PEER_ASSN},
      {ZUBPRV_RESOURCE_STATUS, ZUBPRV_RESOURCE, ZUBPRV_RESOURCE_STATUS_ASSN},
      {ZUBPRV_XFORM, ZUBPRV_CLUSTER, ZUBPRV_CLUSTER_XFORM_ASSN},
      {ZUBPRV_XFORM, ZUBPRV_RESOURCE, ZUBPRV_RESOURCE_XFORM_ASSN},
      {ZUBPRV_PREFERRED_PEER, ZUBPRV_RESOURCE, ZUBPRV_RESOURCE_PREFERRED_PEER_ASSN},
  };
  uint32_t assocs = 0;
  // The source is matched by equality and the result by any shared bit. Example: source
  // ZUBPRV_XFORM with mask CLUSTER|RESOURCE gives CLUSTER_XFORM_ASSN|RESOURCE_XFORM_ASSN. An empty
  // mask or an unlisted source gives 0.
  for (const XLINK& l : kLinks)
    if (l.source == sourceClass && (resultMask & l.result)) assocs |= l.assoc;
  return assocs;
}
