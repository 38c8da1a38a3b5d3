/*
 * Runs the framework's self-test suites when the command line asks for them. Each check result
 * becomes a printed line, a unit-test report and a counter update, and the counters are shared by
 * all the suites of one run.
 */
#include "Core/Framework/TestRunner.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Net/CrashReports.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Math/MathSelfTest.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/StringSelfTest.h"

namespace {

// Run in this order with shared counters.
const TestSuite kFrameworkSuites[] = {&Math_RunScalarSelfTest, &Math_RunVectorSelfTest,
                                      &String_RunSelfTest};

bool IsTestLibRequested(int32 argc, const tchar* const* argv) {
  // Starts at 1 to skip the program name; the match ignores case, so "-TESTLIB" also counts.
  for (int32 i = 1; i < argc; ++i)
    if (String::ICompare(StringRef(argv[i]), _("-testLib")) == 0) return true;
  return false;
}

}  // namespace

bool TestRunner_Run(int32 argc, const tchar* const* argv) {
  // The help block is printed whether or not the tests run.
  if (Framework_IsHelpRequested())
    Output_WriteConsole(_("Test:\n"
                          "  -testLib = run unit tests\n"
                          "\n"));
  if (!IsTestLibRequested(argc, argv)) return false;
  return TestRunner_RunSuites(kFrameworkSuites,
                              int32(sizeof(kFrameworkSuites) / sizeof(kFrameworkSuites[0])));
}

bool TestRunner_RunSuites(const TestSuite* suites, int32 count) {
  TestCounters counters;
  // One set of counters runs across all suites, so the summary covers every check.
  for (int32 i = 0; i < count; ++i) suites[i](counters);
  Format summary(_("{0} passed, {1} failed\n"));
  summary << counters.passed << counters.failed;
  Output_Print(summary);
  // Only lenient failures can be counted here, since a strict one has already ended the process
  // inside Test_Failed.
  if (counters.failed > 0) Framework_FatalError(_("[strict] Units tests failed"));
  return true;
}

void Test_Passed(const StringRef& check, TestCounters& counters) {
  Format line(_("PASSED: {0}\n"));
  line << check;
  Output_Print(line);
  // The report carries 1 for a pass and 0 for a failure.
  ReportUnitTest(check, 1);
  ++counters.passed;
}

void Test_Failed(const StringRef& check, TestCounters& counters, bool lenient) {
  Framework_BreakIfDebugging();
  Format line(_("FAILED: {0}\n"));
  line << check;
  Output_Print(line);
  ReportUnitTest(check, 0);
  if (lenient) {
    ++counters.failed;
    return;
  }
  Framework_FatalError(line);
}
