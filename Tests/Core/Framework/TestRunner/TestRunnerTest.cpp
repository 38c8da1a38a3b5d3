// The self-test runner: the option that starts it, one line per check, the
// summary, and the two ways a failed check ends the process.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "Core/Framework/Output.h"
#include "Core/Framework/TestRunner.h"
#include "Core/Lib/Text/Conversions.h"
#include "Support/ExpectFatal.h"

namespace {

// Shared with Capture because the output hook is a plain function with no context argument.
std::string captured;

void Capture(const StringRef& text, uint32) {
  ToUtf8 utf8(text);
  captured.append(utf8.Data(), size_t(utf8.Length()));
}

// Counts occurrences of prefix only where a line starts, so text quoted inside a check line is not
// counted.
int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  for (size_t at = 0; (at = text.find(prefix, at)) != std::string::npos; at += prefix.size())
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

class TestRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // The buffer is emptied before the hook is installed, so no output from an earlier test leaks
    // in.
    captured.clear();
    Output_SetThreadHook(&Capture, 0);
  }
  void TearDown() override { Output_SetThreadHook(nullptr, 0); }
};

TEST_F(TestRunner, RunsOnlyWhenAskedAndThenEveryCheckPasses) {
  const tchar* without[] = {u"program", u"-unattended", u"-testLibrary"};
  // The list of arguments lacks the option that starts the runner, so it returns false and writes
  // nothing.
  EXPECT_FALSE(TestRunner_Run(3, without));
  EXPECT_EQ(captured, "");

  // As the reporter runs them: conversions truncate.
  int rounding = std::fegetround();
  // The rounding mode is set to round toward zero for the run and restored right after, so later
  // tests run with the usual mode.
  std::fesetround(FE_TOWARDZERO);
  const tchar* with[] = {u"program", u"-unattended", u"-TESTLIB"};
  bool ran = TestRunner_Run(3, with);
  std::fesetround(rounding);

  EXPECT_TRUE(ran);
  EXPECT_EQ(CountLines(captured, "FAILED: "), 0) << captured;
  int passed = CountLines(captured, "PASSED: ");
  EXPECT_GT(passed, 100);
  EXPECT_NE(captured.find("PASSED: Absi( -1 ) == 1\n"), std::string::npos);
  EXPECT_NE(captured.find("PASSED: String::Length( string1 ) == 7\n"), std::string::npos);
  // Suites in order: scalar math, vector math, strings; then the summary.
  EXPECT_LT(captured.find("Absi("), captured.find("Cross("));
  EXPECT_LT(captured.find("Cross("), captured.find("String::"));
  // The summary must be the final line and must carry the same passed count as the lines above it.
  std::string summary = std::to_string(passed) + " passed, 0 failed\n";
  ASSERT_GE(captured.size(), summary.size());
  EXPECT_EQ(captured.substr(captured.size() - summary.size()), summary);
}

void PassFailPass(TestCounters& counters) {
  Test_Passed(_("first"), counters);
  // The false argument marks this failure as strict.
  Test_Failed(_("second"), counters, false);
  Test_Passed(_("third"), counters);
}

void LenientFailures(TestCounters& counters) {
  Test_Failed(_("one"), counters, true);
  Test_Passed(_("two"), counters);
  Test_Failed(_("three"), counters, true);
}

TEST(TestRunnerFailures, StrictFailureEndsAtOnceLenientOnesAtTheEnd) {
  // A strict failure ends the run at once: the third check never runs and no summary is printed.
  const TestSuite strict[] = {&PassFailPass};
  // Nothing comes between the failed check and the fatal report.
  VX_EXPECT_FATAL(TestRunner_RunSuites(strict, 1),
                  "^PASSED: first\nFAILED: second\n\n## ERROR: FAILED: second\n");

  // Lenient failures let all six checks of both suites run. The summary then counts 2 passed and 4
  // failed before the fatal report. The brackets are escaped because the expected text is a
  // pattern.
  const TestSuite lenient[] = {&LenientFailures, &LenientFailures};
  VX_EXPECT_FATAL(TestRunner_RunSuites(lenient, 2),
                  "^FAILED: one\nPASSED: two\nFAILED: three\nFAILED: one\nPASSED: two\n"
                  "FAILED: three\n2 passed, 4 failed\n\n## ERROR: \\[strict\\] Units tests failed");
}

}  // namespace
