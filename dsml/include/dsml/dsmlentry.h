/* Directory entries as value classes: an attribute is a name with ordered
 * values, an attribute set an ordered list of attributes, an entry a
 * distinguished name with its set, and a modification an operation paired
 * with one attribute. A single object is not locked: it must not be changed
 * by two threads at once, but copies may live on different threads. */
#ifndef DSML_DSMLENTRY_H
#define DSML_DSMLENTRY_H

#include <vector>

#include "dsml/dsmlstring.h"

class CDsmlAttribute {
 public:
  CDsmlAttribute() {}
  explicit CDsmlAttribute(const CDsmlString& name) : m_strName(name) {}
  CDsmlAttribute(const CDsmlString& name, const CDsmlString& value);
  // The number is written with "%d": values above 2147483647 appear negative.
  CDsmlAttribute(const CDsmlString& name, unsigned int value);
  // A copy that runs short of memory is left without name and values; no
  // exception escapes.
  CDsmlAttribute(const CDsmlAttribute& other) noexcept;
  CDsmlAttribute& operator=(const CDsmlAttribute& other) noexcept;

  CDsmlString GetName() const { return m_strName; }
  // The first value, or the empty string.
  CDsmlString GetStringValue() const;
  // All values in order (empty when memory runs short).
  std::vector<CDsmlString> GetStringValueArray() const noexcept;
  // Append at the end; false when memory runs short.
  bool AddValue(const CDsmlString& value) noexcept;
  bool AddValue(unsigned int value) noexcept;
  // Remove the first equal value, keeping the order of the rest; false when
  // no value is equal.
  bool RemoveValue(const CDsmlString& value) noexcept;
  bool RemoveValue(unsigned int value) noexcept;
  unsigned long Size() const { return m_vValues.size(); }

 private:
  friend class CDsmlAttributeSet;
  // Appends all values of `other`, all or none; false when memory is short.
  bool AppendValues(const CDsmlAttribute& other) noexcept;

  CDsmlString m_strName;
  std::vector<CDsmlString> m_vValues;
};

class CDsmlAttributeSet {
 public:
  CDsmlAttributeSet() {}
  // A copy that runs short of memory is left empty.
  CDsmlAttributeSet(const CDsmlAttributeSet& other) noexcept;
  CDsmlAttributeSet& operator=(const CDsmlAttributeSet& other) noexcept;
  ~CDsmlAttributeSet() {}

  // Merges into an attribute of the same name (values appended in order,
  // duplicates kept) or appends a copy at the end; false when memory runs
  // short. An attribute with an empty name is always appended.
  bool Add(const CDsmlAttribute& attribute) noexcept;
  // A copy of the first attribute with that name, or one without name and
  // values.
  CDsmlAttribute GetAttribute(const CDsmlString& name) const;
  void Clear() { m_vAttributes.clear(); }
  bool IsEmpty() const { return m_vAttributes.empty(); }
  unsigned long Size() const { return m_vAttributes.size(); }

 private:
  std::vector<CDsmlAttribute> m_vAttributes;
};

class CDsmlEntry {
 public:
  CDsmlEntry() {}
  explicit CDsmlEntry(const CDsmlString& dn) : m_strDN(dn) {}
  CDsmlEntry(const CDsmlString& dn, const CDsmlAttributeSet& attributes)
      : m_strDN(dn), m_cxAttributes(attributes) {}
  CDsmlEntry(const CDsmlEntry& other) = default;
  CDsmlEntry& operator=(const CDsmlEntry& other) = default;
  ~CDsmlEntry() {}

  CDsmlString GetDN() const { return m_strDN; }
  CDsmlAttributeSet GetAttributeSet() const { return m_cxAttributes; }
  CDsmlAttribute GetAttribute(const CDsmlString& name) const { return m_cxAttributes.GetAttribute(name); }
  unsigned long Size() const { return m_cxAttributes.Size(); }

 private:
  CDsmlString m_strDN;
  CDsmlAttributeSet m_cxAttributes;
};

class CDsmlModification {
 public:
  enum OPERATOR : int { OP_NONE = 0, OP_ADD = 1, OP_DELETE = 2, OP_REPLACE = 3 };

  CDsmlModification() : m_eOp(OP_NONE) {}
  CDsmlModification(OPERATOR op, const CDsmlAttribute& attribute) : m_eOp(op), m_cxAttribute(attribute) {}
  CDsmlModification& operator=(OPERATOR op) {
    m_eOp = op;
    return *this;
  }
  CDsmlModification& operator=(const CDsmlAttribute& attribute) {
    m_cxAttribute = attribute;
    return *this;
  }
  ~CDsmlModification() {}

  CDsmlAttribute GetAttribute() const { return m_cxAttribute; }
  OPERATOR GetOp() const { return m_eOp; }

 private:
  OPERATOR m_eOp;
  CDsmlAttribute m_cxAttribute;
};

#endif
