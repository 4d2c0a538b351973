// Resources: a resource's online and offline through the cluster services, and resource queries.
// Brings one resource online on this cluster: its load scripts, a device
// scan, the cluster services' online, and the wait until it runs.
#pragma once

#include <cstdint>

#include "resourceops.h"
#include "vek/veksdk.h"
#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CEvent;
namespace ZubRes {
struct XControlRun;
}  // namespace ZubRes

class COnlineWork : public CWork {
 public:
  // A null, empty or longer than 128 characters node means any node.
  COnlineWork(const char* resource, const char* node);
  ~COnlineWork() override;

  const char* Name() const override { return "COnlineWork"; }
  void Dump(void* context) const override;
  // Clears the resource's busy flag when it ends, whatever the outcome.
  uint32_t DoWork() override;

 private:
  uint32_t Online(ZubRes::XControlRun& run);
  uint32_t Started(VEK_RESOURCE& record, CEvent& event);
  // Queries the resource into `record`: whether it runs.
  bool RunsNow(VEK_RESOURCE& record);

  char m_szResource[ZUB_NAME_SIZE];
  char m_szNode[ZUB_NAME_SIZE];
  ZubRes::XCachedPlace m_xBefore{};
  bool m_bKnown = false;
};
