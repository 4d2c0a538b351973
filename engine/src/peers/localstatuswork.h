// Peers: the connections to the peer clusters, their credentials and their status queries.
// The status query of this cluster's own entry in its peer list: a
// connection check of the own object manager.
#pragma once

#include <cstdint>

#include "zubeng/work.h"

class CLocalStatusWork : public CWork {
 public:
  // `name` is "." or this cluster's name; std::bad_alloc when it cannot be
  // copied.
  explicit CLocalStatusWork(const char* name);
  ~CLocalStatusWork() override;
  CLocalStatusWork(const CLocalStatusWork&) = delete;
  CLocalStatusWork& operator=(const CLocalStatusWork&) = delete;

  const char* Name() const override { return "CLocalStatusWork"; }
  void Dump(void* context) const override;
  // Checks the connection, records its state and ends the query.
  uint32_t DoWork() override;

 private:
  char* m_pszName;
};
