// Singly linked record lists (pNext chains): the head where it lies, the
// last element, appending at the tail, and turning a list around.
//
// Links are reached by member access only and list heads byte-wise: the
// pointer fields of the packed records may sit at 4-aligned addresses, so
// they are never reached through a T**.
#ifndef ZUB_ZUBLIST_H
#define ZUB_ZUBLIST_H

#include <cstring>

namespace zub {

// A list head or text pointer where it lies, for example inside a packed
// record: read and written byte-wise.
template <class T>
class Slot {
 public:
  explicit Slot(void* where) : where_(where) {}
  T* get() const {
    T* value;
    std::memcpy(&value, where_, sizeof value);
    return value;
  }
  void set(T* value) const { std::memcpy(where_, &value, sizeof value); }

 private:
  void* where_;
};

// The last element of a list; NULL for an empty one.
template <class T>
T* LastOf(T* list) {
  while (list && list->pNext) list = list->pNext;
  return list;
}

// Appends behind what a list holds, so the list keeps the order things are
// appended in. Each element is linked at once: what was appended belongs to
// the list even when the caller stops half-way.
template <class T>
class CListTail {
 public:
  // The list whose head lies at `head` (a variable or a record's field).
  explicit CListTail(void* head) : CListTail(Slot<T>(head)) {}
  explicit CListTail(Slot<T> head) : m_xHead(head), m_pLast(LastOf(head.get())) {}

  // One element, which becomes the last.
  void Append(T* element) {
    element->pNext = nullptr;
    Link(element);
    m_pLast = element;
  }
  // A whole chain, as it is; NULL appends nothing.
  void AppendList(T* list) {
    if (!list) return;
    Link(list);
    m_pLast = LastOf(list);
  }

 private:
  void Link(T* element) {
    if (m_pLast)
      m_pLast->pNext = element;
    else
      m_xHead.set(element);
  }

  Slot<T> m_xHead;
  T* m_pLast;
};

// The list back to front; returns the new head.
template <class T>
T* Reversed(T* list) {
  T* out = nullptr;
  while (list) {
    T* next = list->pNext;
    list->pNext = out;
    out = list;
    list = next;
  }
  return out;
}

}  // namespace zub

#endif
