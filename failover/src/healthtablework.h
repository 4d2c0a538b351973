// Sends one health table document to one peer's object manager.
#pragma once

#include <string>

#include "zubeng/work.h"

class CHealthTableWork : public CWork {
 public:
  CHealthTableWork(const std::string& peer, const std::string& table) : CWork(25), peer(peer), table(table) {}
  const char* Name() const override { return "CHealthTableWork"; }
  void Dump(void* context) const override;
  uint32_t DoWork() override;

  std::string peer;
  std::string table;
};
