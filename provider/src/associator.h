// What the association operations need for a source path and the caller's
// filters: the source's progenitor, the daemon records to fetch, and the
// result mask. CAssociator's result mask holds the classes of associated
// objects (associators), CReferences' the association classes (references).
#pragma once

#include <stdint.h>

#include <initializer_list>

#include "progenitor.h"

// A filter value and the bits of the mask it keeps.
struct XZUBPRVNARROW {
  const char* name;  // a class or role name
  uint32_t bits;
};

class CZubAssociationBase {
 public:
  const CProgenitor& Progenitor() const { return m_xProgenitor; }
  // The progenitor's data mask with what the results need on top.
  uint32_t DataMask() const { return m_xProgenitor.DataMask() | m_dwDataAdded; }
  uint32_t ResultMask() const { return m_dwResultMask; }

 protected:
  // Narrows the result mask by one filter (null: not given): a value that
  // the list does not name, compared ignoring case, empties it.
  void NarrowByClass(const char* filter, std::initializer_list<XZUBPRVNARROW> list);
  void NarrowByRole(const char* filter, std::initializer_list<XZUBPRVNARROW> list);
  void CopyBase(const CZubAssociationBase& other);

  CProgenitor m_xProgenitor;
  uint32_t m_dwResultMask = 0;
  uint32_t m_dwDataAdded = 0;
};

class CAssociator : public CZubAssociationBase {
 public:
  // 0; 4 when the source's key names no resource; 1 for a source class
  // without associations.
  CMPIrc Process(const CmpiObjectPath& source, const char* assocClass, const char* resultClass, const char* role,
                 const char* resultRole);
  void Copy(const CAssociator& other) { CopyBase(other); }

 private:
  void ProcessClusterAssociations(const char* assocClass, const char* resultClass, const char* role,
                                  const char* resultRole);
  void ProcessClusterResourceAssociations(const char* assocClass, const char* resultClass, const char* role,
                                          const char* resultRole);
  void ProcessClusterPeerAssociations(const char* assocClass, const char* resultClass, const char* role,
                                      const char* resultRole);
  void ProcessClusterResourceStatusAssociations(const char* assocClass, const char* resultClass, const char* role,
                                                const char* resultRole);
  void ProcessClusterXformAssociations(const char* assocClass, const char* resultClass, const char* role,
                                       const char* resultRole);
  void ProcessClusterResourcePreferredPeerAssoc(const char* assocClass, const char* resultClass, const char* role,
                                                const char* resultRole);
};

class CReferences : public CZubAssociationBase {
 public:
  CMPIrc Process(const CmpiObjectPath& source, const char* assocClass, const char* role);
  void Copy(const CReferences& other) { CopyBase(other); }

 private:
  void ProcessClusterReferences(const char* assocClass, const char* role);
  void ProcessClusterResourceReferences(const char* assocClass, const char* role);
  void ProcessClusterPeerReferences(const char* assocClass, const char* role);
  void ProcessClusterResourceStatusReferences(const char* assocClass, const char* role);
  void ProcessClusterXformReferences(const char* assocClass, const char* role);
  void ProcessClusterResourcePreferredPeerRefer(const char* assocClass, const char* role);
  void ProcessVekClusterReferences(const char* assocClass, const char* role);
  void ProcessVekClusterResourceReferences(const char* assocClass, const char* role);
};

// The association classes that join objects of `sourceClass` to objects of
// the classes in `resultMask`.
uint32_t ZubPrvAssociationsBetween(uint32_t sourceClass, uint32_t resultMask);
