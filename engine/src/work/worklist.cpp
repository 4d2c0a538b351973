// Work queue: the engine's prioritised work items and the threads that run them.
// The waiting items as a heap ordered by aged priority and arrival.
#include "zubeng/worklist.h"

#include <algorithm>

#include "zubeng/work.h"

namespace {
// Heap order: the entry that must be taken first compares greatest.
bool TakenLater(const CWorkList::CWorkRef& a, const CWorkList::CWorkRef& b) {
  if (a.key != b.key) return a.key > b.key;
  return a.arrival > b.arrival;
}
}  // namespace

uint32_t CWorkList::CurrentPriority(const CWorkRef& ref) const {
  return ref.key > m_nTakes ? static_cast<uint32_t>(ref.key - m_nTakes) : 0;
}

void CWorkList::Push(CWork* work) {
  m_heap.push_back({static_cast<uint64_t>(work->priority) + m_nTakes, m_nArrivals++, work});
  std::push_heap(m_heap.begin(), m_heap.end(), TakenLater);
}

CWork* CWorkList::Take() {
  if (m_heap.empty()) return nullptr;
  std::pop_heap(m_heap.begin(), m_heap.end(), TakenLater);
  CWorkRef ref = m_heap.back();
  m_heap.pop_back();
  ref.work->priority = CurrentPriority(ref);
  ++m_nTakes;  // everything left behind is one take older
  return ref.work;
}

std::vector<CWork*> CWorkList::Items() const {
  std::vector<CWorkRef> sorted(m_heap);
  std::sort(sorted.begin(), sorted.end(),
            [](const CWorkRef& a, const CWorkRef& b) { return TakenLater(b, a); });
  std::vector<CWork*> items;
  items.reserve(sorted.size());
  for (const CWorkRef& ref : sorted) {
    ref.work->priority = CurrentPriority(ref);
    items.push_back(ref.work);
  }
  return items;
}

std::vector<CWork*> CWorkList::TakeAll() {
  std::vector<CWork*> items = Items();
  m_heap.clear();
  return items;
}
