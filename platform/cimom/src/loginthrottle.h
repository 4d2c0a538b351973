// Refused logins, per client address: after a few in a row each answer
// waits a little longer (up to a cap), so one client cannot try passwords
// at the server's full speed; and beyond the first few log lines of an
// address in a minute the refusals are only counted, then logged as one
// line, so a flood cannot fill the disk. A login that succeeds from the
// address ends its run.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class CLoginThrottle {
 public:
  typedef std::chrono::steady_clock Clock;
  // Refusals in a row from one address answered at once.
  static const int kFree = 3;
  // Refusals of one address logged one by one in a minute.
  static const int kLogged = 5;
  // The longest wait before an answer.
  static const std::chrono::milliseconds kMaxDelay;

  // Logs the refusal of `user` from `address` (or counts it) and returns
  // how long its answer waits.
  std::chrono::milliseconds Refused(const std::string& address, const std::string& user, Clock::time_point now);
  void Accepted(const std::string& address);
  // Logs the counts of minutes that ended (with `all`, of every minute, as
  // at the end) and forgets quiet addresses.
  void Flush(Clock::time_point now, bool all = false);

 private:
  struct XADDRESS {
    int inRow = 0;
    Clock::time_point last;         // the latest refusal
    Clock::time_point minute;       // start of the logging minute
    unsigned long inMinute = 0;     // refusals in that minute
  };
  void Summarise(const std::string& address, XADDRESS& a);

  std::mutex m_mutex;
  std::map<std::string, XADDRESS> m_addresses;
  // Refusals from addresses beyond the table's size, logged as one count.
  unsigned long m_untracked = 0;
  Clock::time_point m_untrackedSince;
};
