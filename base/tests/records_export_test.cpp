#include <dlfcn.h>
#include <gtest/gtest.h>

#include <typeinfo>

#include "zub/zuberror.h"
#include "zub/zubrecordops.h"

// The IPC libraries never link the base library: they find it already loaded
// and look the record functions up by their second names.
TEST(Exports, SecondNamesShareTheirTwinsEntryPoint) {
  void* lib = dlopen("libzublib.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr) << dlerror();
  const char* names[] = {
      "AllocClusterData",  "FreeClusterData",  "CopyClusterDataStruct", "AllocResourceData",
      "FreeResourceData",  "CopyResourceDataStruct", "AllocPeerStatus", "AllocConnection",
      "AllocPeer",         "AllocResourcePeer", "AllocXform",         "AllocPeerConnections",
      "FreePeerConnections", "Alloc",           "Free",
  };
  for (const char* name : names) {
    void* sdk = dlsym(lib, (std::string("ZUBSDK_") + name).c_str());
    void* lib_ = dlsym(lib, (std::string("ZUBLIB_") + name).c_str());
    ASSERT_NE(sdk, nullptr) << name;
    EXPECT_EQ(sdk, lib_) << name;
  }
  // A linked caller reaches the same code.
  EXPECT_EQ(dlsym(lib, "ZUBSDK_AllocPeer"), reinterpret_cast<void*>(&ZUBLIB_AllocPeer));
  dlclose(lib);
}

TEST(Exports, StatusCodeTypeInfoComesFromTheBaseLibrary) {
  void* lib = dlopen("libzublib.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  void* ti = dlsym(lib, "_ZTI10_EZUBERROR");
  ASSERT_NE(ti, nullptr) << "a module catching _EZUBERROR needs the library's type information";
  EXPECT_TRUE(*static_cast<const std::type_info*>(ti) == typeid(_EZUBERROR));
  dlclose(lib);
}
