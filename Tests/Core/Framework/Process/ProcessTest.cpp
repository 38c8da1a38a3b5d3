/*
 * Tests process start, wait, terminate, close and run by launching real programs: the echo helper
 * named by VX_ECHO_ARGS, shells and core utilities. Each test checks how arguments were split,
 * what output was captured and which exit code came back. RunCaptured is the common path: it
 * starts a child with output capture, waits for it, copies the captured bytes out and closes the
 * handle, checking that closing empties it. The same checks are repeated with kProcessKeepExitCode
 * under each way a host may treat SIGCHLD, and with descriptors left open, to show that start
 * behaves the same. Errors printed by the process code are caught through the output thread hook.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Framework/Output.h"
#include "Core/Framework/Process/Process.h"
#include "Support/ExpectFatal.h"
#include "Support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

String Wide(const std::string& text) { return String(NarrowStringRef(text.c_str())); }

// started stays false and exitCode stays -1 when the child never started.
struct Outcome {
  bool started = false;
  int32 exitCode = -1;
  std::string output;
};

Outcome RunCaptured(const std::string& executable, const std::string& arguments,
                    const std::string& folder = std::string(), uint32 extraFlags = 0,
                    const char* marker = nullptr) {
  Outcome outcome;
  ProcessHandle handle;
  // With a marker set, the child is ended as soon as its output ends with that text.
  if (marker) handle.terminateMarker = marker;
  outcome.started = Process_Start(kProcessCaptureOutput | kProcessNoWindow | extraFlags,
                                  Wide(arguments), Wide(executable), Wide(folder), handle);
  // Returns at once when the start failed, leaving the exit code at -1 and the output empty.
  if (!outcome.started) return outcome;
  Process_Wait(handle, outcome.exitCode);
  // The output is copied out before Process_Close, which releases it and leaves handle.output
  // null.
  outcome.output.assign(handle.output->Data(), size_t(handle.output->Length()));
  Process_Close(handle);
  EXPECT_FALSE(handle.IsValid());
  EXPECT_EQ(handle.output, nullptr);
  return outcome;
}

// The helper writes each argument followed by a zero byte.
std::vector<std::string> SplitEcho(const std::string& output) {
  // Bytes after the last zero are dropped, so empty output gives no arguments and two zeros in a
  // row give an empty argument.
  std::vector<std::string> arguments;
  size_t start = 0;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == 0) {
      arguments.push_back(output.substr(start, i - start));
      start = i + 1;
    }
  }
  return arguments;
}

// A fresh folder whose name has spaces in it, removed with what it holds.
class TempFolder : public TestSupport::TempFolder {
 public:
  // The prefix contains a space, so paths inside the folder test quoting.
  TempFolder() : TestSupport::TempFolder("vx proc test ") {}
};

std::string CapturePrint(void (*action)()) {
  // seen is static because the hook is a lambda without captures, usable as a plain function
  // pointer. The thread flags are saved and restored around the action.
  static std::string seen;
  seen.clear();
  uint32 saved = Output_GetThreadFlags();
  Output_SetThreadHook(
      [](const StringRef& text, uint32) {
        ToUtf8 utf8(text);
        seen.append(utf8.Data(), size_t(utf8.Length()));
      },
      0);
  action();
  Output_SetThreadHook(nullptr, 0);
  Output_SetThreadFlags(saved);
  return seen;
}

struct SplitCase {
  const char* arguments;
  std::vector<std::string> expected;
};

TEST(Process, ArgumentsAreSplitByTheWindowsRules) {
  // From the cases: backslashes are literal unless they precede a quote. Four backslashes and a
  // quote give two backslashes and open a quoted part. Three and a quote give one backslash and a
  // literal quote. A doubled quote inside quotes gives one literal quote. An unclosed quote runs
  // to the end, and a quoted UTF-8 argument keeps its bytes.
  const SplitCase kCases[] = {
      {"a b\t\tc  ", {"a", "b", "c"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("a"b"c"d)", {"abcd"}},
      {R"(a\\b c\d)", {R"(a\\b)", R"(c\d)"}},
      {R"(a\\\\"b c")", {R"(a\\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"(\"quoted\")", {R"("quoted")"}},
      {R"("a \"b\" c")", {R"(a "b" c)"}},
      {R"("ab""c" d)", {R"(ab"c)", "d"}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"("C:\dir with space\\" next)", {R"(C:\dir with space\)", "next"}},
      {R"("unterminated quote)", {"unterminated quote"}},
      {"\"gr\xC3\xBC\xC3\x9F\x65 \xC3\xA9t\xC3\xA9\"", {"gr\xC3\xBC\xC3\x9F\x65 \xC3\xA9t\xC3\xA9"}},
      {"", {}},
  };
  for (const SplitCase& test : kCases) {
    Outcome outcome = RunCaptured(VX_ECHO_ARGS, test.arguments);
    ASSERT_TRUE(outcome.started) << test.arguments;
    std::vector<std::string> expected = test.expected;
    // argv[0] is the executable path exactly as it was passed.
    expected.insert(expected.begin(), VX_ECHO_ARGS);
    EXPECT_EQ(SplitEcho(outcome.output), expected) << test.arguments;
    // The helper exits with argc, so the exit code equals the argument count including argv[0].
    EXPECT_EQ(outcome.exitCode, int32(expected.size())) << test.arguments;
  }
}

TEST(Process, ExecutablePathWithSpacesStarts) {
  TempFolder folder;
  fs::path copy = folder / "echo args";
  fs::copy_file(VX_ECHO_ARGS, copy);
  fs::permissions(copy, fs::perms::owner_all);
  // Already quoted or not, the path is quoted once.
  for (std::string path : {copy.string(), "\"" + copy.string() + "\""}) {
    Outcome outcome = RunCaptured(path, R"(one "two three")");
    ASSERT_TRUE(outcome.started) << path;
    EXPECT_EQ(SplitEcho(outcome.output),
              (std::vector<std::string>{copy.string(), "one", "two three"}));
  }
}

TEST(Process, ProgramWithoutFolderIsFoundBesideUsThenOnPath) {
  // Without an executable path the arguments name the program.
  Outcome beside = RunCaptured("", "vx_echo_args x");
  ASSERT_TRUE(beside.started);
  EXPECT_EQ(SplitEcho(beside.output), (std::vector<std::string>{"vx_echo_args", "x"}));

  Outcome onPath = RunCaptured("", "  seq 3");
  ASSERT_TRUE(onPath.started);
  EXPECT_EQ(onPath.output, "1\n2\n3\n");
  EXPECT_EQ(onPath.exitCode, 0);
}

TEST(Process, LongOutputIsCollectedInOrder) {
  std::string expected;
  for (int i = 1; i <= 30000; ++i) expected += std::to_string(i) + "\n";
  // The output must exceed ten 8 KiB pieces, so collecting it takes many reads.
  ASSERT_GT(expected.size(), size_t(8192) * 10);
  Outcome outcome = RunCaptured("/usr/bin/seq", "1 30000");
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.output.size(), expected.size());
  // Compared as a bool so a mismatch does not print both long strings.
  EXPECT_TRUE(outcome.output == expected);
}

TEST(Process, StandardErrorIsCollectedWithStandardOutput) {
  Outcome outcome = RunCaptured("/bin/sh", R"(-c "echo out; echo err 1>&2; exit 7")");
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.output, "out\nerr\n");
  EXPECT_EQ(outcome.exitCode, 7);
}

TEST(Process, ChildEndingWithTheMarkerIsEndedAtOnce) {
  // The child would sleep for a quarter of an hour after the marker.
  Outcome outcome = RunCaptured("/bin/sh", R"(-c "echo READY; exec sleep 1000")", "", 0,
                                "READY\n");
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.output, "READY\n");
  EXPECT_EQ(outcome.exitCode, 1);
}

TEST(Process, WaitingOnAKilledChildGivesOne) {
  ProcessHandle handle;
  ASSERT_TRUE(Process_Start(0, _("1000"), _("/bin/sleep"), StringRef(), handle));
  EXPECT_TRUE(Process_Terminate(handle));
  int32 exitCode = -1;
  Process_Wait(handle, exitCode);
  EXPECT_EQ(exitCode, 1);
  // It is gone: ending it again fails, and says so.
  static ProcessHandle* gone;
  gone = &handle;
  std::string printed = CapturePrint([] { EXPECT_FALSE(Process_Terminate(*gone)); });
  EXPECT_NE(printed.find("terminateProcessResult"), std::string::npos) << printed;
  Process_Close(handle);
}

TEST(Process, ChildEndedByAnotherSignalGives128PlusTheSignal) {
  Outcome outcome = RunCaptured("/bin/sh", R"(-c "kill -TERM $$")");
  ASSERT_TRUE(outcome.started);
  // A child ended by signal n gives 128 + n, here with SIGTERM.
  EXPECT_EQ(outcome.exitCode, 128 + 15);
}

TEST(Process, WorkingFolderIsTheChildsButRelativePathsAreOurs) {
  TempFolder folder;
  // pwd -P prints the physical path, so it is compared with the canonical form of the folder.
  Outcome outcome = RunCaptured("", "pwd -P", folder.Path());
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.output, fs::canonical(folder.Path()).string() + "\n");

  fs::path relative = fs::relative(VX_ECHO_ARGS);
  ASSERT_TRUE(relative.is_relative());
  // The relative executable path is resolved against our working folder rather than the child's,
  // and the exit code 2 counts argv[0] and x.
  outcome = RunCaptured(relative.string(), "x", folder.Path());
  ASSERT_TRUE(outcome.started);
  EXPECT_EQ(outcome.exitCode, 2);
}

TEST(Process, OtherDescriptorsAreInheritedOnlyOnRequest) {
  // stdio does not mark its descriptors close-on-exec.
  TempFolder folder;
  // The stdio file stays open across the starts; only the start with kProcessInheritHandles may
  // pass it on.
  std::FILE* file = std::fopen((folder / "open").c_str(), "w");
  ASSERT_NE(file, nullptr);
  const char* kList = R"(-c "exec ls /proc/self/fd")";
  Outcome closed = RunCaptured("/bin/sh", kList);
  Outcome inherited = RunCaptured("/bin/sh", kList, "", kProcessInheritHandles);
  std::fclose(file);
  // 3 is the listing's own descriptor.
  EXPECT_EQ(closed.output, "0\n1\n2\n3\n");
  EXPECT_NE(inherited.output, closed.output);
}

TEST(Process, RunReportsTheExitCodeOrThatItDidNotStart) {
  ProcessDesc description;
  description.executablePath = _("/bin/sh");
  description.arguments = _("-c \"exit 42\"");
  int32 exitCode = 0;
  EXPECT_TRUE(Process_Run(description, exitCode));
  EXPECT_EQ(exitCode, 42);

  // Process_Run on a missing program returns false with code 1, and the printed error names the
  // result and the command that was executed.
  std::string printed = CapturePrint([] {
    ProcessDesc missing;
    missing.executablePath = _("/no/such/program");
    missing.arguments = _("--flag");
    missing.flags = kProcessCaptureOutput;
    int32 code = 0;
    EXPECT_FALSE(Process_Run(missing, code));
    EXPECT_EQ(code, 1);
  });
  EXPECT_NE(printed.find("createProcessResult"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Executing \"/no/such/program\" --flag 4\n"), std::string::npos)
      << printed;
}

// How a host program may treat its ended children, each of which takes the
// exit statuses of our children away from a plain wait.
enum class ChildSignal { kIgnored, kNoChildWait, kReapingHandler };

// Collects every ended child without blocking, and keeps errno as it was, because the handler may
// interrupt code that is about to read errno.
void ReapEveryChild(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

// Sets SIGCHLD up as the host would, for as long as it lives.
class HostChildSignal {
 public:
  // Installs one of three SIGCHLD setups: ignored, default with SA_NOCLDWAIT, or a reaping
  // handler. Each one keeps a plain wait from getting the exit statuses of our children. The
  // previous action is kept in saved for the destructor.
  explicit HostChildSignal(ChildSignal how) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (how == ChildSignal::kIgnored) action.sa_handler = SIG_IGN;
    if (how == ChildSignal::kNoChildWait) {
      action.sa_handler = SIG_DFL;
      action.sa_flags = SA_NOCLDWAIT;
    }
    if (how == ChildSignal::kReapingHandler) {
      action.sa_handler = &ReapEveryChild;
      action.sa_flags = SA_RESTART;
    }
    sigaction(SIGCHLD, &action, &saved);
  }
  ~HostChildSignal() { sigaction(SIGCHLD, &saved, nullptr); }
  // Copies are forbidden, since each copy would restore the saved action again.
  HostChildSignal(const HostChildSignal&) = delete;
  HostChildSignal& operator=(const HostChildSignal&) = delete;

 private:
  struct sigaction saved {};
};

// The crash capture's road: the true exit code whatever the host does with
// its children, and a start that otherwise behaves as every other one.
TEST(Process, KeptExitCodesSurviveWhateverTheHostDoesWithChildren) {
  // Each setup is installed for one loop pass and undone when host goes out of scope.
  for (ChildSignal how : {ChildSignal::kIgnored, ChildSignal::kNoChildWait, ChildSignal::kReapingHandler}) {
    SCOPED_TRACE(int(how));
    HostChildSignal host(how);
    Outcome exited = RunCaptured("/bin/sh", R"(-c "echo out; echo err 1>&2; exit 7")", "", kProcessKeepExitCode);
    ASSERT_TRUE(exited.started);
    EXPECT_EQ(exited.output, "out\nerr\n");
    EXPECT_EQ(exited.exitCode, 7);

    ProcessDesc description;
    description.executablePath = _("/bin/sh");
    description.arguments = _("-c \"sleep 0.2; exit 42\"");
    description.flags = kProcessKeepExitCode;
    int32 exitCode = 0;
    EXPECT_TRUE(Process_Run(description, exitCode));
    EXPECT_EQ(exitCode, 42);

    EXPECT_EQ(RunCaptured("/bin/sh", R"(-c "kill -TERM $$")", "", kProcessKeepExitCode).exitCode, 128 + 15);
    Outcome marked = RunCaptured("/bin/sh", R"(-c "echo READY; exec sleep 1000")", "", kProcessKeepExitCode,
                                 "READY\n");
    EXPECT_EQ(marked.exitCode, 1);
    // Every helper process was collected: nothing is left to wait for.
    siginfo_t info{};
    // With WNOHANG, waitid fails when no children are left and leaves si_pid 0 when none has
    // ended; any other result names a child left behind. __WALL also counts children created by
    // clone.
    EXPECT_TRUE(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | __WALL) != 0 || info.si_pid == 0)
        << "left behind: " << info.si_pid;
  }
}

TEST(Process, KeptExitCodeStartsLikeAnyOtherStart) {
  HostChildSignal host(ChildSignal::kIgnored);
  const uint32 keep = kProcessKeepExitCode;
  // Exit code 4 counts argv[0] and the three split arguments, and the escaped quote stays inside
  // the last one.
  Outcome split = RunCaptured(VX_ECHO_ARGS, R"(a "b c" d\"e)", "", keep);
  EXPECT_EQ(SplitEcho(split.output), (std::vector<std::string>{VX_ECHO_ARGS, "a", "b c", "d\"e"}));
  EXPECT_EQ(split.exitCode, 4);
  EXPECT_EQ(SplitEcho(RunCaptured("", "vx_echo_args x", "", keep).output),
            (std::vector<std::string>{"vx_echo_args", "x"}));
  EXPECT_EQ(RunCaptured("", "  seq 3", "", keep).output, "1\n2\n3\n");

  TempFolder folder;
  EXPECT_EQ(RunCaptured("", "pwd -P", folder.Path(), keep).output,
            fs::canonical(folder.Path()).string() + "\n");
  fs::path relative = fs::relative(VX_ECHO_ARGS);
  EXPECT_EQ(RunCaptured(relative.string(), "x", folder.Path(), keep).exitCode, 2);

  std::FILE* file = std::fopen((folder / "open").c_str(), "w");
  ASSERT_NE(file, nullptr);
  const char* kList = R"(-c "exec ls /proc/self/fd")";
  Outcome closed = RunCaptured("/bin/sh", kList, "", keep);
  Outcome inherited = RunCaptured("/bin/sh", kList, "", keep | kProcessInheritHandles);
  std::fclose(file);
  EXPECT_EQ(closed.output, "0\n1\n2\n3\n");
  EXPECT_NE(inherited.output, closed.output);

  ProcessHandle handle;
  // Terminating a kept child still gives exit code 1.
  ASSERT_TRUE(Process_Start(keep, _("1000"), _("/bin/sleep"), StringRef(), handle));
  EXPECT_TRUE(Process_Terminate(handle));
  int32 exitCode = -1;
  Process_Wait(handle, exitCode);
  EXPECT_EQ(exitCode, 1);
  Process_Close(handle);

  std::string printed = CapturePrint([] {
    ProcessDesc missing;
    missing.executablePath = _("/no/such/program");
    missing.flags = kProcessCaptureOutput | kProcessKeepExitCode;
    int32 code = 0;
    EXPECT_FALSE(Process_Run(missing, code));
    EXPECT_EQ(code, 1);
    // An empty executable with a program name no folder holds must also fail to run.
    missing.executablePath = _("");
    missing.arguments = _("no-such-program-anywhere");
    EXPECT_FALSE(Process_Run(missing, code));
  });
  EXPECT_NE(printed.find("createProcessResult"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Executing \"/no/such/program\"  12\n"), std::string::npos) << printed;
}

// The keeper process must not hold our descriptors open: a pipe we close
// must end for its reader at once, not when the child ends.
TEST(Process, KeptChildsHelperHoldsNothingOfOurs) {
  int ends[2];
  // The pipe is close-on-exec, so the only thing that could keep its write end open is a copy held
  // by the keeper process.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ProcessHandle handle;
  ASSERT_TRUE(Process_Start(kProcessKeepExitCode, _("100"), _("/bin/sleep"), StringRef(), handle));
  close(ends[1]);
  pollfd entry{ends[0], POLLIN, 0};
  // The timeout is 0: a hang-up must already be pending. If the keeper held the write end, poll
  // would return 0.
  EXPECT_EQ(poll(&entry, 1, 0), 1);
  EXPECT_NE(entry.revents & POLLHUP, 0);
  close(ends[0]);
  EXPECT_TRUE(Process_Terminate(handle));
  int32 exitCode = -1;
  Process_Wait(handle, exitCode);
  EXPECT_EQ(exitCode, 1);
  Process_Close(handle);
}

// Children never inherit an ignored SIGCHLD (nor any other ignored signal),
// however they were started.
TEST(Process, ChildrenStartWithDefaultSignalHandling) {
  HostChildSignal host(ChildSignal::kIgnored);
  for (uint32 flags : {0u, uint32(kProcessKeepExitCode)}) {
    Outcome outcome = RunCaptured("/bin/sh", R"(-c "exec grep SigIgn /proc/self/status")", "", flags);
    ASSERT_EQ(outcome.output.rfind("SigIgn:\t", 0), 0u) << outcome.output;
    // Bit n - 1 stands for signal n; the C library's own real-time signals
    // (32 and up) are its business.
    uint64_t ignored = std::stoull(outcome.output.substr(8), nullptr, 16);
    EXPECT_EQ(ignored & 0x7fffffffu, 0u) << flags << ": " << outcome.output;
  }
}

// Elsewhere a lost exit code is said once for the whole program, not with
// error lines for every child. Run in a child process of its own, where
// nothing has been reported yet.
TEST(ProcessDeathTest, LostExitCodesAreReportedOnce) {
  // Runs in a process of its own with SIGCHLD ignored. Both runs return code 1, and the error
  // about unreadable exit codes is printed once, as one line.
  EXPECT_EXIT(
      {
        static std::string seen;
        Output_SetThreadHook(
            [](const StringRef& text, uint32) {
              ToUtf8 utf8(text);
              seen.append(utf8.Data(), size_t(utf8.Length()));
            },
            0);
        signal(SIGCHLD, SIG_IGN);
        int32 codes[2] = {};
        for (int32& code : codes) {
          ProcessDesc description;
          description.executablePath = _("/bin/sh");
          description.arguments = _("-c \"exit 5\"");
          Process_Run(description, code);
        }
        Output_SetThreadHook(nullptr, 0);
        size_t lines = 0;
        for (char c : seen) lines += c == '\n';
        std::fprintf(stderr, "codes %d %d, %zu lines: %s", int(codes[0]), int(codes[1]), lines, seen.c_str());
        std::fflush(stderr);
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      "codes 1 1, 1 lines: ## ERROR: the exit codes of child processes cannot be read, because "
      "SIGCHLD is ignored");
}

TEST(ProcessDeathTest, MisusedHandlesAreFatal) {
  // Waiting on or closing a handle that never started a process is fatal.
  VX_EXPECT_FATAL(
      {
        ProcessHandle empty;
        int32 code;
        Process_Wait(empty, code);
      },
      "Invalid process handle");
  VX_EXPECT_FATAL(
      {
        ProcessHandle empty;
        Process_Close(empty);
      },
      "Invalid process handle");
  // Starting a second process on a handle still in use is fatal.
  VX_EXPECT_FATAL(
      {
        ProcessHandle handle;
        Process_Start(kProcessCaptureOutput, StringRef(), _(VX_ECHO_ARGS), StringRef(), handle);
        Process_Start(kProcessCaptureOutput, StringRef(), _(VX_ECHO_ARGS), StringRef(), handle);
      },
      "Process already running");
}

}  // namespace
