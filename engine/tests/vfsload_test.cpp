// Loading and unloading the control-file library: the real one by name, and
// stand-ins that refuse a call or lack the functions.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/vfsload.h"
#include "zubeng/engine.h"
#include "zubtest/zubipckey.h"
#include "zubtest/zubtest.h"

namespace {

std::string FakeVfs(const std::string& form) {
  return zubtest::BuildDir() + "/tests/fakevfs/libfakevfs_" + form + ".so";
}

TEST(VfsLoad, RealLibraryIsFoundByNameAndUnloaded) {
  // The real library registers its control files under the root, with the
  // administrators' group of the settings.
  zubtest::TempRoot root;
  std::ofstream(root.MakeDirs("/etc/opt/tarvex/zub") + "/zubsettings.xml") << zubtest::AdminGroupSettings();
  ASSERT_EQ(ZUBENG_StartVfs(), 0u) << dlerror();
  ASSERT_NE(g_hVfsLib, nullptr);
  // Every engine function the control files call is found in this process,
  // as in the daemon.
  auto missing = reinterpret_cast<const char* (*)()>(dlsym(g_hVfsLib, "ZUBVFS_MissingEngineEntry"));
  ASSERT_NE(missing, nullptr);
  const char* name = missing();
  EXPECT_EQ(name, nullptr) << (name ? name : "");
  EXPECT_EQ(access((root / "/admin/Tarvex/Cluster/ZUB_Manage.cmd").c_str(), F_OK), 0);
  EXPECT_EQ(ZUBENG_StopVfs(), 0u);
  EXPECT_EQ(g_hVfsLib, nullptr);
  EXPECT_NE(access((root / "/admin").c_str(), F_OK), 0);
  // Nothing loaded any more.
  EXPECT_EQ(ZUBENG_StopVfs(), 1000u);
}

// A library that was loaded stays loaded after a failed start, so that the
// clean-up's stop closes it; stop reports the unregistration's outcome.
TEST(VfsLoad, FailedStartKeepsTheHandleForStop) {
  struct {
    const char* form;
    uint32_t start;
    uint32_t stop;
    int registerCalls;
    int unregisterCalls;
  } cases[] = {
      {"refuses", 1000, 0, 1, 1},
      {"unregfails", 0, 1000, 1, 1},
      {"nofunctions", 1000, 1000, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    std::string path = FakeVfs(c.form);
    // A reference of the test's own keeps the counters readable after stop.
    void* own = dlopen(path.c_str(), RTLD_LAZY);
    ASSERT_NE(own, nullptr) << dlerror();
    int* registers = static_cast<int*>(dlsym(own, "g_nFakeVfsRegisterCalls"));
    int* unregisters = static_cast<int*>(dlsym(own, "g_nFakeVfsUnregisterCalls"));
    ASSERT_TRUE(registers && unregisters);

    EXPECT_EQ(ZubEng::StartVfsLibrary(path.c_str()), c.start);
    EXPECT_NE(g_hVfsLib, nullptr);
    EXPECT_EQ(ZUBENG_StopVfs(), c.stop);
    EXPECT_EQ(g_hVfsLib, nullptr);
    EXPECT_EQ(*registers, c.registerCalls);
    EXPECT_EQ(*unregisters, c.unregisterCalls);
    dlclose(own);
  }
}

TEST(VfsLoad, MissingLibraryGivesNoHandle) {
  EXPECT_EQ(ZubEng::StartVfsLibrary(FakeVfs("absent").c_str()), 1000u);
  EXPECT_EQ(g_hVfsLib, nullptr);
  EXPECT_EQ(ZUBENG_StopVfs(), 1000u);
}

}  // namespace
