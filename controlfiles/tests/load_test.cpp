// The control-file library in a process without the engine, as the
// administration file system loads it: every symbol resolves at once.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "zubtest/zubtest.h"

TEST(VfsLibrary, LoadsWithImmediateBindingWithoutTheEngine) {
  const std::string path = zubtest::BuildDir() + "/lib/libzubvfs.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The file system's read-only files are there.
  EXPECT_NE(dlsym(library, "ZUBVFS_ReadmeHandler"), nullptr);
  // The engine's entries are looked up by name when called: here none is
  // found, in the daemon all are (the engine's loading test).
  auto missing = reinterpret_cast<const char* (*)()>(dlsym(library, "ZUBVFS_MissingEngineEntry"));
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing(), nullptr);
  dlclose(library);
}
