#include "loginthrottle.h"

#include "cimomlog.h"

namespace {

const std::chrono::minutes kMinute(1);
// The first wait, doubled at each further refusal in a row.
const std::chrono::milliseconds kFirstDelay(250);
// Addresses followed at once; a flood from more of them is still logged as
// one count, but not slowed per address.
const size_t kMaxAddresses = 4096;

}  // namespace

const std::chrono::milliseconds CLoginThrottle::kMaxDelay(2000);

std::chrono::milliseconds CLoginThrottle::Refused(const std::string& address, const std::string& user,
                                                  Clock::time_point now) {
  std::lock_guard<std::mutex> l(m_mutex);
  auto it = m_addresses.find(address);
  if (it == m_addresses.end()) {
    if (m_addresses.size() >= kMaxAddresses) {
      if (!m_untracked++) m_untrackedSince = now;
      return std::chrono::milliseconds(0);
    }
    it = m_addresses.emplace(address, XADDRESS()).first;
    it->second.minute = now;
  }
  XADDRESS& a = it->second;
  // A run ends after a quiet minute.
  if (a.inRow && now - a.last >= kMinute) a.inRow = 0;
  a.last = now;
  ++a.inRow;
  if (now - a.minute >= kMinute) Summarise(address, a);
  if (!a.inMinute) a.minute = now;
  if (++a.inMinute <= static_cast<unsigned long>(kLogged))
    CimomLog(CIMOMLOG_INFO, "credentials of \"%s\" refused (from %s)", LogText(user).c_str(), address.c_str());
  if (a.inRow <= kFree) return std::chrono::milliseconds(0);
  int doublings = a.inRow - kFree - 1;
  auto delay = doublings >= 8 ? kMaxDelay : kFirstDelay * (1 << doublings);
  return std::min(delay, kMaxDelay);
}

void CLoginThrottle::Accepted(const std::string& address) {
  std::lock_guard<std::mutex> l(m_mutex);
  auto it = m_addresses.find(address);
  if (it != m_addresses.end()) it->second.inRow = 0;
}

void CLoginThrottle::Summarise(const std::string& address, XADDRESS& a) {
  if (a.inMinute > static_cast<unsigned long>(kLogged))
    CimomLog(CIMOMLOG_INFO, "%lu more refused logins from %s in a minute", a.inMinute - kLogged, address.c_str());
  a.inMinute = 0;
}

void CLoginThrottle::Flush(Clock::time_point now, bool all) {
  std::lock_guard<std::mutex> l(m_mutex);
  for (auto it = m_addresses.begin(); it != m_addresses.end();) {
    XADDRESS& a = it->second;
    if (a.inMinute && (all || now - a.minute >= kMinute)) Summarise(it->first, a);
    if (!a.inMinute && now - a.last >= kMinute) it = m_addresses.erase(it);
    else ++it;
  }
  if (m_untracked && (all || now - m_untrackedSince >= kMinute)) {
    CimomLog(CIMOMLOG_INFO, "%lu refused logins from other addresses in a minute", m_untracked);
    m_untracked = 0;
  }
}
