// The waiting items of one pool of the work queue.
//
// Every take hands out the item with the smallest current priority (the
// earliest arrival among equals) and then ages every item left behind: its
// priority drops by one, never below 0. Instead of touching every waiting
// item at each take, an item is filed under its priority plus the number of
// takes made before it arrived; its current priority is that key minus the
// takes made since, floored at 0. Ordering by (key, arrival) then gives the
// same sequence as re-sorting and aging the whole list at every take, at a
// logarithmic cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CWork;

class CWorkList {
 public:
  // Entry of the list: the item with its ageing key and arrival number.
  struct CWorkRef {
    uint64_t key;
    uint64_t arrival;
    CWork* work;
  };

  void Push(CWork* work);
  // Takes the next item (null when empty) with its priority set to its aged
  // value, and ages the items left behind.
  CWork* Take();
  std::size_t Size() const { return m_heap.size(); }
  bool Empty() const { return m_heap.empty(); }
  // The waiting items in the order they would be taken, each with its
  // priority field brought up to its aged value.
  std::vector<CWork*> Items() const;
  // Removes every item and returns them in take order (priorities aged).
  std::vector<CWork*> TakeAll();

 private:
  uint32_t CurrentPriority(const CWorkRef& ref) const;

  std::vector<CWorkRef> m_heap;  // binary heap, smallest (key, arrival) on top
  uint64_t m_nTakes = 0;
  uint64_t m_nArrivals = 0;
};
