/* Directory text shared by reference: the characters of a CDsmlString live in
 * one reference-counted buffer, so copying strings, attributes and entries
 * never copies characters. */
#ifndef DSML_DSMLSTRING_H
#define DSML_DSMLSTRING_H

#include <stdint.h>

// The shared buffer (malloc'ed): the characters with a NUL after them, their
// length and the reference count. The characters never change once made.
struct CDsmlStringData {
  char* m_pszData;
  uint64_t m_ulLength;
  int32_t m_nRefCount;  // changed only by atomic increments and decrements

  // Makes a buffer with a copy of `length` bytes and count 1; throws
  // std::bad_alloc when memory is short.
  static CDsmlStringData* Create(const char* text, uint64_t length);
  void AddRef();
  // Drops one reference; the last one frees characters and buffer.
  void Release();
};

class CDsmlString {
 public:
  // The empty string: no buffer, equal to nothing (itself included).
  CDsmlString() : m_pData(nullptr) {}
  // A copy of the text (a NULL text gives the empty string). "" gives a
  // buffer of length 0, which is not the empty string.
  CDsmlString(const char* text);  // NOLINT: implicit like the system's use
  // A copy of exactly `length` bytes; (unsigned long)-1 means up to the NUL.
  CDsmlString(const char* text, unsigned long length);
  CDsmlString(const CDsmlString& other);
  CDsmlString& operator=(const CDsmlString& other);
  ~CDsmlString();

  const char* GetString() const { return m_pData ? m_pData->m_pszData : ""; }
  unsigned long GetLength() const { return m_pData ? m_pData->m_ulLength : 0; }
  bool IsEmpty() const { return m_pData == nullptr; }

  // False when either side is the empty string; true for one shared buffer;
  // otherwise equal lengths and equal characters up to the first NUL.
  bool Compare(const CDsmlString& other) const;
  bool operator==(const CDsmlString& other) const { return Compare(other); }
  bool operator!=(const CDsmlString& other) const { return !Compare(other); }

 private:
  CDsmlStringData* m_pData;
};

#endif
