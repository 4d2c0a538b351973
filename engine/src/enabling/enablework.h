// Enabling: the work that follows enabling, disabling or resetting resources for the group.
// The work after a volume resource was enabled: its server, pool and
// volume objects get the system's object classes in the directory.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CEnableWork : public CWork {
 public:
  // Throws _EZUBERROR 1006 for a null, empty or longer than 128 characters
  // name.
  explicit CEnableWork(const char* resource);
  ~CEnableWork() override;

  const char* Name() const override { return "CEnableWork"; }
  void Dump(void* context) const override;
  // 0 once the objects were tagged (their own results are not looked at),
  // the failure to read the pool information.
  uint32_t DoWork() override;

 private:
  char m_szResource[ZUB_NAME_SIZE];
};
