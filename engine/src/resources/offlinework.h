// Resources: a resource's online and offline through the cluster services, and resource queries.
// Takes one resource offline on this cluster: the cluster services'
// offline and the wait until it is offline, then its unload scripts and a
// device scan.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CEvent;
namespace ZubRes {
struct XControlRun;
}  // namespace ZubRes

class COfflineWork : public CWork {
 public:
  explicit COfflineWork(const char* resource);
  ~COfflineWork() override;

  const char* Name() const override { return "COfflineWork"; }
  void Dump(void* context) const override;
  // Clears the resource's busy flag when it ends, whatever the outcome.
  uint32_t DoWork() override;

 private:
  uint32_t Offline(ZubRes::XControlRun& run);
  uint32_t Stopped(CEvent& event);

  char m_szResource[ZUB_NAME_SIZE];
};
