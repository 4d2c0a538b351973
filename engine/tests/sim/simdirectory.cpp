// The simulated directory object of the acting cluster.
#include "simdirectory.h"

#include <algorithm>

namespace zubsim {

void CSimDirectory::Wait() {
  // A slow directory advances the world by some seconds before answering, so other timed events
  // fire during the call.
  if (m_world.Strikes(m_world.Faults().slowDirectory)) m_world.Advance(1 + m_world.Below(8));
}

bool CSimDirectory::Values(const char* attribute, std::vector<std::string>* values) {
  Wait();
  if (m_ops.Dead()) return false;
  *values = m_world.At(m_ops.Actor()).directory[attribute];
  if (m_afterRead) m_afterRead(attribute);
  return true;
}

bool CSimDirectory::Modify(const char* attribute, EChange change, const std::vector<std::string>& values) {
  Wait();
  // The held-writes record hears every write attempt, including those the dead or failing checks
  // then refuse.
  m_held.Write(m_ops.Actor());
  if (m_ops.Dead() || m_world.At(m_ops.Actor()).directoryFails) return false;
  XCluster& c = m_world.At(m_ops.Actor());
  std::vector<std::string>& held = c.directory[attribute];
  auto there = [&](const std::string& v) { return std::find(held.begin(), held.end(), v) != held.end(); };
  switch (change) {
    case CHANGE_ADD:
      for (const std::string& v : values)
        if (there(v)) return false;
      held.insert(held.end(), values.begin(), values.end());
      break;
    case CHANGE_DELETE:
      for (const std::string& v : values)
        if (!there(v)) return false;
      // Each delete removes only the first occurrence of a value, so a duplicate in the list
      // survives one delete.
      for (const std::string& v : values) held.erase(std::find(held.begin(), held.end(), v));
      break;
  }
  // The write went in; its answer did not come back in time.
  return !m_world.Strikes(m_world.Faults().slowDirectory / 4);
}

}  // namespace zubsim
