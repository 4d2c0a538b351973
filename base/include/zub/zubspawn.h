/* Starting programs: a program begins with every signal at its default
 * action and none blocked, whatever the starting thread or the process had
 * set (an ignored signal and the mask survive exec; a script's run or a
 * library may have changed either). */
#ifndef ZUB_ZUBSPAWN_H
#define ZUB_ZUBSPAWN_H

#include <spawn.h>

namespace zub {

/* posix_spawn attributes that give the new program default signal actions
 * and an empty mask. */
class CCleanSpawnAttr {
 public:
  CCleanSpawnAttr();
  ~CCleanSpawnAttr();
  CCleanSpawnAttr(const CCleanSpawnAttr&) = delete;
  CCleanSpawnAttr& operator=(const CCleanSpawnAttr&) = delete;

  const posix_spawnattr_t* Get() const { return &m_xAttr; }

 private:
  posix_spawnattr_t m_xAttr;
};

/* In a forked child before exec: every ignored signal back to its default
 * action and the mask emptied (caught ones turn default at exec by
 * themselves). Async-signal-safe. */
void CleanSignalsForExec();

}  // namespace zub

#endif
