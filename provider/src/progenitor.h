// The progenitor of a request path: the class id of its class, the daemon
// records the class needs (the data mask) and, for the resource-side
// classes, the resource whose records are fetched, taken from the path's key.
#pragma once

#include <stdint.h>

#include "cmpi/cmpiobjects.h"
#include "zub/zubrecords.h"

class CProgenitor {
 public:
  CProgenitor();
  // 0, or CMPI_RC_ERR_INVALID_PARAMETER when the key names no resource (or
  // one that does not fit the name field). A path without the key, or a key
  // that is not a text, throws the binding's CmpiStatus.
  CMPIrc Process(const CmpiObjectPath& path);
  // The data mask of a class id.
  static uint32_t ProcessProgenitorIDs(uint32_t classId);
  void Copy(const CProgenitor& other);

  const char* ResourceName() const { return m_szResource; }
  uint32_t DataMask() const { return m_dwDataMask; }
  uint32_t ClassId() const { return m_dwClassId; }

 private:
  CMPIrc FindResource(const CmpiObjectPath& path, const char* key, bool ruleKey);

  char m_szResource[ZUB_NAME_SIZE];
  uint32_t m_dwDataMask;  // the progenitor id
  uint32_t m_dwClassId;
};

// The position of the first "cn=" in `text` from `from` on, letter case
// ignored; npos when there is none. `comma` looks for ",cn=" instead.
size_t ZubPrvFindCn(const char* text, size_t from, bool comma);
