/*
 * Guards one map of replies by file key with a mutex. Put and Forget move the displaced reply into
 * a local, so that its last reference, if this was it, drops only after the lock is released.
 */
#include "afsreplystore.h"

namespace afs {

void CAfsReplyStore::Put(const XAFSFILEKEY& key, XAFSREPLY reply) {
  XAFSREPLY old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    XAFSREPLY& slot = m_replies[key];
    old.swap(slot);
    slot = std::move(reply);
  }
  // A large reply that nobody else holds is freed outside the lock.
}

XAFSREPLY CAfsReplyStore::Get(const XAFSFILEKEY& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_replies.find(key);
  // An unknown key gives a null reply, which stands for no reply.
  return it == m_replies.end() ? XAFSREPLY() : it->second;
}

void CAfsReplyStore::Forget(const XAFSFILEKEY& key) {
  XAFSREPLY old;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_replies.find(key);
    if (it == m_replies.end()) return;
    old.swap(it->second);
    m_replies.erase(it);
  }
}

}  // namespace afs
