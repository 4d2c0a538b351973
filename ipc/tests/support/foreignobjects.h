// Objects of other programs, as `ipcmk` and programs that keep data between
// runs make them, for the tests that the daemon never touches them: lone
// segments, lone sets, pairs under one key, of modes 0600 and 0660, under
// random keys, keys next to the daemon's own and keys of the clients'
// range, all of this test's user, made by a process that has ended.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace ipctest {

class CForeignObjects {
 public:
  CForeignObjects();
  ~CForeignObjects();  // removes them by their ids
  CForeignObjects(const CForeignObjects&) = delete;
  CForeignObjects& operator=(const CForeignObjects&) = delete;

  // How many were made (0 when the maker failed).
  size_t Count() const { return m_xObjects.size(); }
  // Those that are gone or whose data changed, described.
  std::vector<std::string> Touched() const;

  struct XObject {
    bool bSet;
    int nId;
    int32_t nKey;
    int nCase;
  };
  bool HasKey(int32_t key) const;

 private:
  std::vector<XObject> m_xObjects;
};

}  // namespace ipctest
