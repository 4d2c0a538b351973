// The simulated cluster services behind the engine's online and offline work items.
#include "simservices.h"

#include <stdio.h>
#include <string.h>

#include "resources/resourcewatch.h"
#include "zub/zubnames.h"

namespace zubsim {

namespace {

// A device scan gathers the requests of a few seconds, then scans; a slow
// one (many devices, a busy node) takes up to half a minute more.
constexpr int kScanSeconds = 3;
constexpr unsigned kSlowScanSeconds = 30;
// A slow services call (a busy node, a command that waits on a lock) takes
// up to this long.
constexpr unsigned kSlowCallSeconds = 8;

}  // namespace

int CSimServices::State(const std::string& resource) const {
  switch (m_world.At(m_ops.Actor()).services.at(resource).place) {
    case PLACE_RUNNING: return VEK_STATE_RUNNING;
    case PLACE_LOADING: return VEK_STATE_LOADING;
    case PLACE_UNLOADING: return VEK_STATE_UNLOADING;
    default: return VEK_STATE_OFFLINE;
  }
}

void CSimServices::Take(int seconds) {
  for (int i = 0; i < seconds; ++i)
    if (CSimTurns::OnWorker()) m_turns.WorkerSleep();
    else m_world.Advance(1);
}

int CSimServices::CallSeconds() {
  const unsigned percent = m_world.Faults().slowServices;
  return percent && m_slow.Chance(percent) ? 1 + static_cast<int>(m_slow.Below(kSlowCallSeconds)) : 0;
}

_VEK_RETURN CSimServices::Control(int operation, VEK_RESOURCE* record) {
  m_turns.WorkerEnter();
  m_askedAt = m_world.Now();
  m_ops.WaitWhileFrozen();
  if (m_ops.Dead()) return VEK_E_NO_SERVICE;
  const int seconds = operation == VEK_OP_QUERY || operation == VEK_OP_ONLINE || operation == VEK_OP_OFFLINE ? CallSeconds() : 0;
  // A query answers what the services show when it returns; a change is
  // taken up at once and answered later.
  if (operation == VEK_OP_QUERY && seconds) {
    Take(seconds);
    if (m_ops.Dead()) return VEK_E_NO_SERVICE;
  }
  std::string resource;
  for (const std::string& r : m_world.Resources())
    if (zub::SameName(r.c_str(), record->name)) resource = r;
  if (resource.empty()) return VEK_E_NO_SUCH_OBJECT;
  const std::string at = m_ops.Actor();
  const XService& s = m_world.At(at).services.at(resource);
  const bool changing = s.place == PLACE_LOADING || s.place == PLACE_UNLOADING;
  _VEK_RETURN rc = VEK_OK;
  switch (operation) {
    case VEK_OP_QUERY:
      record->state = State(resource);
      record->revision = 0;
      return VEK_OK;
    case VEK_OP_ONLINE:
      if (changing) {
        rc = VEK_E_BUSY;
      } else if (s.place == PLACE_OFFLINE) {
        if (m_beforeStart) m_beforeStart(at, resource);
        const int node = record->targetNode == 0 || record->targetNode == 1 ? record->targetNode : m_world.At(at).master;
        m_world.StartOnline(at, resource, node, m_world.ChangeSeconds());
        m_world.RecordWhenDone(at, resource, true);
      }
      break;
    case VEK_OP_OFFLINE:
      if (changing) {
        rc = VEK_E_BUSY;
      } else {
        // Also what shows offline: a start pending after a lost node is called off.
        m_world.StartOffline(at, resource, m_world.ChangeSeconds());
        m_world.RecordWhenDone(at, resource, false);
      }
      break;
    case VEK_OP_ANSWER: break;  // no resource of the group waits for an answer
    default: return VEK_E_NOT_SUPPORTED;
  }
  // The change's first event.
  Deliver();
  if (operation != VEK_OP_QUERY) Take(seconds);
  return rc;
}

_VEK_RETURN CSimServices::NumberResources(uint32_t* count) {
  m_turns.WorkerEnter();
  m_ops.WaitWhileFrozen();
  if (m_ops.Dead()) return VEK_E_NO_SERVICE;
  *count = static_cast<uint32_t>(m_world.At(m_ops.Actor()).services.size());
  return VEK_OK;
}

_VEK_RETURN CSimServices::ListResources(uint32_t count, VEK_RESOURCE** records) {
  m_turns.WorkerEnter();
  m_ops.WaitWhileFrozen();
  if (m_ops.Dead()) return VEK_E_NO_SERVICE;
  const auto& services = m_world.At(m_ops.Actor()).services;
  if (count < services.size()) return VEK_E_INVALID_PARAMETER;
  uint32_t i = 0;
  for (const auto& s : services) {
    VEK_RESOURCE& r = *records[i++];
    memset(&r, 0, sizeof r);
    snprintf(r.name, sizeof r.name, "%s", s.first.c_str());
    r.state = State(s.first);
  }
  return VEK_OK;
}

_VEK_RETURN CSimServices::NodeName(uint32_t number, char* name) {
  m_turns.WorkerEnter();
  if (number > 1) return VEK_E_NO_SUCH_OBJECT;
  snprintf(name, VEK_NAME_SIZE, "n%u", number + 1);
  return VEK_OK;
}

void CSimServices::ScanDevices() {
  m_turns.WorkerEnter();
  // The daemon may end while it waits for the scan: for an online, between
  // its check and its start.
  if (!m_ops.Dead() && m_world.Strikes(m_world.Faults().endInScan)) m_world.EndDaemon(m_ops.Actor());
  Take(kScanSeconds + (m_world.Strikes(m_world.Faults().slowScan) ? 1 + m_world.Below(kSlowScanSeconds) : 0));
}

void CSimServices::Tell(const std::string& resource, int state) {
  VEK_RESOURCE record;
  memset(&record, 0, sizeof record);
  snprintf(record.name, sizeof record.name, "%s", resource.c_str());
  record.state = state;
  record.targetNode = -1;
  g_cxResourceWatch.ResourceEventHandler(&record);
}

void CSimServices::Deliver() {
  if (m_ops.Actor().empty()) return;
  if (m_ops.Dead()) {
    // The daemon is gone: nothing waits on its watch any more.
    g_cxResourceWatch.NodeLeaveHandler();
    m_turns.Settle();
    return;
  }
  for (const std::string& r : m_world.Resources()) {
    const int state = State(r);
    int& heard = m_heard[{m_ops.Actor(), m_node, r}];
    if (heard == state) continue;
    heard = state;
    Tell(r, state);
    // A push the event queued starts at once: it takes its turn.
    m_turns.Settle();
  }
}

void CSimServices::Hear() {
  if (m_ops.Actor().empty()) return;
  for (const std::string& r : m_world.Resources()) {
    // A request of its own still waits on the watch (another cluster's
    // request ran meanwhile, a race): its daemon heard what changed as it
    // came, so the next second tells the watch.
    if (g_cxResourceWatch.Watching(r.c_str(), g_cxResourceWatch.LastAsked(r.c_str()))) continue;
    const int state = State(r);
    int& heard = m_heard[{m_ops.Actor(), m_node, r}];
    if (heard == state) continue;
    heard = state;
    // Its daemon heard the change as it came, through its own watch; a
    // daemon that ended hears nothing.
    if (!m_ops.Dead()) Tell(r, state);
  }
}

}  // namespace zubsim
