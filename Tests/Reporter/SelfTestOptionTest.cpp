// "-testLib" on the reporter: the self-tests run right after start-up, and
// then the program does its normal work.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Support/ChildProcess.h"

namespace {

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

TEST(ReporterSelfTests, TestLibRunsEveryCheckThenTheNormalWork) {
  std::string pattern = (std::filesystem::temp_directory_path() / "reporter-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string folder = pattern;
  const std::string program = VX_TEST_BINARY_DIR "/bin/S3Dropvane";

  struct Case {
    std::vector<std::string> arguments;
    bool runsTests;
    bool listsHelp;
  };
  const Case cases[] = {
      {{program, "-testLib", "-unattended"}, true, false},
      {{program, "-unattended"}, false, false},
      // Help changes nothing but the listing: the run goes on as usual.
      {{program, "-help", "-unattended"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1]);
    TestSupport::ChildOutcome outcome = TestSupport::RunChild(c.arguments, folder);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::string& out = outcome.output;
    size_t banner = out.find("S3Dropvane crash reporter\n");
    EXPECT_NE(banner, std::string::npos) << out;
    EXPECT_EQ(CountLines(out, "FAILED: "), 0) << out;
    EXPECT_EQ(out.find("Test:\n  -testLib = run unit tests\n\n") != std::string::npos, c.listsHelp)
        << out;
    if (!c.runsTests) {
      EXPECT_EQ(CountLines(out, "PASSED: "), 0) << out;
      continue;
    }
    std::smatch summary;
    ASSERT_TRUE(std::regex_search(out, summary, std::regex("\n([0-9]+) passed, 0 failed\n"))) << out;
    EXPECT_EQ(CountLines(out, "PASSED: "), std::stoi(summary[1].str()));
    EXPECT_GT(std::stoi(summary[1].str()), 100);
    // The checks run before the options are listed and the banner printed.
    size_t summaryAt = size_t(summary.position(0));
    EXPECT_LT(summaryAt, out.find("-testLib = 1\n"));
    EXPECT_LT(summaryAt, banner);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
