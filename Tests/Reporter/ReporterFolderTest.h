#pragma once
// A test that runs the built reporter in a child process, in a scratch
// working folder of its own (its log and CrashReports land there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Support/ChildProcess.h"
#include "Support/FileBytes.h"
#include "Support/TempFolder.h"

class ReporterFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.Path();
    ASSERT_FALSE(folder.empty());
  }

  // Runs S3Dropvane with `arguments` in the folder; it must end by itself.
  TestSupport::ChildOutcome Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VX_TEST_BINARY_DIR "/bin/S3Dropvane");
    TestSupport::ChildOutcome outcome = TestSupport::RunChild(arguments, folder);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.signal, 0) << outcome.output;
    return outcome;
  }

  std::string ReadLog() const { return TestSupport::ReadFileBytes(folder + "/output.log"); }

  TestSupport::TempFolder scratch{"reporter-"};
  std::string folder;
};
