// Test main: starts the memory system around the tests, as a framework
// program's start-up would.
#include <gtest/gtest.h>

#include "Core/Framework/Mem/Mem.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests re-run this binary; "threadsafe" keeps the child clean.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Mem::Init(0, nullptr);
  int result = RUN_ALL_TESTS();
  Mem::Shutdown();
  return result;
}
