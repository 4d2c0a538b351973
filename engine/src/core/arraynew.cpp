// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The process-wide array allocation of every program that loads the engine:
// plain malloc, and std::bad_alloc rather than a null pointer on failure.
#include <cstdlib>
#include <new>

void* operator new[](std::size_t size) {
  void* memory = std::malloc(size ? size : 1);
  if (!memory) throw std::bad_alloc();
  return memory;
}
