/*
 * Checks that fatal failures, such as a failed VX_ASSERT or a call to Framework_FatalError, end
 * the process with exit code 3 and write an exact report. EXPECT_FATAL_LOG runs the failing
 * statement in a death-test child that first starts output with a log file in the scratch folder.
 * The parent then reads that log back and compares it byte for byte. SystemText supplies the
 * platform's wording for an error code, so the expected text matches any system. The Win32Error
 * test catches report text through a thread hook that appends to a shared string.
 */
#include <string>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Platform/PlatformError.h"
#include "FrameworkTestUtil.h"
#include "Support/ExpectFatal.h"

using FrameworkTest::Args;
using FrameworkTest::CountOccurrences;
using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

namespace {

// The expected text for a code comes from Platform::ErrorText itself, so the comparisons below
// never hard-code a system's wording; a platform that has no text for the code fails here.
std::string SystemText(int32 code) {
  char text[1024];
  EXPECT_TRUE(Platform::ErrorText(code, text, sizeof(text)));
  return text;
}

// Runs `statement` in a child process whose output also goes to a log file
// in `folder`; the child must end with exit code 3. Returns the log.
#define EXPECT_FATAL_LOG(folder, statement, log)                                  \
  do {                                                                            \
    std::string path = (folder).Path("fatal.log");                                \
    EXPECT_EXIT(                                                                  \
        {                                                                         \
          Args args({u"-logFile", Utf16(path)});                                  \
          Output_Init(args.Argc(), args.Argv());                                  \
          statement;                                                              \
        },                                                                        \
        ::testing::ExitedWithCode(3), "");                                        \
    log = ReadWholeFile(path);                                                    \
  } while (0)

TEST(FatalError, FailedCheckIsReportedTwiceAndEndsWithCode3) {
  ScratchFolder folder;
  std::string log;
  int value = 1;
  // The report names the line of the VX_ASSERT expansion, which is the next line, so the expected
  // number is one past this one.
  int line = __LINE__ + 1;
  EXPECT_FATAL_LOG(folder, VX_ASSERT(value == 2, "Value is not two"), log);
  std::string text = std::string("## ERROR: Assert Failed: ") + __FILE__ + ", line " +
                     std::to_string(line) + ": value == 2 Value is not two\n";
  // Once from the check, once at the head of the fatal-error report.
  EXPECT_EQ(CountOccurrences(log, text), 2) << log;
  // Position 0: the check's own line comes first in the log, with nothing written before it.
  EXPECT_EQ(log.find(text), 0u) << log;
}

TEST(FatalError, ReportWithoutErrorCodesHasNoErrorLines) {
  ScratchFolder folder;
  std::string log;
  // A last error code of 0 means no error lines are added, so the log holds only a leading empty
  // line, the message line and three empty lines.
  EXPECT_FATAL_LOG(folder,
                   {
                     Platform::SetLastErrorCode(0);
                     Framework_FatalError(_("Stop here"));
                   },
                   log);
  EXPECT_EQ(log, "\n## ERROR: Stop here\n\n\n\n");
}

TEST(FatalError, ReportNamesTheLastSystemErrorOnce) {
  ScratchFolder folder;
  std::string log;
  EXPECT_FATAL_LOG(folder,
                   {
                     Platform::SetLastErrorCode(2);
                     Framework_FatalError(_("Stop here"));
                   },
                   log);
  // With code 2 set, two lines go between the message and the trailing empty lines: the
  // GetLastError(2) line and the system's text for code 2.
  EXPECT_EQ(log, "\n## ERROR: Stop here\nGetLastError(2)\n" + SystemText(2) + "\n\n\n\n");
  // The error is named only in the GetLastError form, with no second errno form.
  EXPECT_EQ(CountOccurrences(log, "errno("), 0) << log;
}

// No Output_Init here: the exit code and the message must still come out when output was never
// started.
TEST(FatalError, EndsWithCode3EvenWithoutOutput) {
  VX_EXPECT_FATAL(Framework_FatalError(_("Nothing started")), "## ERROR: Nothing started");
}

// The hook fails on every call, so the first failure's report sets off a second failure while it
// is still reporting.
void AssertingHook(const StringRef&, uint32) { VX_ASSERT(false, "Hook failed"); }

// Passes only if the nested failure ends the child with code 3 and "while reporting" on standard
// error, rather than reporting itself again and again.
TEST(FatalError, FailureWhileReportingDoesNotRecurse) {
  EXPECT_EXIT(
      {
        Output_SetThreadHook(&AssertingHook, 0);
        VX_ASSERT(false, "First failure");
      },
      ::testing::ExitedWithCode(3), "while reporting");
}

// Global because the hook is a plain function pointer; each case clears it first.
std::string collected;
void Collect(const StringRef& text, uint32) { collected += Utf8(text); }

TEST(Win32Error, PrintsCallCodeAndSystemText) {
  const struct {
    uint32 code;
    const char* context;
  } cases[] = {
      {2, "CloseHandle( file->platform.file )"},
      {13, "versionInfoSize"},
      // Codes the system knows no name for still have a text ("Unknown error").
      {987654, "FreeLibrary(dbghelpDll)"},
  };
  for (const auto& c : cases) {
    collected.clear();
    // The hook is set just around the report and removed after it, so no later output lands in
    // this string.
    Output_SetThreadHook(&Collect, 0);
    Framework_ReportWin32Error(c.code, c.context);
    Output_SetThreadHook(nullptr, 0);
    // Each case needs exactly this: "calling" and the context, the code in GetLastError(...), the
    // system text, then one empty line.
    EXPECT_EQ(collected, std::string("## ERROR: calling ") + c.context + ", GetLastError(" +
                             std::to_string(c.code) + ")\n" + SystemText(int32(c.code)) +
                             "\n\n");
  }
}

}  // namespace
