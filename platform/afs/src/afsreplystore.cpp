#include "afsreplystore.h"

namespace afs {

void CAfsReplyStore::Put(const XAFSFILEKEY& key, const std::string& reply) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_replies[key] = reply;
}

std::string CAfsReplyStore::Get(const XAFSFILEKEY& key) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_replies.find(key);
  return it == m_replies.end() ? std::string() : it->second;
}

void CAfsReplyStore::Forget(const XAFSFILEKEY& key) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_replies.erase(key);
}

}  // namespace afs
