// Root of the engine's service objects and work items.
#pragma once

#include <cstddef>
#include <cstdint>

// Stamp values: a live object carries ZUB_STAMP_ALIVE right after its table of
// virtual functions, a destroyed one ZUB_STAMP_DEAD, so that a memory dump
// tells them apart. Nothing checks the stamp at run time.
constexpr uint64_t ZUB_STAMP_ALIVE = 0x215A5542;
constexpr uint64_t ZUB_STAMP_DEAD = 0x3F7A7562;

class CPolymorph {
 public:
  CPolymorph() : m_nStamp(ZUB_STAMP_ALIVE) {}
  CPolymorph(const CPolymorph&) : m_nStamp(ZUB_STAMP_ALIVE) {}
  CPolymorph& operator=(const CPolymorph&) { return *this; }
  virtual ~CPolymorph();

  // The class name, a constant text.
  virtual const char* Name() const = 0;
  // Logs the object's state.
  virtual void Dump(void* context) const = 0;

  // Engine objects live in malloc'ed memory: allocation throws std::bad_alloc
  // when malloc fails, and the deleting destructor hands the memory to free.
  static void* operator new(std::size_t size);
  static void operator delete(void* memory) noexcept;
  // Construction in memory the caller already holds.
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

 private:
  uint64_t m_nStamp;
};
