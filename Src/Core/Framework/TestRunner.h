#pragma once
// The framework's self-tests, run by every program started with "-testLib":
// one line per check, a summary, and a fatal error when any check failed, so
// that a build pipeline sees the failure.
#include "Core/Lib/Text/StringRef.h"

struct TestCounters {
  uint32 passed = 0;
  uint32 failed = 0;
};

// One self-test suite: runs its checks in order, reporting each through
// Test_Passed or Test_Failed.
typedef void (*TestSuite)(TestCounters& counters);

// Prints the help block when help was asked for; runs the framework's suites
// (scalar math, vector math, strings) when "-testLib" is among the arguments.
// Returns whether they ran. Ends the process when a check failed.
bool TestRunner_Run(int32 argc, const tchar* const* argv);

// Runs the suites in order with fresh counters and prints
// "{passed} passed, {failed} failed". Any failed check ends the process with
// "[strict] Units tests failed"; otherwise returns true.
bool TestRunner_RunSuites(const TestSuite* suites, int32 count);

// Reports a passed check: "PASSED: {check}".
void Test_Passed(const StringRef& check, TestCounters& counters);
// Reports a failed check: "FAILED: {check}". A lenient check is counted and
// the run goes on; a strict one ends the process at once.
void Test_Failed(const StringRef& check, TestCounters& counters, bool lenient);

// Checks an expression; its source text names the check.
#define VX_TEST(counters, expression)                        \
  ((expression) ? Test_Passed(_(#expression), (counters))    \
                : Test_Failed(_(#expression), (counters), false))
// A check whose failure is counted and lets the run go on.
#define VX_TEST_LENIENT(counters, expression)                \
  ((expression) ? Test_Passed(_(#expression), (counters))    \
                : Test_Failed(_(#expression), (counters), true))
