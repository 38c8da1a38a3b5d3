// Test main: starts the memory system around the tests, as a framework
// program's start-up would.
#include <gtest/gtest.h>

#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/Mem.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests re-run this binary; "threadsafe" keeps the child clean.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nobody answers a fatal error's prompt inside a test run.
  Framework_SetUnattended(true);
  Mem::Init(0, nullptr);
  int result = RUN_ALL_TESTS();
  Mem::Shutdown();
  return result;
}
