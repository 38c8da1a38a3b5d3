// The reporter as users run it: the built program in a child process, in a
// scratch working folder of its own (its log lands there).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Reporter/ReporterFolderTest.h"
#include "Support/ChildProcess.h"

namespace {

using TestSupport::BackgroundChild;
using TestSupport::ChildOutcome;
using TestSupport::RunChild;

const char kBanner[] =
    "S3Dropvane crash reporter\n"
    "Copyright (C) 2026 The S3Dropvane developers\n";

class ReporterTest : public ReporterFolderTest {
 protected:
  static bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(ReporterTest, WithoutOptionsPrintsOnlyTheBanner) {
  ChildOutcome outcome = Run({});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output;
  EXPECT_FALSE(Contains(outcome.output, " = ")) << outcome.output;
  EXPECT_FALSE(Contains(outcome.output, "Waiting for handle")) << outcome.output;
  EXPECT_TRUE(Contains(ReadLog(), kBanner));
}

TEST_F(ReporterTest, OptionsAreListedBeforeTheBanner) {
  ChildOutcome outcome = Run({"-unattended", "-component", "\"Demo App\""});
  EXPECT_EQ(outcome.exitCode, 0);
  size_t options = outcome.output.find("-unattended = 1\n-component = Demo App\n");
  size_t banner = outcome.output.find(kBanner);
  ASSERT_NE(options, std::string::npos) << outcome.output;
  ASSERT_NE(banner, std::string::npos) << outcome.output;
  EXPECT_LT(options, banner);
}

TEST_F(ReporterTest, ProcessStillRunningAfterTheWaitIsEnded) {
  BackgroundChild sleeper({"sleep", "300"});
  ASSERT_TRUE(sleeper.Started());
  std::string pid = std::to_string(sleeper.Pid());

  ChildOutcome outcome = Run({"-unattended", "-waitFor", pid, "-waitDuration", "1"});

  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Contains(outcome.output, "Waiting for handle " + pid + "\n")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "Handle " + pid + " timed out, terminating...\n"))
      << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output;
  int status = sleeper.Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ReporterTest, ProcessThatEndsIsNotTerminated) {
  // "true" has ended (and waits to be reaped) before the reporter looks;
  // the short sleep ends while the reporter is waiting for it.
  for (const char* command : {"true", "sleep 0.3"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> words;
    std::istringstream split(command);
    for (std::string word; split >> word;) words.push_back(word);
    BackgroundChild child(words);
    ASSERT_TRUE(child.Started());
    std::string pid = std::to_string(child.Pid());

    ChildOutcome outcome = Run({"-unattended", "-waitFor", pid, "-waitDuration", "120"});

    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Contains(outcome.output, "Handle " + pid + " did not time out, result was 0.\n"))
        << outcome.output;
    EXPECT_FALSE(Contains(outcome.output, "terminating")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output;
    int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST_F(ReporterTest, WaitForThatIsNotADecimalNumberMeansNoWait) {
  for (const char* value : {"0x10", "0", "abc"}) {
    SCOPED_TRACE(value);
    ChildOutcome outcome = Run({"-unattended", "-waitFor", value});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_FALSE(Contains(outcome.output, "Waiting for handle")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output;
  }
}

TEST_F(ReporterTest, IdentifierOfNoProcessFailsTheWaitAndEndsNothing) {
  BackgroundChild bystander({"sleep", "300"});
  ASSERT_TRUE(bystander.Started());
  // Above any process id, and one that would name the bystander if it were
  // cut to 32 bits.
  const std::string beyondAnyPid = "4194304";
  const std::string bystanderIn64Bits = std::to_string((int64_t(1) << 32) + bystander.Pid());

  for (const std::string& value : {beyondAnyPid, bystanderIn64Bits}) {
    SCOPED_TRACE(value);
    ChildOutcome outcome = Run({"-unattended", "-waitFor", value, "-waitDuration", "1"});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Contains(outcome.output, "Handle " + value + " had a wait failed...")) << outcome.output;
    EXPECT_FALSE(Contains(outcome.output, "terminating")) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output;
  }
  EXPECT_EQ(waitpid(bystander.Pid(), nullptr, WNOHANG), 0) << "the bystander was ended";
}

// Waiting for and then ending the system's first process, or the reporter
// itself, would take everything down: both are refused, nothing is waited
// for or ended, and the run goes on.
TEST_F(ReporterTest, WaitForRefusesInitAndTheReporterItself) {
  const std::string reporter = VX_TEST_BINARY_DIR "/bin/S3Dropvane";
  // exec keeps the shell's process id, so $$ names the reporter.
  ChildOutcome self =
      RunChild({"/bin/sh", "-c", "exec \"$0\" -unattended -waitFor $$ -waitDuration 1", reporter}, folder);
  EXPECT_EQ(self.signal, 0) << self.output;
  EXPECT_EQ(self.exitCode, 0) << self.output;
  EXPECT_TRUE(Contains(self.output, ": it is this process itself\n")) << self.output;
  EXPECT_TRUE(Contains(self.output, "## ERROR: refusing to wait for and end process ")) << self.output;
  EXPECT_FALSE(Contains(self.output, "terminating")) << self.output;
  EXPECT_TRUE(Contains(self.output, kBanner)) << self.output;

  // Process 1 of a process namespace of its own, so that even a faulty
  // reporter could only end that namespace's first process: a shell that
  // says so once the reporter is done.
  ChildOutcome init = RunChild({"/usr/bin/unshare", "--user", "--map-root-user", "--pid", "--fork",
                                "--mount-proc", "/bin/sh", "-c",
                                "\"$0\" -unattended -waitFor 1 -waitDuration 1; echo init lives on",
                                reporter},
                               folder);
  if (!Contains(init.output, "Waiting for handle 1\n"))
    GTEST_SKIP() << "no process namespace of our own here: " << init.output;
  EXPECT_EQ(init.exitCode, 0) << init.output;
  EXPECT_TRUE(Contains(init.output, "## ERROR: refusing to wait for and end process 1: it is the "
                                    "system's init process\n"))
      << init.output;
  EXPECT_FALSE(Contains(init.output, "terminating")) << init.output;
  EXPECT_TRUE(Contains(init.output, kBanner)) << init.output;
  EXPECT_TRUE(Contains(init.output, "init lives on\n")) << init.output;
}

TEST_F(ReporterTest, WaitDurationBeyond32BitsIsFatal) {
  BackgroundChild sleeper({"sleep", "300"});
  ASSERT_TRUE(sleeper.Started());
  ChildOutcome outcome = Run({"-unattended", "-waitFor", std::to_string(sleeper.Pid()),
                              "-waitDuration", "99999999999"});
  EXPECT_EQ(outcome.exitCode, 3);
  EXPECT_TRUE(Contains(outcome.output, "Integer conversion out of range")) << outcome.output;
  EXPECT_FALSE(Contains(outcome.output, kBanner)) << outcome.output;
  EXPECT_EQ(waitpid(sleeper.Pid(), nullptr, WNOHANG), 0) << "the process was ended";
}

TEST_F(ReporterTest, MalformedArgumentsStillGiveTheBanner) {
  const std::vector<std::vector<std::string>> cases = {
      {""},
      {"\"\""},
      {"-quotes", "\"'\"'"},
      {"-long", std::string(100000, 'v')},
      {std::string(100000, 'n')},
      {"-bad", "\xff\xfe"},
      {"\xc0\xaf", "-truncated", "\xe2\x82"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    std::vector<std::string> full = {"-unattended"};
    full.insert(full.end(), arguments.begin(), arguments.end());
    SCOPED_TRACE(testing::PrintToString(arguments).substr(0, 80));
    ChildOutcome outcome = Run(full);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(Contains(outcome.output, kBanner)) << outcome.output.substr(0, 2000);
  }
}

TEST_F(ReporterTest, ArgumentsReachTheFrameworkAsUnicode) {
  // Bytes that are no UTF-8 become U+FFFD each; real characters, including
  // those beyond 16 bits, arrive unchanged.
  ChildOutcome outcome = Run({"-unattended", "-bad", "\xff\xfe", "-text", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(Contains(outcome.output, "-bad = \xef\xbf\xbd\xef\xbf\xbd\n")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "-text = gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80\n")) << outcome.output;
}

}  // namespace
