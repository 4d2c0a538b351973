// The last completed reply of each command file. A reply belongs to the open
// file whose writes produced it; an open that reads without having written
// (`cat file` after `echo ... > file`) is served the reply that was the file's
// last one when it opened.
//
// Replies are shared, never copied: every open that serves one holds a
// reference to the same text, which goes when the last of them lets go.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace afs {

// A file of the store by its device and inode, so a rename keeps its reply.
typedef std::pair<dev_t, ino_t> XAFSFILEKEY;

// A reply as the opens share it; null stands for no reply (empty).
typedef std::shared_ptr<const std::string> XAFSREPLY;

class CAfsReplyStore {
 public:
  void Put(const XAFSFILEKEY& key, XAFSREPLY reply);
  XAFSREPLY Get(const XAFSFILEKEY& key) const;
  void Forget(const XAFSFILEKEY& key);

 private:
  mutable std::mutex m_mutex;
  std::map<XAFSFILEKEY, XAFSREPLY> m_replies;
};

}  // namespace afs
