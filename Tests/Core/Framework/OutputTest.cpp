/*
 * Tests the output module. It checks how output starts from command-line style options and where
 * its text goes: a UTF-8 log file, the console, a per-thread hook, and length-prefixed UTF-16
 * records over a loopback connection. It also checks how per-thread flags keep lines away from
 * some of those places. OutputSession ties Output_Init to a scope, so each test starts and stops
 * output once. The fixture installs CollectText as the thread hook before each test, and
 * afterwards removes it and restores all sinks. IPC tests accept the connection before printing,
 * and log tests read the file after the writes.
 */
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Core/Framework/Net/LoopbackListener.h"
#include "Core/Framework/Output.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/File.h"
#include "Core/Platform/FileLock.h"
#include "FrameworkTestUtil.h"
#include "Support/ExpectFatal.h"

using FrameworkTest::Args;
using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

namespace {

// Starts output with the given options and stops it again at the end of the
// test, whatever the test did in between.
class OutputSession {
 public:
  // Builds the argument list from Args, so each test passes only the options it cares about.
  explicit OutputSession(const Args& args) { Output_Init(args.Argc(), args.Argv()); }
  // Shuts down only if output is still running, because some tests stop it themselves and stopping
  // twice is fatal.
  ~OutputSession() {
    if (Output_IsInitialized()) Output_Shutdown();
  }
};

// Gathers, in UTF-8, every piece of text the hook receives on the test's thread.
std::string hookText;
void CollectText(const StringRef& text, uint32) { hookText += Utf8(text); }

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hookText.clear();
    Output_SetThreadHook(&CollectText, 0);
  }
  void TearDown() override {
    Output_SetThreadHook(nullptr, 0);
    // Restores all sinks so a test that narrowed the flags does not affect the next one.
    Output_SetThreadFlags(kOutputAll);
  }
  ScratchFolder folder;
};

TEST_F(OutputTest, LogFileIsUtf8WithoutMarkAndKeepsTextLiterally) {
  // Missing folders on the way to the log are created.
  std::string log = folder.Path("logs/today/out.log");
  {
    OutputSession session(Args({u"-logFile", Utf16(log)}));
    EXPECT_EQ(Utf8(StringRef(Output_GetLogPath())), log);
    Output_Print(StringRef(u"Grüße, 日本, \U0001F600\n"));
    // Format-like characters are written exactly as they stand, not interpreted.
    Output_Print(_("100%s %d {0}\n"));
    Output_Error(_("broken"));
    Output_Warning(_("careful"));
  }
  // The expected text begins directly with the first line, with no byte-order mark, and errors and
  // warnings carry their prefixes.
  EXPECT_EQ(ReadWholeFile(log),
            "Grüße, 日本, \xF0\x9F\x98\x80\n"
            "100%s %d {0}\n"
            "## ERROR: broken\n"
            "# warning: careful\n");
}

// Another process writing the same log keeps its lines: this one appends.
// Alone, a run starts the log afresh. (A second open of the file stands in
// for the other process: its lock competes the same way.)
TEST_F(OutputTest, ALogAnotherProcessWritesKeepsItsLines) {
  std::string log = folder.Path("shared.log");
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "alone");
    {
      std::ofstream(log, std::ios::binary) << "the other's line\n";
    }
    Platform::FileHandle other = Platform::kInvalidFile;
    // This second handle on the same file plays the other process; a shared lock on it marks the
    // file as in use by another writer.
    ASSERT_FALSE(Platform::OpenFile(log.c_str(), Platform::FileOpenMode::kAppend, other).Failed());
    if (shared) {
      ASSERT_FALSE(Platform::LockFile(other, Platform::FileLockKind::kShared).Failed());
    }
    {
      OutputSession session(Args({u"-logFile", Utf16(log)}));
      Output_Print(_("this run's line\n"));
      size_t done = 0;
      // 22 is the byte length of the line written.
      ASSERT_FALSE(Platform::WriteFile(other, "the other's next line\n", 22, done).Failed());
      Output_Print(_("this run's last line\n"));
    }
    Platform::CloseFile(other);
    // Alone, the run truncated the file and dropped the earlier line; shared, it appended. Either
    // way the other handle's write lands between this run's two lines, so each print reaches the
    // file before the next write.
    EXPECT_EQ(ReadWholeFile(log), std::string(shared ? "the other's line\n" : "") +
                                      "this run's line\nthe other's next line\nthis run's last line\n");
  }
}

TEST_F(OutputTest, LocalOnlyFlagsKeepALineOutOfTheLog) {
  std::string log = folder.Path("out.log");
  OutputSession session(Args({u"-logFile", Utf16(log)}));
  {
    OutputFlagsScope scope(kOutputLocalOnly);
    Output_Print(_("hidden\n"));
  }
  Output_Print(_("shown\n"));
  EXPECT_EQ(ReadWholeFile(log), "shown\n");
  // The hook sees both: it is not one of the flag-controlled sinks.
  EXPECT_EQ(hookText, "hidden\nshown\n");
}

TEST_F(OutputTest, EveryThreadStartsWithAllSinks) {
  Output_SetThreadFlags(kOutputConsole);
  std::atomic<uint32> seen{0};
  // A new thread reports its own flags, which start with all sinks, whatever the creating thread
  // set.
  std::thread other([&] { seen = Output_GetThreadFlags(); });
  other.join();
  EXPECT_EQ(seen.load(), uint32(kOutputAll));
  EXPECT_EQ(Output_GetThreadFlags(), uint32(kOutputConsole));
}

TEST_F(OutputTest, NoLogToDiskCreatesNoFile) {
  std::string log = folder.Path("out.log");
  // The option is given in capitals here and as -noLogToDisk elsewhere, so option names are
  // matched without regard to case.
  OutputSession session(Args({u"-logFile", Utf16(log), u"-NOLOGTODISK"}));
  Output_Print(_("line\n"));
  hookText.clear();
  // The hook is cleared first, so this only checks that closing an unopened log prints nothing.
  Output_CloseLogFile();
  EXPECT_EQ(hookText, "");
  EXPECT_FALSE(FrameworkTest::Exists(log));
}

TEST_F(OutputTest, ClosingTheLogEndsItWithTheClosingLine) {
  std::string log = folder.Path("out.log");
  OutputSession session(Args({u"-logFile", Utf16(log)}));
  Output_Print(_("before\n"));
  Output_CloseLogFile();
  Output_Print(_("after\n"));
  // The closing line has no newline, and nothing printed after closing reaches the file.
  EXPECT_EQ(ReadWholeFile(log), "before\nClosing logfile by request");
  // The path stays known: the crash capture attaches the closed log.
  EXPECT_EQ(Utf8(StringRef(Output_GetLogPath())), log);
}

TEST_F(OutputTest, FailedLogWriteIsReportedEverywhereButTheLog) {
  // A device that refuses every write.
  if (!FrameworkTest::Exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  OutputSession session(Args({u"-logFile", u"/dev/full"}));
  Output_Print(_("line\n"));
  char text[1024];
  // The expected report embeds the platform's text for the error code the refused write gives.
  ASSERT_TRUE(Platform::ErrorText(28, text, sizeof(text)));
  // One report, not one report per report.
  EXPECT_EQ(hookText, std::string("line\n## ERROR: calling WriteFile(/dev/full, 5 bytes), "
                                  "GetLastError(28)\n") + text + "\n\n");
  // After the failure has been reported, all sinks are enabled again.
  EXPECT_EQ(Output_GetThreadFlags(), uint32(kOutputAll));
}

TEST_F(OutputTest, RelativeLogNameIsTakenFromTheWorkingFolder) {
  // The process id in the name keeps concurrent runs from sharing one file in the working folder.
  std::string name = "vx_output_test_" + std::to_string(Platform::CurrentProcessId()) + ".log";
  std::error_code error;
  std::string expected = (std::filesystem::current_path(error) / name).string();
  {
    OutputSession session(Args({u"-logFile", Utf16(name)}));
    Output_Print(_("relative\n"));
    EXPECT_EQ(Utf8(StringRef(Output_GetLogPath())), expected);
  }
  EXPECT_EQ(ReadWholeFile(expected), "relative\n");
  std::filesystem::remove(expected, error);
}

TEST_F(OutputTest, ConsoleWithoutReaderFailsTheWriteButNotTheProgram) {
  // Standard output and error both go into a pipe whose reader has gone.
  EXPECT_EXIT(
      {
        int fds[2];
        CHILD_CHECK(::pipe(fds) == 0);
        ::close(fds[0]);
        CHILD_CHECK(::dup2(fds[1], 1) == 1 && ::dup2(fds[1], 2) == 2);
        Output_SetThreadHook(nullptr, 0);
        Output_Print(_("nobody reads this\n"));
        CHILD_CHECK(Platform::WriteStd(Platform::StdStream::kOutput, "x", 1).code == EPIPE);
        CHILD_CHECK(Platform::WriteStd(Platform::StdStream::kError, "x", 1).code == EPIPE);
        Platform::ExitProcess(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(OutputTest, StartingTwiceOrStoppingUnstartedIsFatal) {
  VX_EXPECT_FATAL(Output_Shutdown(), "Not initialized");
  OutputSession session(Args({u"-noLogToDisk"}));
  VX_EXPECT_FATAL(Output_Init(1, Args({}).Argv()), "Already initialized");
}

TEST_F(OutputTest, PortOutsideSixteenBitsIsFatal) {
  Args args({u"-noLogToDisk", u"-host", u"127.0.0.1", u"-port", u"65536"});
  // 65536 is one past the largest 16-bit port.
  VX_EXPECT_FATAL(Output_Init(args.Argc(), args.Argv()), "Integer conversion out of range");
}

TEST_F(OutputTest, PortZeroDisablesIpc) {
  OutputSession session(Args({u"-noLogToDisk", u"-host", u"127.0.0.1", u"-port", u"0"}));
  // With port 0 there is no connection, so sending a record fails.
  EXPECT_FALSE(Output_SendIpc("LOG", "x", 1));
}

TEST_F(OutputTest, HostWithoutPortConnectsToTheDefaultPort) {
  Platform::SocketHandle listener = Platform::kInvalidSocket;
  uint16 bound = 0;
  // The test expects output to connect to 27897 when only a host is given, and skips when another
  // program holds that port.
  if (Platform::ListenLoopback(27897, listener, bound).Failed())
    GTEST_SKIP() << "port 27897 is taken on this machine";
  {
    OutputSession session(Args({u"-noLogToDisk", u"-host", u"127.0.0.1"}));
    bool pending = false;
    // A pending connection on the listener shows that output connected to it during Init.
    Platform::WaitReadable(listener, LoopbackListener::kPatienceMS, pending);
    EXPECT_TRUE(pending);
  }
  Platform::CloseSocket(listener);
}

// Builds one IPC record as the listener should receive it. It holds the four bytes of LOG
// including the terminating zero, the payload size in bytes as a little-endian 32-bit number, then
// each UTF-16 unit low byte first. For u"ab" that is L O G 0, 4 0 0 0, a 0 b 0.
std::string Record(const std::u16string& text) {
  std::string record("LOG", 4);
  // The size counts two bytes per unit, so a character outside the basic plane counts as four.
  uint32 size = uint32(text.size() * 2);
  for (int shift = 0; shift < 32; shift += 8) record.push_back(char((size >> shift) & 0xFF));
  for (char16_t unit : text) {
    record.push_back(char(unit & 0xFF));
    record.push_back(char(unit >> 8));
  }
  return record;
}

TEST_F(OutputTest, IpcRecordsCarryUtf16Lines) {
  LoopbackListener listener;
  std::u16string port = Utf16(std::to_string(listener.Port()));
  OutputSession session(
      Args({u"-noLogToDisk", u"-host", u"127.0.0.1", u"-port", port, u"-ipcPrefix", u"p"}));
  // The connection is accepted before anything is printed, so no record is sent before the
  // listener is ready.
  ASSERT_TRUE(listener.Accept());

  {
    OutputFlagsScope scope(kOutputLocalOnly);
    Output_Print(_("not sent\n"));
  }
  // Neither the local-only line nor Output_Write appears in the expected records, so neither is
  // sent.
  Output_Write(_("local only\n"));
  std::u16string line = u"Grüße \U0001F600\n";
  Output_Print(StringRef(line.c_str()));
  Output_Error(_("bad"));

  std::string expected = Record(line) + Record(u"## ERROR: bad\n");
  EXPECT_EQ(listener.Receive(expected.size()), expected);
  Output_Shutdown();
  // Shutting down closes the connection: nothing else was sent.
  EXPECT_EQ(listener.ReceiveAll(), "");
}

}  // namespace
