// The test programs share one precompiled GoogleTest header, built with this
// program's flags: the same as every test body's.
#include <gtest/gtest.h>

TEST(PrecompiledHeader, Builds) {}
