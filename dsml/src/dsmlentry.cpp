/*
 * Keeps directory attributes as a name with a list of string values, and sets of them in which
 * each name appears once. Numbers are stored as their decimal text, so RemoveValue(5) finds a
 * value added as "5". Copying and most changes are noexcept: an allocation failure inside them is
 * caught and becomes an empty attribute or set, or a false result.
 */
#include "dsml/dsmlentry.h"

#include <stdio.h>

#include <new>

namespace {
// Formats into a stack buffer and copies the text into a new CDsmlString; a failed allocation
// there throws, and the noexcept callers catch it.
CDsmlString NumberText(unsigned int value) {
  char text[16];
  snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return CDsmlString(text);
}
}  // namespace

CDsmlAttribute::CDsmlAttribute(const CDsmlString& name, const CDsmlString& value) : m_strName(name) {
  m_vValues.push_back(value);
}

CDsmlAttribute::CDsmlAttribute(const CDsmlString& name, unsigned int value) : m_strName(name) {
  m_vValues.push_back(NumberText(value));
}

// The name is copied first. If copying the values throws, both are reset, so a failed copy leaves
// an attribute with no name and no values rather than a half copy.
CDsmlAttribute::CDsmlAttribute(const CDsmlAttribute& other) noexcept : m_strName(other.m_strName) {
  try {
    m_vValues = other.m_vValues;
  } catch (...) {
    m_strName = CDsmlString();
    m_vValues.clear();
  }
}

CDsmlAttribute& CDsmlAttribute::operator=(const CDsmlAttribute& other) noexcept {
  if (this == &other) return *this;
  try {
    m_vValues = other.m_vValues;
    m_strName = other.m_strName;
  } catch (...) {
    m_strName = CDsmlString();
    m_vValues.clear();
  }
  return *this;
}

// Gives only the first value; an attribute without values gives a default CDsmlString.
CDsmlString CDsmlAttribute::GetStringValue() const {
  return m_vValues.empty() ? CDsmlString() : m_vValues.front();
}

std::vector<CDsmlString> CDsmlAttribute::GetStringValueArray() const noexcept {
  try {
    return m_vValues;
  } catch (...) {
    return std::vector<CDsmlString>();
  }
}

bool CDsmlAttribute::AddValue(const CDsmlString& value) noexcept {
  try {
    m_vValues.push_back(value);
    return true;
  } catch (...) {
    return false;
  }
}

bool CDsmlAttribute::AddValue(unsigned int value) noexcept {
  try {
    m_vValues.push_back(NumberText(value));
    return true;
  } catch (...) {
    return false;
  }
}

bool CDsmlAttribute::AppendValues(const CDsmlAttribute& other) noexcept {
  // Room first; copying a string cannot fail, so no value goes in unless all
  // of them do. Indexes keep this right when `other` is this attribute.
  const size_t count = other.m_vValues.size();
  try {
    m_vValues.reserve(m_vValues.size() + count);
  } catch (...) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) m_vValues.push_back(other.m_vValues[i]);
  return true;
}

// Removes only the first equal value, so a value added twice needs two calls.
bool CDsmlAttribute::RemoveValue(const CDsmlString& value) noexcept {
  for (auto it = m_vValues.begin(); it != m_vValues.end(); ++it) {
    if (*it == value) {
      m_vValues.erase(it);
      return true;
    }
  }
  return false;
}

bool CDsmlAttribute::RemoveValue(unsigned int value) noexcept {
  try {
    return RemoveValue(NumberText(value));
  } catch (...) {
    return false;
  }
}

CDsmlAttributeSet::CDsmlAttributeSet(const CDsmlAttributeSet& other) noexcept {
  try {
    m_vAttributes = other.m_vAttributes;
  } catch (...) {
    m_vAttributes.clear();
  }
}

CDsmlAttributeSet& CDsmlAttributeSet::operator=(const CDsmlAttributeSet& other) noexcept {
  if (this == &other) return *this;
  try {
    m_vAttributes = other.m_vAttributes;
  } catch (...) {
    m_vAttributes.clear();
  }
  return *this;
}

// Merges by name. When an attribute of that name exists, the new values are appended to it,
// duplicates included, and AppendValues' result is returned. Otherwise a copy goes at the end, so
// the order follows each name's first appearance.
bool CDsmlAttributeSet::Add(const CDsmlAttribute& attribute) noexcept {
  try {
    CDsmlString name = attribute.GetName();
    for (CDsmlAttribute& present : m_vAttributes)
      if (present.GetName() == name) return present.AppendValues(attribute);
    m_vAttributes.push_back(attribute);
    return true;
  } catch (...) {
    return false;
  }
}

// Returns a copy of the first attribute with that name, or a default attribute when none matches.
CDsmlAttribute CDsmlAttributeSet::GetAttribute(const CDsmlString& name) const {
  for (const CDsmlAttribute& present : m_vAttributes)
    if (present.GetName() == name) return present;
  return CDsmlAttribute();
}
