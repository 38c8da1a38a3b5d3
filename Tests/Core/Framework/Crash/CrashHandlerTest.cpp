// The signal handlers on their own, with routines of the test: chaining to
// the handler that was there before, and crashes inside the capture.
#include <signal.h>
#include <unistd.h>

#include "Core/Platform/CrashHandler.h"
#include "gtest/gtest.h"

namespace {

int* volatile nullTarget = nullptr;

__attribute__((no_sanitize("undefined"), noinline)) void Fault() { *nullTarget = 1; }

void Say(const char* text) {
  ssize_t ignored = ::write(STDERR_FILENO, text, __builtin_strlen(text));
  (void)ignored;
}

void SayCaptured(const Platform::CrashEvent&) { Say("captured\n"); }

void PreviousHandler(int, siginfo_t*, void*) {
  Say("previous\n");
  ::_exit(42);
}

class CrashHandlerTest : public ::testing::Test {
 protected:
  // A fresh process for each case: the handlers are installed once per
  // process, and other tests of this program install them too.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashHandlerTest, HandlerThatWasThereBeforeRunsAfterTheCapture) {
  EXPECT_EXIT(
      {
        struct sigaction previous {};
        previous.sa_sigaction = PreviousHandler;
        previous.sa_flags = SA_SIGINFO;
        ::sigaction(SIGSEGV, &previous, nullptr);
        Platform::CrashRoutines routines;
        routines.inHandler = SayCaptured;
        Platform::InstallCrashHandlers(routines);
        Fault();
      },
      ::testing::ExitedWithCode(42), "captured\nprevious\n");
}

TEST_F(CrashHandlerTest, CrashInsideTheCaptureEndsTheProcess) {
  EXPECT_EXIT(
      {
        Platform::CrashRoutines routines;
        routines.inHandler = [](const Platform::CrashEvent&) { ::raise(SIGBUS); };
        Platform::InstallCrashHandlers(routines);
        ::raise(SIGABRT);
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

TEST_F(CrashHandlerTest, CrashOfTheHelperLeavesTheCrashedProcessToItsSignal) {
  EXPECT_EXIT(
      {
        Platform::CrashRoutines routines;
        routines.inHandler = SayCaptured;
        routines.inHelper = [](const Platform::CrashEvent&) {
          Say("helper\n");
          Fault();
        };
        Platform::InstallCrashHandlers(routines);
        ::raise(SIGABRT);
      },
      ::testing::KilledBySignal(SIGABRT), "captured\nhelper\n");
}

}  // namespace
