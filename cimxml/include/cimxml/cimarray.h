// Arrays with checked indexing and forward-only enumerations.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "cimxml/cimexception.h"

namespace CimXml {

[[noreturn]] void ThrowOutOfBounds(const char* file, int line, size_t index, size_t size);

// A vector whose operator[] checks the index and throws OutOfBoundsException.
template <class T>
class Array : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  Array() = default;
  Array(const std::vector<T>& v) : std::vector<T>(v) {}  // NOLINT
  Array(std::vector<T>&& v) : std::vector<T>(std::move(v)) {}  // NOLINT

  typename std::vector<T>::reference operator[](size_t i) {
    if (i >= this->size()) ThrowOutOfBounds(__FILE__, __LINE__, i, this->size());
    return std::vector<T>::operator[](i);
  }
  typename std::vector<T>::const_reference operator[](size_t i) const {
    if (i >= this->size()) ThrowOutOfBounds(__FILE__, __LINE__, i, this->size());
    return std::vector<T>::operator[](i);
  }
  void append(const T& v) { this->push_back(v); }
};

typedef Array<String> StringArray;

// The results of an operation, taken one after the other in the server's order.
template <class T>
class Enumeration {
 public:
  bool hasMoreElements() const { return !m_items.empty(); }
  size_t numberOfElements() const { return m_items.size(); }
  // Removes and returns the next element; OutOfBoundsException when none is left.
  T nextElement() {
    if (m_items.empty()) ThrowOutOfBounds(__FILE__, __LINE__, 0, 0);
    T v = std::move(m_items.front());
    m_items.pop_front();
    return v;
  }
  void addElement(const T& v) { m_items.push_back(v); }
  void addElement(T&& v) { m_items.push_back(std::move(v)); }
  void clear() { m_items.clear(); }
  // Read access without consuming.
  const T& operator[](size_t i) const {
    if (i >= m_items.size()) ThrowOutOfBounds(__FILE__, __LINE__, i, m_items.size());
    return m_items[i];
  }

 private:
  std::deque<T> m_items;
};

}  // namespace CimXml
