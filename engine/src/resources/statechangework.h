// Resources: a resource's online and offline through the cluster services, and resource queries.
// One attempt to push a watched resource toward the state its watch waits
// for, queued by the watch list for every event that shows it elsewhere.
#pragma once

#include <cstdint>

#include "zub/zubrecords.h"
#include "zubeng/work.h"

class CStateChangeWork : public CWork {
 public:
  // `asked`: the request the watch waits for (CResourceWatch::Asked); once
  // a later one was accepted the item pushes nothing.
  CStateChangeWork(const char* resource, const char* node, uint32_t revision, int wantedState, unsigned asked = 0);
  ~CStateChangeWork() override;

  const char* Name() const override { return "CStateChangeWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

 private:
  bool MayStart();
  char m_szResource[ZUB_NAME_SIZE];
  char m_szNode[ZUB_NAME_SIZE];
  uint32_t m_dwRevision;
  int32_t m_nWantedState;
  unsigned m_uAsked;
};
