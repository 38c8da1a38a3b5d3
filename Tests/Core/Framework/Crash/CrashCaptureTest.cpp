// The crash capture end to end: copies of crashdemo crash in a scratch
// folder beside a stand-in reporter that records its command line.
#include <signal.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Core/Framework/Crash/Crash.h"
#include "Core/Framework/Framework.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Platform/Posix/CommandLineArgs.h"
#include "Support/ChildProcess.h"
#include "Support/S3rverProcess.h"
#include "gtest/gtest.h"

namespace {

using FrameworkTest::Args;
using FrameworkTest::ReadWholeFile;
using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf16;
using FrameworkTest::Utf8;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A folder holding crashdemo and a stand-in "S3Dropvane" that writes its
// arguments, one a line, to "reporter_args.txt" and exits with `exitCode`.
class CrashFolder {
 public:
  explicit CrashFolder(int reporterExitCode) {
    // copy_file throws filesystem_error when the target already exists, so each CrashFolder needs
    // its own fresh ScratchFolder, which the member gives it.
    std::filesystem::copy_file(VX_CRASHDEMO, folder.Path("crashdemo"));
    std::string reporter = folder.Path("S3Dropvane");
    // printf '%s\n' "$@" writes each argument on a line of its own, keeping spaces inside an
    // argument intact. The relative name reporter_args.txt lands in whatever directory the script
    // is started from.
    std::ofstream script(reporter);
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > reporter_args.txt\nexit " << reporterExitCode
           << "\n";
    // Closing flushes the script to disk before chmod marks it executable and before any child can
    // run it.
    script.close();
    ::chmod(reporter.c_str(), 0755);
  }

  TestSupport::ChildOutcome Crash(const std::string& kind,
                                  const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {folder.Path("crashdemo"), kind, "-runAsExternal",
                                     "-unattended", "-logFile", folder.Path("crash.log")};
    argv.insert(argv.end(), options.begin(), options.end());
    return TestSupport::RunChild(argv, folder.Path());
  }

  // The error_code overload of directory_iterator turns a missing CrashReports folder into an
  // empty list instead of an exception. The order of names is whatever the directory yields; it is
  // not sorted.
  std::vector<std::string> CrashFiles() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.Path("CrashReports"), error))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::vector<std::string> ReporterArguments() const {
    std::vector<std::string> lines;
    std::ifstream in(folder.Path("reporter_args.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // With no name this returns folder.Path(""), which Crash uses as the child's directory.
  std::string Path(const std::string& name = std::string()) const { return folder.Path(name); }

 private:
  ScratchFolder folder;
};

// The value of the first "method" member of the description's call stack.
std::string FirstMethod(const std::string& description) {
  // at + 9 skips the nine characters of "method": to reach the value's opening quote. For example,
  // in "method":"CrashBySegv", open is that quote and close is the next one, giving CrashBySegv.
  // The value ends at the next quote of any kind.
  size_t at = description.find("\"method\":");
  if (at == std::string::npos) return std::string();
  size_t open = description.find('"', at + 9);
  size_t close = description.find('"', open + 1);
  return description.substr(open + 1, close - open - 1);
}

// A crash leaves its dump and its description side by side under one
// name; returns the description's file name, or empty when the pair is
// not there.
std::string DescriptionOfPair(const std::vector<std::string>& files) {
  // Exactly two entries are required, so a folder that also holds an archive, or holds nothing,
  // yields empty.
  if (files.size() != 2) return std::string();
  // Takes files[0] if it ends in .json, otherwise files[1]. For {"X.dmp","X.json"}: json is
  // "X.json", stem is "X", other is "X.dmp", which matches stem + ".dmp", so "X.json" is returned.
  std::string json = files[0].size() > 5 && files[0].substr(files[0].size() - 5) == ".json"
                         ? files[0]
                         : files[1];
  std::string stem = json.substr(0, json.size() - 5);
  const std::string& other = json == files[0] ? files[1] : files[0];
  return other == stem + ".dmp" ? json : std::string();
}

// Without the sanitizer, only termination by exactly `signal` counts; a normal exit, even a
// failing one, does not.
bool EndedBy(const TestSupport::ChildOutcome& outcome, int signal, bool sanitizerCatches) {
  // The address sanitizer's own handler, chained after ours, reports the
  // faults it knows and exits instead.
  if (kSanitized && sanitizerCatches) return outcome.signal == signal || outcome.exitCode != 0;
  return outcome.signal == signal;
}

// Each kind runs in a fresh folder whose reporter exits 1, so the dump and description stay in
// CrashReports for inspection.
TEST(CrashCapture, EveryKindEndsByItsSignalWithADescription) {
  const struct {
    const char* kind;
    int signal;
    const char* function;  // where the stack starts (or, from inside the C
                           // library, the first frame of ours)
    bool firstFrame;
    // The text expected right after "Unhandled exception " in the description's message field.
    const char* code;
  } cases[] = {
      {"segv", SIGSEGV, "CrashBySegv", true, "0xc0000005"},
      {"read", SIGSEGV, "CrashByRead", true, "0xc0000005"},
      {"stack", SIGSEGV, "CrashByStackOverflow", true, "0xc00000fd"},
      {"abort", SIGABRT, "CrashByAbort", false, "0x40000015"},
      {"exception", SIGABRT, "CrashByException", false, "0xe06d7363"},
      {"fpe", SIGFPE, "CrashByDivision", true, "0xc0000094"},
      {"ill", SIGILL, "CrashByIllegalInstruction", true, "0xc000001d"},
      {"bus", SIGBUS, "CrashByBus", true, "0xc0000006"},
      {"trap", SIGTRAP, "CrashByBreakpoint", true, "0x80000003"},
      {"thread", SIGSEGV, "CrashBySegv", true, "0xc0000005"},
  };
  // Empty when lldb is not on PATH. The dump checks are then left out, while the description
  // checks still run for every kind.
  const std::string lldb = TestSupport::FindOnPath("lldb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // A failing reporter leaves the files for a later upload.
    CrashFolder folder(1);
    TestSupport::ChildOutcome outcome = folder.Crash(c.kind);
    // Abort and trap kinds must end by their own signal even under the address sanitizer; only the
    // other kinds may instead end in its non-zero exit.
    bool sanitizerCatches = c.signal != SIGABRT && c.signal != SIGTRAP;
    EXPECT_TRUE(EndedBy(outcome, c.signal, sanitizerCatches))
        << "signal " << outcome.signal << " exit " << outcome.exitCode << "\n" << outcome.output;

    std::vector<std::string> files = folder.CrashFiles();
    std::string name = DescriptionOfPair(files);
    // An ASSERT returns from the whole test body, so a missing pair stops the remaining kinds as
    // well.
    ASSERT_FALSE(name.empty()) << ::testing::PrintToString(files);
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(name.rfind("Crash_3976_0_", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".json") << name;
    std::string description = ReadWholeFile(folder.Path("CrashReports/" + name));
    EXPECT_NE(description.find(std::string("\"message\":\"Unhandled exception ") + c.code),
              std::string::npos)
        << description;
    EXPECT_NE(description.find("\"date\":"), std::string::npos);
    EXPECT_NE(description.find("\"system\":"), std::string::npos);
    if (c.firstFrame)
      EXPECT_NE(FirstMethod(description).find(c.function), std::string::npos) << description;
    else
      EXPECT_NE(description.find(c.function), std::string::npos) << description;

    // The dump beside it, as a debugger reads it: the crashing thread stopped
    // by the signal, inside the crashing function.
    if (!lldb.empty()) {
      // Replaces the five-character ".json" with ".dmp", the dump's name under the shared stem.
      std::string dump = name.substr(0, name.size() - 5) + ".dmp";
      // --no-lldbinit keeps a user's lldb settings from changing the output, and -c 40 limits each
      // thread's backtrace to 40 frames.
      TestSupport::ChildOutcome read = TestSupport::RunChild(
          {lldb, "--batch", "--no-lldbinit", "--core", folder.Path("CrashReports/" + dump),
           folder.Path("crashdemo"), "-o", "thread backtrace all -c 40"});
      // sigabbrev_np gives the name without its prefix, for example SEGV for SIGSEGV, so "SIG" is
      // put back in front.
      EXPECT_NE(read.output.find(std::string("stop reason = signal SIG") + sigabbrev_np(c.signal)),
                std::string::npos)
          << read.output;
      EXPECT_NE(read.output.find(c.function), std::string::npos) << read.output;
    }
  }
  // Skipping only after the loop reports the missing debugger without losing the checks already
  // made.
  if (lldb.empty()) GTEST_SKIP() << "lldb is not installed (scripts/install-deps.sh)";
}

TEST(CrashCapture, ReporterGetsTheFilesAndSuccessDeletesThem) {
  // Exit code 0 is what makes the capture delete its files after the reporter returns.
  CrashFolder folder(0);
  TestSupport::ChildOutcome outcome = folder.Crash("segv", {"-collection", "Demo"});
  EXPECT_TRUE(EndedBy(outcome, SIGSEGV, true)) << outcome.output;

  std::vector<std::string> arguments = folder.ReporterArguments();
  // Eleven lines: three fixed switches, three -attach pairs (description, dump, crash log), then
  // the -collection pair passed through from crashdemo's options.
  ASSERT_EQ(arguments.size(), 11u);
  EXPECT_EQ(arguments[0], "-unattended");
  EXPECT_EQ(arguments[1], "-logFile");
  EXPECT_EQ(arguments[2], "reporter.log");
  EXPECT_EQ(arguments[3], "-attach");
  std::string description = arguments[4];
  // The attached description is given as an absolute path inside the folder's CrashReports.
  EXPECT_EQ(description.rfind(folder.Path("CrashReports/Crash_3976_0_"), 0), 0u) << description;
  EXPECT_EQ(description.substr(description.size() - 5), ".json");
  EXPECT_EQ(arguments[5], "-attach");
  EXPECT_EQ(arguments[6], description.substr(0, description.size() - 5) + ".dmp");
  EXPECT_EQ(arguments[7], "-attach");
  EXPECT_EQ(arguments[8], folder.Path("crash.log"));
  EXPECT_EQ(arguments[9], "-collection");
  EXPECT_EQ(arguments[10], "Demo");

  // Exit code 0: nothing stays behind.
  EXPECT_TRUE(folder.CrashFiles().empty());
  std::string log = ReadWholeFile(folder.Path("crash.log"));
  // The log names the reporter found beside the program bare, but quotes the attached path.
  size_t executing = log.find("Executing S3Dropvane -attach \"" + description + "\"");
  EXPECT_NE(executing, std::string::npos) << log;
  std::string closing = "Closing logfile by request";
  // Guards the substr below: for a shorter log, size() - closing.size() would wrap around and
  // substr would throw.
  ASSERT_GE(log.size(), closing.size());
  EXPECT_EQ(log.substr(log.size() - closing.size()), closing) << log;
}

TEST(CrashCapture, ReporterNamedByTheSettingWinsOverTheOneBeside) {
  CrashFolder folder(0);
  // Installed apart from the program, under a path that needs quoting.
  std::string reporter = folder.Path("other place/reporter");
  std::filesystem::create_directories(folder.Path("other place"));
  // The temporary stream is flushed and closed at the end of this statement, before chmod.
  std::ofstream(reporter) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > configured_args.txt\nexit 0\n";
  ::chmod(reporter.c_str(), 0755);
  ::setenv("DROPVANE_REPORTER", reporter.c_str(), 1);
  TestSupport::ChildOutcome outcome = folder.Crash("segv");
  ::unsetenv("DROPVANE_REPORTER");
  EXPECT_TRUE(EndedBy(outcome, SIGSEGV, true)) << outcome.output;

  EXPECT_FALSE(FrameworkTest::Exists(folder.Path("reporter_args.txt")));
  std::string arguments = ReadWholeFile(folder.Path("configured_args.txt"));
  // The reporter's arguments are joined by newlines, so this checks the first four arguments in
  // order.
  EXPECT_EQ(arguments.rfind("-unattended\n-logFile\nreporter.log\n-attach\n", 0), 0u) << arguments;
  // Unlike the bare name of the reporter beside the program, the configured path is logged in
  // quotes.
  EXPECT_NE(ReadWholeFile(folder.Path("crash.log")).find("Executing \"" + reporter + "\" -attach"),
            std::string::npos);
}

// -nocrashreports must leave no files in CrashReports and must not start the reporter.
TEST(CrashCapture, NoCrashReportsWritesAndStartsNothing) {
  CrashFolder folder(0);
  TestSupport::ChildOutcome outcome = folder.Crash("abort", {"-nocrashreports"});
  // An exact SIGABRT is required, since abort is not one of the faults the sanitizer catches.
  EXPECT_EQ(outcome.signal, SIGABRT) << outcome.output;
  EXPECT_TRUE(folder.CrashFiles().empty());
  EXPECT_FALSE(FrameworkTest::Exists(folder.Path("reporter_args.txt")));
}

TEST(CrashCapture, CrashOptionTakesTheSameRoad) {
  // A failing reporter leaves the pair in place to be read back.
  CrashFolder folder(1);
  TestSupport::ChildOutcome outcome = folder.Crash("segv", {"-crash"});
  EXPECT_TRUE(EndedBy(outcome, SIGSEGV, true)) << outcome.output;
  std::vector<std::string> files = folder.CrashFiles();
  std::string name = DescriptionOfPair(files);
  ASSERT_FALSE(name.empty()) << ::testing::PrintToString(files);
  std::string description = ReadWholeFile(folder.Path("CrashReports/" + name));
  EXPECT_NE(FirstMethod(description).find("CrashOnRequest"), std::string::npos) << description;
  // The reporter still receives as many arguments as the test without -crash that forwards
  // -collection Demo.
  EXPECT_EQ(folder.ReporterArguments().size(), 11u);
}

// crashdemo and the real S3Dropvane side by side, with the reporter's
// settings pointing at `endpoint`.
class RealReporterFolder {
 public:
  // Shared by Environment, StoredArchives and each server's construction, so all three name the
  // same bucket.
  static constexpr const char* kBucket = "crash-reports";

  // bin holds the two programs; work is both the crash's working directory and HOME, so crash.log,
  // reporter.log and CrashReports all end up there.
  RealReporterFolder() {
    std::filesystem::create_directories(folder.Path("bin"));
    std::filesystem::create_directories(folder.Path("work"));
    std::filesystem::copy_file(VX_CRASHDEMO, folder.Path("bin/crashdemo"));
    // VX_TEST_BINARY_DIR is joined to "/bin/S3Dropvane" by string-literal concatenation at compile
    // time.
    std::filesystem::copy_file(VX_TEST_BINARY_DIR "/bin/S3Dropvane",
                               folder.Path("bin/S3Dropvane"));
  }

  // Inherited variables with these prefixes are dropped first, so the host's credentials and
  // settings cannot steer the upload. Fixed test credentials and the given endpoint replace them.
  std::vector<std::string> Environment(const std::string& endpoint) const {
    std::vector<std::string> environment =
        TestSupport::EnvironmentWithout({"AWS_", "DROPVANE_", "HOME"});
    environment.push_back("HOME=" + folder.Path("work"));
    environment.push_back("AWS_ACCESS_KEY_ID=S3RVER");
    environment.push_back("AWS_SECRET_ACCESS_KEY=S3RVER");
    environment.push_back("AWS_ENDPOINT_URL=" + endpoint);
    environment.push_back(std::string("DROPVANE_BUCKET=") + kBucket);
    return environment;
  }

  TestSupport::ChildOutcome Crash(const std::string& kind, const std::string& endpoint) {
    return TestSupport::RunChild({folder.Path("bin/crashdemo"), kind, "-runAsExternal",
                                  "-unattended", "-logFile", folder.Path("work/crash.log")},
                                 folder.Path("work"), Environment(endpoint));
  }

  // The names in the work folder's "CrashReports".
  std::vector<std::string> Waiting() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.Path("work/CrashReports"), error))
      names.push_back(entry.path().filename().string());
    // Sorted so that the printed lists read the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
  }

  // What `vxarc list` says of every object in the bucket, in the server's
  // store under `store`.
  static std::vector<std::string> StoredArchives(const std::string& store) {
    std::vector<std::string> listings;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(store + "/" + kBucket, error)) {
      // Only objects whose stored file name ends this way count; other files in the store are
      // skipped.
      if (!entry.path().filename().string().ends_with(".vxarc._S3rver_object")) continue;
      listings.push_back(
          TestSupport::RunChild({VX_TEST_BINARY_DIR "/bin/vxarc", "list", entry.path().string()})
              .output);
    }
    return listings;
  }

  std::string Path(const std::string& name) const { return folder.Path(name); }

 private:
  ScratchFolder folder;
};

// Plain substring tests on vxarc's listing: the dump, the description and crash.log must each be
// mentioned.
bool HoldsTheCrashFiles(const std::string& listing) {
  return listing.find(".dmp") != std::string::npos && listing.find(".json") != std::string::npos &&
         listing.find("crash.log") != std::string::npos;
}

// Every kind of crash reaches the bucket: one archive holding the dump, the
// description and the log, and nothing left behind.
TEST(CrashCapture, RealReporterUploadsEveryKindToTheBucket) {
  if (!TestSupport::S3rverProcess::Available())
    GTEST_SKIP() << "s3rver is not installed (scripts/install-s3rver.sh)";
  const struct {
    const char* kind;
    int signal;
  } cases[] = {{"segv", SIGSEGV}, {"read", SIGSEGV}, {"stack", SIGSEGV},  {"abort", SIGABRT},
               {"exception", SIGABRT}, {"fpe", SIGFPE}, {"ill", SIGILL}, {"bus", SIGBUS},
               {"trap", SIGTRAP}, {"thread", SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    RealReporterFolder folder;
    // Each kind gets its own folder and server, so its store holds only this crash's archive.
    TestSupport::S3rverProcess server(folder.Path("s3"), RealReporterFolder::kBucket);
    ASSERT_TRUE(server.Started()) << server.Log();
    TestSupport::ChildOutcome outcome = folder.Crash(c.kind, server.Endpoint());
    bool sanitizerCatches = c.signal != SIGABRT && c.signal != SIGTRAP;
    EXPECT_TRUE(EndedBy(outcome, c.signal, sanitizerCatches)) << outcome.output;

    std::vector<std::string> stored = RealReporterFolder::StoredArchives(folder.Path("s3"));
    // Exactly one archive per crash; on failure the reporter's own log is printed.
    ASSERT_EQ(stored.size(), 1u) << ReadWholeFile(folder.Path("work/reporter.log"));
    EXPECT_TRUE(HoldsTheCrashFiles(stored[0])) << stored[0];
    // Sent, so nothing waits in CrashReports, and no deletion failed.
    EXPECT_TRUE(folder.Waiting().empty()) << ::testing::PrintToString(folder.Waiting());
    EXPECT_EQ(outcome.output.find("DeleteFile("), std::string::npos) << outcome.output;
  }
}

// Without a server the report waits: the dump and the description stay, and
// so does the reporter's archive of them, which a later -scanFolder run sends.
TEST(CrashCapture, ReportThatFailedIsSentByALaterScan) {
  if (!TestSupport::S3rverProcess::Available())
    GTEST_SKIP() << "s3rver is not installed (scripts/install-s3rver.sh)";
  RealReporterFolder folder;
  // Nothing listens on port 1: the upload is refused at once.
  TestSupport::ChildOutcome outcome = folder.Crash("segv", "http://127.0.0.1:1");
  EXPECT_TRUE(EndedBy(outcome, SIGSEGV, true)) << outcome.output;
  std::vector<std::string> waiting = folder.Waiting();
  // Three names: the dump, the description, and the archive the reporter built before its upload
  // failed.
  ASSERT_EQ(waiting.size(), 3u) << ::testing::PrintToString(waiting);
  // Each ends_with result adds 0 or 1, so each count must come out as exactly 1.
  int dumps = 0, descriptions = 0, archives = 0;
  for (const std::string& name : waiting) {
    dumps += name.ends_with(".dmp");
    descriptions += name.ends_with(".json");
    archives += name.ends_with(".vxarc");
  }
  EXPECT_EQ(dumps, 1);
  EXPECT_EQ(descriptions, 1);
  EXPECT_EQ(archives, 1);

  // The server starts only now, after the crash has already failed to reach it.
  TestSupport::S3rverProcess server(folder.Path("s3"), RealReporterFolder::kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  // Run from the work folder, so the relative CrashReports names the same folder the crash wrote
  // to.
  TestSupport::ChildOutcome scan = TestSupport::RunChild(
      {folder.Path("bin/S3Dropvane"), "-unattended", "-scanFolder", "CrashReports"},
      folder.Path("work"), folder.Environment(server.Endpoint()));
  EXPECT_EQ(scan.exitCode, 0) << scan.output;
  std::vector<std::string> stored = RealReporterFolder::StoredArchives(folder.Path("s3"));
  ASSERT_EQ(stored.size(), 1u) << scan.output;
  EXPECT_TRUE(HoldsTheCrashFiles(stored[0])) << stored[0];
  // Only the archive must be gone after the scan; the dump and description are not checked here.
  for (const std::string& name : folder.Waiting())
    EXPECT_FALSE(name.ends_with(".vxarc")) << name << " was sent but not deleted";
}

// Waits (up to a generous bound) for a file that a process we do not wait
// for writes, and returns its lines.
std::vector<std::string> AwaitLines(const std::string& path) {
  // Polls up to 3000 times at 10 ms, about 30 seconds. If the file never appears, the result is an
  // empty vector and the size assertions report it.
  for (int i = 0; i < 3000 && !FrameworkTest::Exists(path); ++i) ::usleep(10 * 1000);
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CrashCapture, InternalBuildsStartTheInstalledReporterWithoutWaiting) {
  // Both modes run, each with its own folder and HOME.
  for (bool unattended : {true, false}) {
    SCOPED_TRACE(unattended ? "unattended" : "attended");
    ScratchFolder folder;
    std::string home = folder.Path("home");
    std::string reporter = home + "/.local/share/Quillfen/Dropvane/Dropvane";
    std::filesystem::create_directories(std::filesystem::path(reporter).parent_path());
    // Each run of the stand-in leaves its arguments in args_<first argument>.txt.
    std::ofstream(reporter) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$HOME/args.tmp.$$\"\n"
                               "mv \"$HOME/args.tmp.$$\" \"$HOME/args_$1.txt\"\n";
    std::string script = folder.Path("install.sh");
    // Appends one line per run, so the count of lines is the number of installs.
    std::ofstream(script) << "#!/bin/sh\necho installed >> \"$HOME/installs.txt\"\n";
    ::chmod(reporter.c_str(), 0755);
    ::chmod(script.c_str(), 0755);

    std::vector<std::string> environment =
        TestSupport::EnvironmentWithout({"DROPVANE_", "HOME"});
    environment.push_back("HOME=" + home);
    environment.push_back("DROPVANE_INSTALL_SCRIPT=" + script);
    // crashdemo runs from its build location here, with -runAsInternal instead of the
    // -runAsExternal the other tests use.
    std::vector<std::string> argv = {VX_CRASHDEMO, "segv", "-runAsInternal", "-component", "Demo",
                                     "-logFile", folder.Path("crash.log")};
    if (unattended) argv.push_back("-unattended");
    TestSupport::ChildOutcome outcome = TestSupport::RunChild(argv, folder.Path(), environment);
    EXPECT_TRUE(EndedBy(outcome, SIGSEGV, true)) << outcome.output;

    std::vector<std::string> arguments = AwaitLines(home + "/args_-submitCrashReport.txt");
    // The unattended run carries one more argument, the -unattended at index 10.
    ASSERT_EQ(arguments.size(), unattended ? 15u : 14u)
        << outcome.output << ReadWholeFile(folder.Path("crash.log")) << ReadWholeFile(reporter);
    // Index 1 holds the dump's absolute path, the argument that follows -submitCrashReport.
    EXPECT_EQ(arguments[1].rfind(folder.Path("CrashReports/Crash_3976_0_"), 0), 0u) << arguments[1];
    EXPECT_EQ(arguments[1].substr(arguments[1].size() - 4), ".dmp") << arguments[1];
    EXPECT_EQ(arguments[9], "Demo");
    EXPECT_EQ(arguments[arguments.size() - 1], folder.Path("crash.log"));
    // The third argument from the end carries the banner setting: "0" when unattended, something
    // else otherwise.
    std::string banner = arguments[arguments.size() - 3];
    if (unattended) {
      EXPECT_EQ(arguments[10], "-unattended");
      EXPECT_EQ(banner, "0");
      EXPECT_FALSE(FrameworkTest::Exists(home + "/args_-ShowBanner.txt"));
    } else {
      EXPECT_NE(banner, "0");
      std::vector<std::string> bannerArguments = AwaitLines(home + "/args_-ShowBanner.txt");
      EXPECT_EQ(bannerArguments, (std::vector<std::string>{"-ShowBanner", "-Component", "Demo"}));
    }
    // Installed before the banner and again before the report.
    EXPECT_EQ(AwaitLines(home + "/installs.txt").size(), unattended ? 1u : 2u);
    std::string log = ReadWholeFile(folder.Path("crash.log"));
    // The log must show the reporter path quoted, followed by the -submitCrashReport switch.
    EXPECT_NE(log.find("Executing \"" + reporter + "\" -submitCrashReport"), std::string::npos)
        << log;
  }
}

// Two threads that fault together, in a child of the test.
std::atomic<int> threadsReady{0};
// volatile keeps the compiler from proving the pointer null and dropping or rewriting the store
// through it.
int* volatile nullTarget = nullptr;

// The fault is the point: the undefined-behaviour sanitizer must let it
// happen.
__attribute__((no_sanitize("undefined"), noinline)) void Fault() { *nullTarget = 1; }

// Each thread counts itself in and spins until both have arrived, so the two faults happen as
// close together as possible.
void* FaultWithTheOther(void*) {
  threadsReady.fetch_add(1);
  while (threadsReady.load() < 2) {
  }
  Fault();
  return nullptr;
}

// The same allowance as EndedBy, applied to a raw wait status from EXPECT_EXIT's child.
bool KilledBySegv(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status) == SIGSEGV;
  return kSanitized && WIFEXITED(status) && WEXITSTATUS(status) != 0;
}

// Starts the framework in a death-test child with the base path `base`.
void StartFramework(const std::string& base, uint32 flags) {
  // The framework is given UTF-16 arguments; -noLogToDisk keeps the child from writing a log file.
  Args args({u"-runAsExternal", u"-unattended", u"-noLogToDisk", u"-basePath", Utf16(base)});
  Mem::Shutdown();  // the test runner's; the framework starts its own
  // PreInit must come before Init, and both get the same arguments; kFrameworkNoAutoHelp is always
  // added to the caller's flags.
  Framework_PreInit(args.Argv(), args.Argc(), flags | kFrameworkNoAutoHelp);
  Framework_Init(args.Argv(), args.Argc());
}

// Counts only the .json descriptions; a missing CrashReports folder counts as zero.
int CountDescriptions(const std::string& base) {
  int descriptions = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(base + "/CrashReports", error))
    if (entry.path().extension() == ".json") ++descriptions;
  return descriptions;
}

TEST(CrashCapture, TwoThreadsCrashingGiveOneCapture) {
  ScratchFolder folder;
  std::string base = folder.Path();
  // The block runs in a death-test child. The parent then checks that the two faulting threads
  // left only one description.
  EXPECT_EXIT(
      {
        StartFramework(base, kFrameworkCallstackSymbols | kFrameworkCrashReporting);
        pthread_t threads[2];
        for (pthread_t& thread : threads)
          pthread_create(&thread, nullptr, FaultWithTheOther, nullptr);
        for (pthread_t& thread : threads) pthread_join(thread, nullptr);
      },
      KilledBySegv, "");
  EXPECT_EQ(CountDescriptions(base), 1);
}

// kFrameworkCrashReporting is left out here, so the fault must leave no description.
TEST(CrashCapture, WithoutFullReportsNoDescriptionIsWritten) {
  ScratchFolder folder;
  std::string base = folder.Path();
  EXPECT_EXIT(
      {
        StartFramework(base, kFrameworkCallstackSymbols);
        Fault();
      },
      KilledBySegv, "");
  EXPECT_EQ(CountDescriptions(base), 0);
}

// Each text must survive a round trip: quoted by Crash_QuoteArgument, then split back by
// Platform::SplitCommandLine. The list includes empty, quote, trailing-backslash and
// backslash-before-quote cases.
TEST(CrashCapture, QuotedArgumentsSplitBackUnchanged) {
  const char* cases[] = {"plain",       "/path with spaces/a.json", "",
                         "a\"quote",    "trailing\\",               "back\\\"slash quote",
                         "two\\\\\"x", "C:\\dir\\file"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The "prog " prefix makes the quoted text the second argument; for the empty case, the
    // quoting must still produce an argument so the count stays 2.
    std::string line = "prog " + Utf8(Crash_QuoteArgument(StringRef(Utf16(text).c_str())));
    // Buffer sizes come from the line length through the platform's own sizing helpers, which are
    // matched to SplitCommandLine.
    std::vector<char> buffer(Platform::SplitTextBytes(line.size()));
    std::vector<char*> argv(Platform::SplitArgumentSlots(line.size()));
    int count = Platform::SplitCommandLine(line.c_str(), buffer.data(), argv.data());
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(argv[1]), text);
  }
}

}  // namespace
