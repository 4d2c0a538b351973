// The last completed reply of each command file. A reply belongs to the open
// file whose writes produced it; an open that reads without having written
// (`cat file` after `echo ... > file`) is served the reply that was the file's
// last one when it opened.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace afs {

// A file of the store by its device and inode, so a rename keeps its reply.
typedef std::pair<dev_t, ino_t> XAFSFILEKEY;

class CAfsReplyStore {
 public:
  void Put(const XAFSFILEKEY& key, const std::string& reply);
  std::string Get(const XAFSFILEKEY& key) const;
  void Forget(const XAFSFILEKEY& key);

 private:
  mutable std::mutex m_mutex;
  std::map<XAFSFILEKEY, std::string> m_replies;
};

}  // namespace afs
