// Logins with credentials the directory has not accepted before, per client
// address and per user name. The first few in a row ask the directory at
// once; each later one gets a turn of its own, a quarter second after the
// turn before it, doubling up to two seconds, and waits for it before the
// directory is asked. Turns are handed out one after the other however
// many connections ask at once, so many connections from one address (or
// for one user, from anywhere) guess no faster than one. All addresses and
// users together also share one budget: a few turns at once, then one each
// quarter second, so that guesses from many addresses for many names
// cost the directory no more than a few checks a second. A turn further
// ahead than a few seconds is not handed out: that attempt is turned away
// unchecked. New credentials that succeed end the runs of their address
// and user; a quiet minute does too. Credentials the directory accepted
// before (CKnownLogins) take no turn at all.
//
// Refusals are logged one by one for the first few of an address in a
// minute, with the reason (the directory's own words), then only counted
// and logged as one line, so a flood cannot fill the disk.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>

class CLoginThrottle {
 public:
  typedef std::chrono::steady_clock Clock;
  // Attempts in a row that ask at once.
  static const int kFree = 3;
  // Refusals of one address logged one by one in a minute.
  static const int kLogged = 5;
  // The longest gap between two turns.
  static const std::chrono::milliseconds kMaxDelay;
  // The furthest ahead a turn is handed out.
  static const std::chrono::milliseconds kMaxWait;
  // Turns of all addresses and users handed out at once, and the gap
  // between those of the shared budget beyond them.
  static const int kBurst = 8;
  static const std::chrono::milliseconds kGap;
  // Returned by Reserve for an attempt turned away.
  static Clock::time_point TurnedAway() { return Clock::time_point::max(); }

  // When the attempt of `user` from `address` may ask the directory (`now`
  // when at once); the turn is taken. TurnedAway() when its turn would lie
  // beyond kMaxWait: nothing is taken, and the attempt is counted (never
  // logged on its own) as refused.
  Clock::time_point Reserve(const std::string& address, const std::string& user, Clock::time_point now);
  // Logs the refusal (or counts it); `why` is the reason, if known;
  // `waited`: the attempt waited for its turn.
  void Refused(const std::string& address, const std::string& user, const std::string& why, bool waited,
               Clock::time_point now);
  // New credentials succeeded: the runs of the address and the user end.
  void Accepted(const std::string& address, const std::string& user);
  // Logs the counts of minutes that ended (with `all`, of every minute, as
  // at the end) and forgets quiet addresses and users.
  void Flush(Clock::time_point now, bool all = false);
  // Nothing for Flush to log or forget, now or later.
  bool Quiet() const;
  // Refusals of attempts that waited for their turn, since the start.
  unsigned long WaitedRefusals() const;

 private:
  // One address's or one user's run of attempts.
  struct XRUN {
    int tries = 0;
    Clock::time_point turn;  // the latest turn handed out
    Clock::time_point last;  // the latest attempt
  };
  // One address's log lines.
  struct XLINES {
    Clock::time_point minute;    // start of the logging minute
    Clock::time_point last;      // the latest refusal
    unsigned long logged = 0;    // refusals logged in that minute
    unsigned long unlogged = 0;  // and only counted
  };
  XRUN& Run(const std::string& key, Clock::time_point now);
  // Logs the refusal, or counts it (always, without `log`).
  void Note(const std::string& address, const std::string& user, const std::string& why, bool log,
            Clock::time_point now);
  void Summarise(const std::string& address, XLINES& a);

  mutable std::mutex m_mutex;
  std::map<std::string, XRUN> m_runs;
  std::map<std::string, XLINES> m_lines;
  // Refusals from addresses beyond the table's size, logged as one count.
  unsigned long m_untracked = 0;
  Clock::time_point m_untrackedSince;
  unsigned long m_waitedRefusals = 0;
  // The shared budget: the slot after the last one taken; no turn comes
  // earlier than kBurst - 1 slots before it.
  Clock::time_point m_next;
};
