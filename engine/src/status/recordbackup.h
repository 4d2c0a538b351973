// Status engine: the node's cache of cluster, resource and peer records, and how it is kept current.
// A deep copy of a cached record, taken before the record is changed and
// written: when the directory refuses the write the copy is put back, so a
// failed write leaves the cache as it was (as the directory still is).
#pragma once

#include <string.h>

#include "statusinternal.h"
#include "zub/zubrecordops.h"

namespace ZubStatus {

template <class T>
struct XBackupOps;

template <>
struct XBackupOps<_XZUBCLUSTER> {
  static _XZUBCLUSTER* Alloc() { return ZUBLIB_AllocCluster(); }
  static uint32_t Copy(_XZUBCLUSTER* dst, const _XZUBCLUSTER* src) { return ZUBLIB_CopyClusterInOrder(dst, src); }
  static void Free(_XZUBCLUSTER* p) { ZUBLIB_FreeCluster(p, 1); }
};

template <>
struct XBackupOps<_XZUBRESOURCE> {
  static _XZUBRESOURCE* Alloc() { return ZUBLIB_AllocResource(); }
  // The record copies leave authorisation keys behind (they belong to one
  // run); a backup keeps them, so that scripts running while a write fails
  // keep theirs. The copy holds the scripts in the same order.
  static uint32_t Copy(_XZUBRESOURCE* dst, const _XZUBRESOURCE* src) {
    uint32_t rc = ZUBLIB_CopyResourceInOrder(dst, src);
    KeepAuthKeys(dst->pLoadScripts, src->pLoadScripts);
    KeepAuthKeys(dst->pUnloadScripts, src->pUnloadScripts);
    return rc;
  }
  static void Free(_XZUBRESOURCE* p) { ZUBLIB_FreeResource(p, 1); }
  static void KeepAuthKeys(_XZUBSCRIPTDATA* copy, const _XZUBSCRIPTDATA* original) {
    for (; copy && original; copy = copy->pNext, original = original->pNext) copy->xAuthKey = original->xAuthKey;
  }
};

template <class T>
class CRecordBackup {
 public:
  // Copies *cached; check Taken() before changing it.
  explicit CRecordBackup(T* cached) : m_pCached(cached), m_pCopy(XBackupOps<T>::Alloc()) {
    if (m_pCopy && XBackupOps<T>::Copy(m_pCopy, cached) != 0) {
      XBackupOps<T>::Free(m_pCopy);
      m_pCopy = nullptr;
    }
  }
  ~CRecordBackup() {
    if (m_pCopy) XBackupOps<T>::Free(m_pCopy);
  }
  CRecordBackup(const CRecordBackup&) = delete;
  CRecordBackup& operator=(const CRecordBackup&) = delete;

  bool Taken() const { return m_pCopy != nullptr; }
  // The cached record becomes the copy again; the changed contents go with
  // the backup. Lists are swapped whole, so nothing is copied here.
  void Restore() {
    if (!m_pCopy) return;
    unsigned char changed[sizeof(T)];
    memcpy(changed, static_cast<void*>(m_pCached), sizeof(T));
    memcpy(static_cast<void*>(m_pCached), static_cast<void*>(m_pCopy), sizeof(T));
    memcpy(static_cast<void*>(m_pCopy), changed, sizeof(T));
  }

 private:
  T* m_pCached;
  T* m_pCopy;
};

}  // namespace ZubStatus
