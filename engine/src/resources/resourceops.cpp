// Resources: a resource's online and offline through the cluster services, and resource queries.
// The shared steps: resource records and queries, node numbers, revisions, waits, the cached place.
#include "resourceops.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include "dsml/dsmlentry.h"
#include "event.h"
#include "cluster/clusterservices.h"
#include "resourcewatch.h"
#include "directory/attrs.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/directory.h"
#include "zubeng/resources.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zubeng/vekhandle.h"

void ZubRes::CopyName(char (&field)[ZUB_NAME_SIZE], const char* name) {
  field[0] = '\0';
  if (name && strnlen(name, ZUB_NAME_SIZE) < ZUB_NAME_SIZE) strcpy(field, name);
}

void ZubRes::Sleep(unsigned seconds) {
  // A test's clock times the waits of the work items, sleeps included.
  if (CStatusClock* clock = CEvent::TestClock()) {
    for (unsigned i = 0; i < seconds; ++i) clock->SleepOneSecond();
    return;
  }
  struct timespec left = {static_cast<time_t>(seconds), 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void ZubRes::PrepareRecord(VEK_RESOURCE* record, const char* resource) {
  memset(record, 0, sizeof *record);
  strncpy(record->name, resource, sizeof record->name - 1);
  record->targetNode = -1;
}

_VEK_RETURN ZubRes::Query(VEK_RESOURCE* record) {
  record->state = VEK_STATE_UNKNOWN;
  return ZubClu::Services().Control(VEK_OP_QUERY, record);
}

bool ZubRes::LoadEnded(int state) {
  return state == VEK_STATE_RUNNING || state == VEK_STATE_OFFLINE || state == VEK_STATE_COMATOSE;
}

int32_t ZubRes::NodeNumber(const char* node) {
  if (!node || !*node) return -1;
  for (uint32_t n = 0; n < VEK_MAX_NODES; ++n) {
    char name[VEK_NAME_SIZE] = "";
    if (ZubClu::Services().NodeName(n, name) != VEK_OK) continue;
    name[sizeof name - 1] = '\0';
    if (strcasecmp(name, node) == 0) return static_cast<int32_t>(n);
  }
  return -1;
}

uint32_t ZubRes::DirectoryRevision(const char* resource) {
  CDsmlEntry entry;
  if (ZUBLIB_ReadEntry(resource, true, &entry) != 0) return 0;
  CDsmlAttribute revision = entry.GetAttribute(ZubEng::AttrName(ZubEng::ATTR_REVISION));
  if (revision.Size() == 0) return 0;
  return static_cast<uint32_t>(strtoul(revision.GetStringValue().GetString(), nullptr, 10));
}

unsigned ZubRes::WaitSeconds(const char* setting) {
  return g_cxSettings.GetSecondsSetting(setting, ZUBENG_RESOURCE_TIMEOUT_DEFAULT);
}

ZubRes::EAwait ZubRes::AwaitState(const char* resource, CEvent* event, unsigned seconds, int wantedState,
                                  VEK_RESOURCE* record) {
  bool released = event->Wait(seconds);
  // The event dies with the waiter: no entry may point at it afterwards.
  g_cxResourceWatch.RemoveWatch(resource, event);
  // The release says only that the wait is over (wanted state, tries used
  // up, replaced, node left, shutdown); the cluster services say where the
  // resource is.
  Query(record);
  if (record->state == wantedState) return AWAIT_REACHED;
  return released ? AWAIT_RELEASED : AWAIT_TIMED_OUT;
}

uint32_t ZubRes::CachedPlace(const char* resource, XCachedPlace* place) {
  _XZUBRESOURCESTATUS* status = ZUBLIB_AllocResourceStatus();
  if (!status) return ERR_NO_MEMORY;
  uint32_t rc = g_cxStatus.GetResourceData(resource, status);
  if (rc == ERR_SUCCESS) {
    place->dwState = status->dwState;
    memcpy(place->szLocation, status->szLocation, sizeof place->szLocation);
    place->szLocation[sizeof place->szLocation - 1] = '\0';
  }
  ZUBLIB_FreeResourceStatus(status, 1);
  return rc;
}
