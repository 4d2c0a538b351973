// A test's lab that goes down when the test process ends without taking it
// down itself: ctest kills a test at its time limit, while the lab's
// processes run in sessions of their own and would stay up. The watcher is
// the shared zubtest::CReaper (zubtest/zubreaper.h); it also keeps the lab's
// address range claimed until the lab is down.
//
//   CReaper reaper(LabDownAndRemove(dir), env);   // before `up`
//   ...
//   Lab("down");   // the test's own clean-up; the destructor lets it go
#pragma once

#include <string>
#include <vector>

#include "zubtest/zubreaper.h"
#include "zubtest/zubtest.h"

using zubtest::CReaper;

// `lab.sh down` for the lab in `dir`, and the folder removed once nothing of
// the lab is left (what the test's temporary folder would have done).
inline std::vector<std::string> LabDownAndRemove(const std::string& dir) {
  return {"/bin/sh", "-c", "\"$0\" down && rm -rf -- \"$1\"", zubtest::SourceDir() + "/scripts/lab.sh", dir};
}
