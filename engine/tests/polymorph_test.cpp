#include "zubeng/polymorph.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zubeng/work.h"

// Let a sanitizer's malloc answer an impossible size with null, as the C
// library does, instead of stopping the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }

namespace {

class Probe : public CWork {
 public:
  Probe() : CWork(50) {}
  const char* Name() const override { return "Probe"; }
  void Dump(void*) const override {}
  uint32_t DoWork() override { return 0; }
};

// Reads the word after the table pointer the way a memory dump would, also
// from storage whose object has ended.
uint64_t StampOf(const void* object) {
  const volatile unsigned char* bytes =
      static_cast<const volatile unsigned char*>(object) + sizeof(void*);
  uint64_t stamp = 0;
  for (size_t i = 0; i < sizeof stamp; ++i) stamp |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return stamp;
}

// The stamp word lies right after the table of virtual functions: alive
// while the object lives, dead once its destructor ran.
TEST(Polymorph, StampMarksLiveAndDestroyedObjects) {
  // Engine objects are constructed in malloc'ed memory; so is this one.
  void* storage = std::malloc(sizeof(Probe));
  ASSERT_NE(storage, nullptr);
  auto* probe = new (storage) Probe;
  EXPECT_EQ(StampOf(storage), 0x215A5542u);
  probe->~Probe();
  asm volatile("" : : "r"(storage) : "memory");  // the bytes are read as they are
  EXPECT_EQ(StampOf(storage), 0x3F7A7562u);
  std::free(storage);

  Probe* heap = new Probe;  // malloc'ed and freed through the class
  EXPECT_EQ(StampOf(heap), 0x215A5542u);
  heap->Destroy(false);
}

// The engine library exports the process-wide operator new[]: malloc, and
// std::bad_alloc instead of a null pointer. The library's own definition is
// called (a sanitizer runtime may sit in front of it for ordinary calls).
TEST(Polymorph, ArrayNewThrowsInsteadOfReturningNull) {
  void* engine = dlopen("libzubeng.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(engine, nullptr);
  auto* arrayNew = reinterpret_cast<void* (*)(std::size_t)>(dlsym(engine, "_Znam"));
  ASSERT_NE(arrayNew, nullptr) << "operator new[] is not exported";
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(arrayNew), &info), 0);
  EXPECT_NE(std::strstr(info.dli_fname, "libzubeng.so"), nullptr) << info.dli_fname;

  void* small = arrayNew(64);
  ASSERT_NE(small, nullptr);
  std::free(small);
  EXPECT_THROW(arrayNew(SIZE_MAX / 2), std::bad_alloc);
  dlclose(engine);
}

}  // namespace
