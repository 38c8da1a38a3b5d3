// Nothing is lost when the reporter is killed, runs out of disk or runs twice
// at once. The built program runs in child processes against s3rver; a named
// checkpoint (DROPVANE_STOP_AT) freezes it at an exact point of its work, where
// the test ends it with SIGKILL. Afterwards every attachment must still be on
// disk, or be in the bucket, or be in a whole archive in "CrashReports" that a
// "-scanFolder" run then sends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Framework/Net/HttpTestServer.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Zips/Archive.h"
#include "Support/ChildProcess.h"
#include "Support/FileBytes.h"
#include "Support/S3rverProcess.h"
#include "Support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using TestSupport::ChildOutcome;
using TestSupport::RandomBytes;
using TestSupport::ReadFileBytes;
using TestSupport::S3rverProcess;
using TestSupport::WriteFileBytes;

const char kReporter[] = VX_TEST_BINARY_DIR "/bin/S3Dropvane";
const char kVxarc[] = VX_TEST_BINARY_DIR "/bin/vxarc";
const char kBucket[] = "crash-reports";
const char kDescriptionMessage[] = "Unhandled exception 0xC0000005";

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::vector<fs::path> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::string name = it->path().filename().string();
    if (it->is_regular_file() && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::u16string Text(const std::string& utf8) {
  FromUtf8 converted{NarrowStringRef(utf8.c_str(), int32(utf8.size()))};
  return std::u16string(converted.Data(), size_t(converted.Length()));
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The reporter in the background, with its output in a file, so that the
// test can wait for it to stop at a checkpoint and then end or resume it.
class RunningReporter {
 public:
  RunningReporter(const std::vector<std::string>& argv, const fs::path& workingFolder,
                  const std::vector<std::string>& environment, const fs::path& outputFile)
      : outputFile(outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RunningReporter() {
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      int status;
      waitpid(pid, &status, 0);
    }
  }
  RunningReporter(const RunningReporter&) = delete;
  RunningReporter& operator=(const RunningReporter&) = delete;

  bool Started() const { return pid > 0; }
  // True when it stopped at its checkpoint; false when it ended instead.
  bool WaitStopped() {
    int status = 0;
    while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) return true;
    Reaped(status);
    return false;
  }
  void Kill() {
    ::kill(pid, SIGKILL);
    Wait();
  }
  // Resumes a stopped reporter and waits for its end.
  void Continue() {
    ::kill(pid, SIGCONT);
    Wait();
  }
  void Wait() {
    if (reaped) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Reaped(status);
  }
  int ExitCode() const { return exitCode; }
  std::string Output() const { return ReadFileBytes(outputFile); }

 private:
  void Reaped(int status) {
    reaped = true;
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  fs::path outputFile;
  pid_t pid = -1;
  bool reaped = false;
  int exitCode = -1;
};

class ReliabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(fs::exists(VX_TEST_BINARY_DIR "/bin/S3Dropvane.json"))
        << "these tests need the reporter without a settings file beside it";
    ASSERT_FALSE(temp.Path().empty());
    root = temp.Path();
    fs::create_directories(root / "home");
  }

  std::vector<std::string> Environment(const std::map<std::string, std::string>& settings) {
    std::vector<std::string> environment = TestSupport::EnvironmentWithout({"AWS_", "DROPVANE_", "HOME"});
    environment.push_back("HOME=" + (root / "home").string());
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    return environment;
  }
  std::map<std::string, std::string> SettingsFor(const std::string& endpoint) {
    return {{"AWS_ACCESS_KEY_ID", "S3RVER"},
            {"AWS_SECRET_ACCESS_KEY", "S3RVER"},
            {"AWS_ENDPOINT_URL", endpoint},
            {"DROPVANE_BUCKET", kBucket}};
  }
  std::vector<std::string> Argv(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kReporter, "-unattended"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
  }
  // Runs to the end.
  ChildOutcome Run(const fs::path& work, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& settings) {
    ChildOutcome outcome = TestSupport::RunChild(Argv(arguments), work.string(), Environment(settings));
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.signal, 0) << outcome.output;
    return outcome;
  }
  std::unique_ptr<RunningReporter> Start(const fs::path& work, const std::vector<std::string>& arguments,
                                         std::map<std::string, std::string> settings,
                                         const std::string& stopAt) {
    if (!stopAt.empty()) settings["DROPVANE_STOP_AT"] = stopAt;
    auto reporter = std::make_unique<RunningReporter>(Argv(arguments), work, Environment(settings),
                                                      root / ("run" + std::to_string(++runs) + ".out"));
    EXPECT_TRUE(reporter->Started());
    return reporter;
  }

  // A crash capture's files in work/crash: description, dump and log.
  std::map<std::string, std::string> MakeCrashFiles(const fs::path& work, size_t dumpSize) {
    std::map<std::string, std::string> files = {
        {"Crash_1_1_42.json", std::string("{\"message\": \"") + kDescriptionMessage + "\"}"},
        {"Crash_1_1_42.dmp", RandomBytes(dumpSize, 11)},
        {"program.log", "Framework_Init\nthe program's log\n"}};
    for (const auto& [name, bytes] : files) WriteFileBytes(work / "crash" / name, bytes);
    return files;
  }
  static std::vector<std::string> AttachOptions(const std::map<std::string, std::string>& files) {
    std::vector<std::string> options;
    for (const auto& [name, bytes] : files) {
      options.push_back("-attach");
      options.push_back("crash/" + name);
    }
    return options;
  }

  // The attachment as the reporter leaves it: the description gains members
  // before it is packed, everything else keeps every byte.
  static bool IsIntact(const std::string& name, const std::string& original, const std::string& found) {
    if (name.ends_with(".json")) return Contains(found, kDescriptionMessage) && Contains(found, "\"message\"");
    return found == original;
  }

  // The entries of an archive, read in this process; false when it is no
  // whole archive in the exact form the writer gives it.
  static bool Unpack(const fs::path& archive, std::map<std::string, std::string>& entries) {
    Archive reader;
    if (!reader.LoadFile(StringRef(Text(archive.string()).c_str()))) return false;
    for (int32 i = 0; i < reader.GetEntryCount(); ++i) {
      Stream_Memory output(Endian::kLittle, _("entry"));
      if (!reader.ReadEntryAt(i, output, Archive::BlockCheck::kExactForm)) return false;
      const ArchiveTOCEntry& entry = reader.GetEntry(i);
      entries[std::string(entry.name.Data(), size_t(entry.name.Length()))] =
          std::string(reinterpret_cast<const char*>(output.Data()), size_t(output.Tell()));
    }
    return true;
  }

  // Where each attachment is now: "disk", "bucket", "pending" (a committed
  // archive in CrashReports) or "lost". Every committed archive must be whole.
  // Objects in `earlier` are another case's and not looked at.
  std::map<std::string, std::string> Whereabouts(const fs::path& work, const fs::path& bucket,
                                                 const std::map<std::string, std::string>& files,
                                                 const std::vector<fs::path>& earlier = {}) {
    std::map<std::string, std::string> where;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> archives;
    for (const fs::path& object : FilesEndingWith(bucket, "._S3rver_object")) {
      if (std::find(earlier.begin(), earlier.end(), object) != earlier.end()) continue;
      std::map<std::string, std::string> entries;
      EXPECT_TRUE(Unpack(object, entries)) << object;
      archives.emplace_back("bucket", entries);
    }
    for (const fs::path& archive : FilesEndingWith(work / "CrashReports", ".vxarc")) {
      std::map<std::string, std::string> entries;
      EXPECT_TRUE(Unpack(archive, entries)) << "a half archive under its final name: " << archive;
      archives.emplace_back("pending", entries);
    }
    for (const auto& [name, bytes] : files) {
      std::string& place = where[name];
      place = "lost";
      fs::path onDisk = work / "crash" / name;
      if (fs::exists(onDisk) && IsIntact(name, bytes, ReadFileBytes(onDisk))) place = "disk";
      for (const auto& [kind, entries] : archives) {
        auto entry = entries.find(name);
        if (entry != entries.end() && IsIntact(name, bytes, entry->second) && place != "bucket") place = kind;
      }
    }
    return where;
  }

  TestSupport::TempFolder temp{"reporter-reliability-"};
  fs::path root;
  int runs = 0;
};

#define REQUIRE_S3RVER()                                                              \
  if (!S3rverProcess::Available())                                                    \
  GTEST_SKIP() << "s3rver is not installed at " << S3rverProcess::Command()           \
               << " (run scripts/install-s3rver.sh, or set VX_S3RVER); node must be " \
                  "on PATH"

// Kill -9 at every step of a submission, and of the "-scanFolder" run that
// sends what an earlier one left: nothing is lost, nothing half-written is
// sent, and the next "-scanFolder" run finishes the work.
TEST_F(ReliabilityTest, KilledAtAnyPointLosesNothing) {
  REQUIRE_S3RVER();
  S3rverProcess server((root / "s3").string(), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  const fs::path bucket = root / "s3" / kBucket;
  // An upload that reaches a server which takes the whole body and never
  // answers: the reporter is killed while it waits for the reply.
  HttpTest::Server silent([](const HttpTest::Request&) {
    HttpTest::Reply reply;
    reply.behaviour = HttpTest::Behaviour::kSilent;
    return reply;
  });

  struct Case {
    const char* stopAt;  // checkpoint; "" with silentServer: killed mid-upload
    bool scan;           // the submission fails first; the kill hits the scan that sends it
    bool silentServer;
  };
  const std::vector<Case> cases = {
      {"archive-created", false, false},     {"attachment-added#1", false, false},
      {"attachment-added#2", false, false},  {"attachment-added#3", false, false},
      {"archive-written", false, false},     {"archive-committed", false, false},
      {"upload-starting", false, false},     {"", false, true},
      {"upload-done", false, false},         {"archive-deleted", false, false},
      {"attachment-deleted#1", false, false}, {"attachment-deleted#2", false, false},
      {"attachment-deleted#3", false, false}, {"upload-starting", true, false},
      {"", true, true},                      {"upload-done", true, false}};
  int lost = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& kill = cases[i];
    SCOPED_TRACE(std::string(kill.scan ? "scan " : "submission ") +
                 (kill.silentServer ? "mid-upload" : kill.stopAt));
    const fs::path work = root / ("work" + std::to_string(i));
    std::map<std::string, std::string> files = MakeCrashFiles(work, 32 * 1024);
    std::map<std::string, std::string> settings =
        SettingsFor(kill.silentServer ? silent.Url("") : server.Endpoint());
    std::vector<std::string> arguments = AttachOptions(files);
    if (kill.scan) {
      // A report an earlier run could not send waits in CrashReports.
      Archive pending;
      ASSERT_TRUE(pending.Create(StringRef(Text((work / "CrashReports/pending.vxarc").string()).c_str())));
      for (const auto& [name, bytes] : files)
        ASSERT_TRUE(pending.AddFile(StringRef(Text((work / "crash" / name).string()).c_str()),
                                    StringRef(Text(name).c_str())));
      ASSERT_TRUE(pending.Close(true));
      arguments = {"-scanFolder", "CrashReports"};
    }
    size_t silentRequests = silent.Requests().size();
    const std::vector<fs::path> earlier = FilesEndingWith(bucket, "._S3rver_object");

    std::unique_ptr<RunningReporter> reporter = Start(work, arguments, settings, kill.stopAt);
    if (kill.silentServer) {
      // Waits for the whole body to arrive; the run's own time-outs are far off.
      for (int waited = 0; silent.Requests().size() == silentRequests && waited < 60000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_GT(silent.Requests().size(), silentRequests) << reporter->Output();
    } else {
      ASSERT_TRUE(reporter->WaitStopped()) << "never reached " << kill.stopAt << "\n" << reporter->Output();
    }
    reporter->Kill();

    std::map<std::string, std::string> where = Whereabouts(work, bucket, files, earlier);
    for (const auto& [name, place] : where) EXPECT_NE(place, "lost") << name;

    ChildOutcome scan = Run(work, {"-scanFolder", "CrashReports"}, SettingsFor(server.Endpoint()));
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    EXPECT_FALSE(Contains(scan.output, "## ERROR")) << scan.output;
    EXPECT_TRUE(FilesEndingWith(work / "CrashReports", ".vxarc").empty()) << scan.output;
    EXPECT_TRUE(FilesEndingWith(work / "CrashReports", ".partial").empty()) << scan.output;
    where = Whereabouts(work, bucket, files, earlier);
    for (const auto& [name, place] : where) {
      EXPECT_TRUE(place == "disk" || place == "bucket") << name << " is " << place;
      lost += place == "lost";
    }
  }
  EXPECT_EQ(lost, 0);
  RecordProperty("killPoints", int(cases.size()));
}

// A writer holds a lock on its ".partial" file while it writes. A scan leaves
// one that is still being written alone and removes one whose writer is gone;
// neither is ever sent.
TEST_F(ReliabilityTest, UnfinishedArchivesAreNeverSentAndGoOnceTheirWriterIsGone) {
  REQUIRE_S3RVER();
  S3rverProcess server((root / "s3").string(), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  const fs::path work = root / "work";
  std::map<std::string, std::string> files = MakeCrashFiles(work, 4096);
  WriteFileBytes(work / "CrashReports/left-by-a-killed-run.vxarc.partial", "raxv half an archive");

  // A live writer, frozen with its archive half done.
  std::unique_ptr<RunningReporter> writer =
      Start(work, AttachOptions(files), SettingsFor(server.Endpoint()), "attachment-added#2");
  ASSERT_TRUE(writer->WaitStopped()) << writer->Output();
  std::vector<fs::path> partial = FilesEndingWith(work / "CrashReports", ".partial");
  ASSERT_EQ(partial.size(), 2u);

  ChildOutcome scan = Run(work, {"-scanFolder", "CrashReports"}, SettingsFor(server.Endpoint()));

  EXPECT_EQ(scan.exitCode, 0) << scan.output;
  EXPECT_TRUE(Contains(scan.output, "Removed the unfinished archive left-by-a-killed-run.vxarc.partial\n"))
      << scan.output;
  EXPECT_FALSE(fs::exists(work / "CrashReports/left-by-a-killed-run.vxarc.partial"));
  std::vector<fs::path> left = FilesEndingWith(work / "CrashReports", ".partial");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0].filename().string().find(".vxarc.partial"), std::string::npos);
  EXPECT_FALSE(Contains(scan.output, "Successfully reported")) << scan.output;
  EXPECT_TRUE(FilesEndingWith(root / "s3" / kBucket, "._S3rver_object").empty());

  // The writer carries on and finishes its report.
  writer->Continue();
  EXPECT_EQ(writer->ExitCode(), 0) << writer->Output();
  EXPECT_TRUE(Contains(writer->Output(), "Successfully reported")) << writer->Output();
  EXPECT_TRUE(FilesEndingWith(work / "CrashReports", "").empty());
  EXPECT_EQ(FilesEndingWith(root / "s3" / kBucket, "._S3rver_object").size(), 1u);
}

// The disk fills while the archive is written (here: a file-size limit, with
// SIGXFSZ ignored as a shell does it, so the write fails as on a full disk).
TEST_F(ReliabilityTest, DiskFullWhilePackingKeepsEveryAttachment) {
  const fs::path work = root / "work";
  std::map<std::string, std::string> files = MakeCrashFiles(work, 256 * 1024);
  std::vector<std::string> argv = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 128; exec \"$@\"", "sh"};
  for (const std::string& arg : Argv(AttachOptions(files))) argv.push_back(arg);
  // Were the archive written, the upload would find nobody at this port.
  ChildOutcome outcome =
      TestSupport::RunChild(argv, work.string(), Environment(SettingsFor("http://127.0.0.1:9")));

  EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "## ERROR: Failed to write archive ")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "Failed to report ")) << outcome.output;
  EXPECT_TRUE(FilesEndingWith(work / "CrashReports", "").empty()) << outcome.output;
  for (const auto& [name, bytes] : files)
    EXPECT_TRUE(IsIntact(name, bytes, ReadFileBytes(work / "crash" / name))) << name;
}

// The same on a real full file system, where the system allows mounting one
// (a private mount namespace: nothing outside the run sees it). The crash
// files share the small disk, as they do in CrashReports, so saving the
// completed description runs out of room too.
TEST_F(ReliabilityTest, FullFileSystemKeepsEveryAttachment) {
  const std::string unshare = TestSupport::FindOnPath("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  const fs::path work = root / "work";
  fs::create_directories(work);
  ChildOutcome probe = TestSupport::RunChild(
      {unshare, "-m", "/bin/sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", work.string()});
  if (probe.exitCode != 0)
    GTEST_SKIP() << "cannot mount a small file system here (needs mount rights): " << probe.output;

  // Inside the namespace: mount, lay out the crash files, fill the disk to
  // its last byte, run the reporter, then show what is left and copy the
  // crash files out. The description spans two pages, so saving it in place
  // would free room enough to write half of it.
  std::string dump = RandomBytes(24 * 1024, 5);
  WriteFileBytes(root / "dump.bin", dump);
  const std::string description = std::string("{\"message\": \"") + kDescriptionMessage +
                                  "\", \"notes\": \"" + std::string(7800, 'n') + "\"}";
  WriteFileBytes(root / "description.json", description);
  std::string script =
      "mount -t tmpfs -o size=64k tmpfs . && cd \"$PWD\" && mkdir crash && "
      "cp \"$0/dump.bin\" crash/Crash_1_1_42.dmp && cp \"$0/description.json\" crash/Crash_1_1_42.json && "
      "dd if=/dev/zero of=filler bs=4k count=64 2>/dev/null; "
      "\"$@\"; echo \"exit=$?\"; "
      "echo \"left: $(ls -A CrashReports 2>/dev/null)\"; "
      "cp crash/Crash_1_1_42.dmp \"$0/dump-after.bin\"; cp crash/Crash_1_1_42.json \"$0/description-after.json\"";
  std::vector<std::string> argv = {unshare, "-m", "/bin/sh", "-c", script, root.string()};
  for (const std::string& arg : Argv({"-noLogToDisk", "-attach", "crash/Crash_1_1_42.json", "-attach",
                                      "crash/Crash_1_1_42.dmp"}))
    argv.push_back(arg);
  ChildOutcome outcome =
      TestSupport::RunChild(argv, work.string(), Environment(SettingsFor("http://127.0.0.1:9")));

  EXPECT_TRUE(Contains(outcome.output, "exit=1\n")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "left: \n")) << outcome.output;
  EXPECT_TRUE(Contains(outcome.output, "No space left on device")) << outcome.output;
  EXPECT_TRUE(ReadFileBytes(root / "dump-after.bin") == dump);
  // The completed description could not be saved: the earlier one stays whole.
  std::string after = ReadFileBytes(root / "description-after.json");
  EXPECT_TRUE(after == description) << after.size() << " bytes: " << after.substr(after.size() > 200 ? after.size() - 200 : 0);
}

// Two scans of one folder at once: every archive is sent once and deleted,
// and neither run reports a failure.
TEST_F(ReliabilityTest, TwoScansAtOnceSendEveryArchiveOnce) {
  REQUIRE_S3RVER();
  S3rverProcess server((root / "s3").string(), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  const fs::path work = root / "work";
  std::map<std::string, std::string> archives;
  for (int i = 0; i < 24; ++i) {
    std::string key = "report-" + std::to_string(i) + ".vxarc";
    archives[key] = RandomBytes(8 * 1024, unsigned(100 + i));
    WriteFileBytes(work / "CrashReports" / key, archives[key]);
  }

  std::unique_ptr<RunningReporter> first = Start(work, {"-scanFolder", "CrashReports", "-logFile", "first.log"},
                                                 SettingsFor(server.Endpoint()), "");
  std::unique_ptr<RunningReporter> second = Start(
      work, {"-scanFolder", "CrashReports", "-logFile", "second.log"}, SettingsFor(server.Endpoint()), "");
  first->Wait();
  second->Wait();

  std::string outputs = first->Output() + second->Output();
  EXPECT_EQ(first->ExitCode(), 0) << first->Output();
  EXPECT_EQ(second->ExitCode(), 0) << second->Output();
  EXPECT_FALSE(Contains(outputs, "ERROR")) << outputs;
  EXPECT_FALSE(Contains(outputs, "warning")) << outputs;
  for (const auto& [key, bytes] : archives) {
    std::regex sent("Successfully reported " + std::regex_replace(key, std::regex("\\."), "\\.") + "\n");
    auto count = std::distance(std::sregex_iterator(outputs.begin(), outputs.end(), sent), std::sregex_iterator());
    EXPECT_EQ(count, 1) << key;
    ASSERT_TRUE(fs::exists(server.ObjectPath(key))) << key;
    EXPECT_TRUE(ReadFileBytes(server.ObjectPath(key)) == bytes) << key;
  }
  EXPECT_TRUE(FilesEndingWith(work / "CrashReports", "").empty());
}

// A scan while a submission is sending its own report leaves that report to
// it; both write one log, and neither run's lines are lost.
TEST_F(ReliabilityTest, ScanDuringASubmissionLeavesItsReportAndSharesTheLog) {
  REQUIRE_S3RVER();
  S3rverProcess server((root / "s3").string(), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  const fs::path work = root / "work";
  std::map<std::string, std::string> files = MakeCrashFiles(work, 8 * 1024);
  WriteFileBytes(work / "CrashReports/earlier.vxarc", RandomBytes(4096, 3));
  std::vector<std::string> arguments = AttachOptions(files);
  arguments.insert(arguments.end(), {"-logFile", "shared.log"});

  std::unique_ptr<RunningReporter> submission =
      Start(work, arguments, SettingsFor(server.Endpoint()), "upload-starting");
  ASSERT_TRUE(submission->WaitStopped()) << submission->Output();
  std::vector<fs::path> committed = FilesEndingWith(work / "CrashReports", ".vxarc");
  ASSERT_EQ(committed.size(), 2u);
  std::string key = committed[0].filename() == "earlier.vxarc" ? committed[1].filename().string()
                                                               : committed[0].filename().string();

  ChildOutcome scan = Run(work, {"-scanFolder", "CrashReports", "-logFile", "shared.log"},
                          SettingsFor(server.Endpoint()));

  EXPECT_EQ(scan.exitCode, 0) << scan.output;
  EXPECT_TRUE(Contains(scan.output, "Successfully reported earlier.vxarc\n")) << scan.output;
  EXPECT_TRUE(Contains(scan.output, "Skipping " + key + ": another run is sending it\n")) << scan.output;
  EXPECT_FALSE(fs::exists(server.ObjectPath(key)));
  EXPECT_TRUE(fs::exists(work / "CrashReports" / key));

  submission->Continue();
  EXPECT_EQ(submission->ExitCode(), 0) << submission->Output();
  EXPECT_TRUE(Contains(submission->Output(), "Successfully reported " + key + "\n")) << submission->Output();
  EXPECT_TRUE(fs::exists(server.ObjectPath(key)));
  EXPECT_TRUE(FilesEndingWith(work / "CrashReports", "").empty());

  // Every line each run printed is in the log, whole and in its order.
  std::string log = ReadFileBytes(work / "shared.log");
  EXPECT_EQ(log.find('\0'), std::string::npos);
  std::vector<std::string> logLines = Lines(log);
  for (const std::string& output : {submission->Output(), scan.output}) {
    size_t at = 0;
    for (const std::string& line : Lines(output)) {
      // Printed before the log is open.
      if (line.starts_with("Framework_Init")) continue;
      size_t found = at;
      while (found < logLines.size() && logLines[found] != line) ++found;
      EXPECT_LT(found, logLines.size()) << "missing or out of order: " << line << "\nlog:\n" << log;
      if (found < logLines.size()) at = found + 1;
    }
  }
}

}  // namespace
