/*
 * Implements a reference-counted string. CDsmlString points to shared CDsmlStringData, and copies
 * share it by raising the count; the last Release frees both the text and the block. A null
 * pointer stands for a string with no text.
 */
#include "dsml/dsmlstring.h"

#include <stdlib.h>
#include <string.h>

#include <new>

// On allocation failure, whatever was taken is freed and std::bad_alloc is thrown. The text is
// always NUL-terminated and starts with one reference, owned by the caller.
CDsmlStringData* CDsmlStringData::Create(const char* text, uint64_t length) {
  CDsmlStringData* data = static_cast<CDsmlStringData*>(malloc(sizeof(CDsmlStringData)));
  if (!data) throw std::bad_alloc();
  data->m_pszData = static_cast<char*>(malloc(length + 1));
  if (!data->m_pszData) {
    free(data);
    throw std::bad_alloc();
  }
  if (length) memcpy(data->m_pszData, text, length);
  data->m_pszData[length] = '\0';
  data->m_ulLength = length;
  data->m_nRefCount = 1;
  return data;
}

// Relaxed ordering suffices here: whoever adds a reference already holds one, so the data cannot
// be freed meanwhile.
void CDsmlStringData::AddRef() { __atomic_add_fetch(&m_nRefCount, 1, __ATOMIC_RELAXED); }

void CDsmlStringData::Release() {
  // Acquire-release, so that the thread that frees sees every use before it.
  if (__atomic_sub_fetch(&m_nRefCount, 1, __ATOMIC_ACQ_REL) == 0) {
    free(m_pszData);
    free(this);
  }
}

CDsmlString::CDsmlString(const char* text) : m_pData(nullptr) {
  if (text) m_pData = CDsmlStringData::Create(text, strlen(text));
}

CDsmlString::CDsmlString(const char* text, unsigned long length) : m_pData(nullptr) {
  if (!text) return;
  // A length of all ones asks for strlen, so CDsmlString(text, -1) equals CDsmlString(text).
  if (length == static_cast<unsigned long>(-1)) length = strlen(text);
  m_pData = CDsmlStringData::Create(text, length);
}

CDsmlString::CDsmlString(const CDsmlString& other) : m_pData(other.m_pData) {
  if (m_pData) m_pData->AddRef();
}

CDsmlString& CDsmlString::operator=(const CDsmlString& other) {
  // Take the new reference first: assigning a string to itself keeps it.
  if (other.m_pData) other.m_pData->AddRef();
  if (m_pData) m_pData->Release();
  m_pData = other.m_pData;
  return *this;
}

CDsmlString::~CDsmlString() {
  if (m_pData) m_pData->Release();
}

bool CDsmlString::Compare(const CDsmlString& other) const {
  // A string without data equals nothing, not even another such string. Shared data is equal
  // without a byte comparison.
  if (!m_pData || !other.m_pData) return false;
  if (m_pData == other.m_pData) return true;
  return m_pData->m_ulLength == other.m_pData->m_ulLength &&
         strcmp(m_pData->m_pszData, other.m_pData->m_pszData) == 0;
}
