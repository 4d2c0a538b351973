// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// The busy flag of a resource: one online, offline or migration at a time.
#include "statusinternal.h"
#include "zub/zuberror.h"

// The test and the set of the busy bit happen under the one status lock, so while the bit stays
// set, every later caller gets ERR_RESOURCE_BUSY.
uint32_t CZubStatus::SetBusyFlag(const char* resource) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  // ERR_LOCK when the status lock cannot be taken, and ERR_INVALID_OBJECT for a resource the cache
  // does not hold; the other methods answer the same way.
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  if (d->dwState & ZUB_RESDATA_BUSY) return ERR_RESOURCE_BUSY;
  d->dwState |= ZUB_RESDATA_BUSY;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::ClearBusyFlag(const char* resource) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  // Clearing the busy bit drops the claim with it, so no claim outlives the busy period it was
  // made in.
  d->dwState &= ~(ZUB_RESDATA_BUSY | ZUB_RESDATA_CLAIM);
  return ERR_SUCCESS;
}

uint32_t CZubStatus::SetClaim(const char* resource, bool claim) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  // A claim is set only on a busy resource; claiming an idle one, or passing false, clears the
  // claim bit.
  if (claim && (d->dwState & ZUB_RESDATA_BUSY))
    d->dwState |= ZUB_RESDATA_CLAIM;
  else
    d->dwState &= ~ZUB_RESDATA_CLAIM;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::CheckClaim(const char* resource, bool& claim) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  claim = d->dwState & ZUB_RESDATA_CLAIM;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::CheckBusyFlag(const char* resource, bool& busy) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  busy = d->dwState & ZUB_RESDATA_BUSY;
  return ERR_SUCCESS;
}

uint32_t CZubStatus::CheckChanging(const char* resource, bool& changing) {
  if (!resource) return ERR_INVALID_PARAMETER;
  CStatusLock lock(*this);
  if (!lock) return ERR_LOCK;
  _XZUBRESOURCEDATA* d = FindResource(resource);
  if (!d) return ERR_INVALID_OBJECT;
  // The changing bit is only read in this file; none of these methods sets or clears it.
  changing = d->dwState & ZUB_RESDATA_CHANGING;
  return ERR_SUCCESS;
}
