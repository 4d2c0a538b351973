#include "loginthrottle.h"

#include <cctype>

#include "cimomlog.h"

namespace {

const std::chrono::minutes kMinute(1);
// The gap after the first attempt that waits, doubled at each further one.
const std::chrono::milliseconds kFirstDelay(250);
// Addresses and users followed at once. Beyond, new ones share one run:
// a flood from more of them is slowed as one, never let through.
const size_t kMaxRuns = 8192;
// Addresses whose log lines are followed; a flood from more of them is
// logged as one count.
const size_t kMaxAddresses = 4096;

std::chrono::milliseconds Delay(int tries) {
  if (tries <= CLoginThrottle::kFree) return std::chrono::milliseconds(0);
  int doublings = tries - CLoginThrottle::kFree - 1;
  if (doublings >= 8) return CLoginThrottle::kMaxDelay;
  return std::min(CLoginThrottle::kMaxDelay, kFirstDelay * (1 << doublings));
}

// The directory compares names ignoring case and surplus spaces: so does
// the run of a user.
std::string UserKey(const std::string& user) {
  std::string key = "u ";
  bool space = false;
  for (unsigned char c : user) {
    if (c == ' ') {
      space = true;
      continue;
    }
    if (space && key.size() > 2) key += ' ';
    space = false;
    key += static_cast<char>(tolower(c));
  }
  return key;
}

}  // namespace

const std::chrono::milliseconds CLoginThrottle::kMaxDelay(2000);
const std::chrono::milliseconds CLoginThrottle::kMaxWait(8000);
const std::chrono::milliseconds CLoginThrottle::kGap(250);

CLoginThrottle::XRUN& CLoginThrottle::Run(const std::string& key, Clock::time_point now) {
  auto it = m_runs.find(key);
  if (it == m_runs.end()) {
    if (m_runs.size() >= kMaxRuns) return m_runs["*"];
    it = m_runs.emplace(key, XRUN()).first;
  }
  XRUN& r = it->second;
  // A run ends after a quiet minute.
  if (r.tries && now - r.last >= kMinute) r.tries = 0;
  return r;
}

CLoginThrottle::Clock::time_point CLoginThrottle::Reserve(const std::string& address, const std::string& user,
                                                          Clock::time_point now) {
  std::lock_guard<std::mutex> l(m_mutex);
  XRUN& a = Run("a " + address, now);
  XRUN& u = Run(UserKey(user), now);
  Clock::time_point turn = std::max(now, std::max(a.turn, u.turn)) + Delay(std::max(a.tries, u.tries) + 1);
  // The shared budget's slot is taken now, whenever the run's turn comes:
  // one slow run does not hold the other addresses and users back.
  Clock::time_point next = std::max(m_next, now);
  turn = std::max(turn, next - kGap * (kBurst - 1));
  if (turn - now > kMaxWait) {
    Note(address, user, "", false, now);
    return TurnedAway();
  }
  m_next = next + kGap;
  // One run may be both (the shared one beyond the table's size).
  for (XRUN* r : {&a, &u}) {
    r->turn = turn;
    r->last = now;
  }
  ++a.tries;
  if (&u != &a) ++u.tries;
  return turn;
}

void CLoginThrottle::Accepted(const std::string& address, const std::string& user) {
  std::lock_guard<std::mutex> l(m_mutex);
  for (const std::string& key : {"a " + address, UserKey(user)}) {
    auto it = m_runs.find(key);
    if (it != m_runs.end()) it->second.tries = 0;
  }
}

void CLoginThrottle::Refused(const std::string& address, const std::string& user, const std::string& why,
                             bool waited, Clock::time_point now) {
  std::lock_guard<std::mutex> l(m_mutex);
  if (waited) ++m_waitedRefusals;
  Note(address, user, why, true, now);
}

void CLoginThrottle::Note(const std::string& address, const std::string& user, const std::string& why, bool log,
                          Clock::time_point now) {
  auto it = m_lines.find(address);
  if (it == m_lines.end()) {
    if (m_lines.size() >= kMaxAddresses) {
      if (!m_untracked++) m_untrackedSince = now;
      return;
    }
    it = m_lines.emplace(address, XLINES()).first;
    it->second.minute = now;
  }
  XLINES& a = it->second;
  a.last = now;
  if (now - a.minute >= kMinute) Summarise(address, a);
  if (!a.logged && !a.unlogged) a.minute = now;
  if (log && a.logged < static_cast<unsigned long>(kLogged)) {
    ++a.logged;
    CimomLog(CIMOMLOG_INFO, "credentials of \"%s\" refused (from %s)%s%s", LogText(user).c_str(), address.c_str(),
             why.empty() ? "" : ": ", LogText(why).c_str());
  } else {
    ++a.unlogged;
  }
}

void CLoginThrottle::Summarise(const std::string& address, XLINES& a) {
  if (a.unlogged) CimomLog(CIMOMLOG_INFO, "%lu more refused logins from %s in a minute", a.unlogged, address.c_str());
  a.logged = a.unlogged = 0;
}

void CLoginThrottle::Flush(Clock::time_point now, bool all) {
  std::lock_guard<std::mutex> l(m_mutex);
  for (auto it = m_lines.begin(); it != m_lines.end();) {
    XLINES& a = it->second;
    bool any = a.logged || a.unlogged;
    if (any && (all || now - a.minute >= kMinute)) Summarise(it->first, a), any = false;
    if (!any && now - a.last >= kMinute) it = m_lines.erase(it);
    else ++it;
  }
  for (auto it = m_runs.begin(); it != m_runs.end();) {
    if (now - it->second.last >= kMinute && now >= it->second.turn) it = m_runs.erase(it);
    else ++it;
  }
  if (m_untracked && (all || now - m_untrackedSince >= kMinute)) {
    CimomLog(CIMOMLOG_INFO, "%lu refused logins from other addresses in a minute", m_untracked);
    m_untracked = 0;
  }
}

bool CLoginThrottle::Quiet() const {
  std::lock_guard<std::mutex> l(m_mutex);
  return m_lines.empty() && m_runs.empty() && !m_untracked;
}

unsigned long CLoginThrottle::WaitedRefusals() const {
  std::lock_guard<std::mutex> l(m_mutex);
  return m_waitedRefusals;
}
