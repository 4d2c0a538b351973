// Work queue: the engine's prioritised work items and the threads that run them.
// The service objects' root: the dead stamp, and allocation that throws rather than returns null.
#include "zubeng/polymorph.h"

#include <cstdlib>
#include <new>

CPolymorph::~CPolymorph() {
  // A volatile store: the compiler must not drop it as a write to an object
  // whose life is ending, since the dead stamp is exactly what a dump shows.
  *const_cast<volatile uint64_t*>(&m_nStamp) = ZUB_STAMP_DEAD;
}

void* CPolymorph::operator new(std::size_t size) {
  void* memory = std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}

void CPolymorph::operator delete(void* memory) noexcept { std::free(memory); }
