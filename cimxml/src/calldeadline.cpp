/*
 * Holds one deadline per thread. Each CallDeadline installs its time point and on destruction
 * restores the one it replaced, so nested scopes must end in reverse order.
 */
#include "cimxml/calldeadline.h"

namespace CimXml {

namespace {
thread_local bool t_bHasDeadline = false;
thread_local CallDeadline::TimePoint t_xDeadline;
}  // namespace

CallDeadline::CallDeadline(TimePoint deadline) : m_hadPrevious(t_bHasDeadline), m_previous(t_xDeadline) {
  t_bHasDeadline = true;
  t_xDeadline = deadline;
}

CallDeadline::~CallDeadline() {
  t_bHasDeadline = m_hadPrevious;
  t_xDeadline = m_previous;
}

bool CallDeadline::Current(TimePoint* deadline) {
  if (t_bHasDeadline) *deadline = t_xDeadline;
  return t_bHasDeadline;
}

}  // namespace CimXml
