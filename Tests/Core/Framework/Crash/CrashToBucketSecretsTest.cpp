// A whole crash on its way to the bucket, with recognisable credentials: the
// first upload fails (nothing listens), so the report waits in
// "CrashReports"; a later -scanFolder run sends it to s3rver. Afterwards
// every file any of it produced (the crash folder, "CrashReports", the logs,
// the server's store, the archive unpacked) and everything printed is
// searched for the secret access key and the session token, as text, as
// UTF-16 and as the spaced hexadecimal bytes a signature report shows.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Support/ChildProcess.h"
#include "Support/FileBytes.h"
#include "Support/S3rverProcess.h"
#include "gtest/gtest.h"

namespace {

using TestSupport::ReadFileBytes;

namespace fs = std::filesystem;

const char kBucket[] = "crash-reports";
const char kSecret[] = "CANARYcrashSECRET0123456789abcdefghijklm";
const char kToken[] = "CANARYcrashTOKEN-IQoJb3JpZ2luX2VjEHYaCXVz";

// The forms in which a secret could end up in a file or the output.
std::vector<std::string> Forms(const std::string& secret) {
  std::string utf16;
  std::string spacedHex;
  for (char ch : secret) {
    utf16 += ch;
    utf16 += '\0';
    char pair[4];
    std::snprintf(pair, sizeof(pair), "%02x", unsigned(static_cast<unsigned char>(ch)));
    if (!spacedHex.empty()) spacedHex += ' ';
    spacedHex += pair;
  }
  return {secret, utf16, spacedHex};
}

class CrashToBucket : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Path("bin"));
    fs::create_directories(Path("work/home"));
    fs::copy_file(VX_CRASHDEMO, Path("bin/crashdemo"));
    fs::copy_file(VX_TEST_BINARY_DIR "/bin/S3Dropvane", Path("bin/S3Dropvane"));
  }

  std::string Path(const std::string& name) const { return folder.Path(name); }

  std::vector<std::string> Environment(const std::string& endpoint) const {
    std::vector<std::string> environment =
        TestSupport::EnvironmentWithout({"AWS_", "DROPVANE_", "HOME"});
    environment.push_back("HOME=" + Path("work/home"));
    environment.push_back("AWS_ACCESS_KEY_ID=S3RVER");
    environment.push_back(std::string("AWS_SECRET_ACCESS_KEY=") + kSecret);
    environment.push_back(std::string("AWS_SESSION_TOKEN=") + kToken);
    environment.push_back("AWS_ENDPOINT_URL=" + endpoint);
    environment.push_back(std::string("DROPVANE_BUCKET=") + kBucket);
    return environment;
  }

  // Every regular file under the scratch folder but the programs.
  std::vector<fs::path> ProducedFiles() const {
    std::vector<fs::path> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Path(""), error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file() && it->path().parent_path().filename() != "bin")
        files.push_back(it->path());
    }
    return files;
  }

  FrameworkTest::ScratchFolder folder;
};

TEST_F(CrashToBucket, NoFileNorOutputHoldsTheSecretOrTheToken) {
  if (!TestSupport::S3rverProcess::Available())
    GTEST_SKIP() << "s3rver is not installed (scripts/install-s3rver.sh)";
  std::string printed;

  // Nothing listens on port 1: the report stays in CrashReports.
  TestSupport::ChildOutcome crash = TestSupport::RunChild(
      {Path("bin/crashdemo"), "segv", "-runAsExternal", "-unattended", "-logFile", Path("work/crash.log")},
      Path("work"), Environment("http://127.0.0.1:1"));
  ASSERT_TRUE(crash.started);
  // Ended by its signal, or under the address sanitizer by its report.
  EXPECT_TRUE(crash.signal != 0 || crash.exitCode != 0) << crash.output;
  printed += crash.output;
  size_t waiting = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(Path("work/CrashReports"), error)) {
    waiting += entry.path().extension() == ".vxarc";
  }
  EXPECT_EQ(waiting, 1u) << crash.output;

  TestSupport::S3rverProcess server(Path("s3"), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  TestSupport::ChildOutcome scan = TestSupport::RunChild(
      {Path("bin/S3Dropvane"), "-unattended", "-scanFolder", "CrashReports"}, Path("work"),
      Environment(server.Endpoint()));
  EXPECT_EQ(scan.exitCode, 0) << scan.output;
  printed += scan.output;

  // Every archive in the bucket, unpacked beside the store.
  size_t stored = 0;
  for (const auto& entry : fs::directory_iterator(Path(std::string("s3/") + kBucket), error)) {
    if (!entry.path().filename().string().ends_with(".vxarc._S3rver_object")) continue;
    std::string into = Path("unpacked/" + std::to_string(stored++));
    TestSupport::ChildOutcome extract =
        TestSupport::RunChild({VX_TEST_BINARY_DIR "/bin/vxarc", "extract", entry.path().string(), "-C", into});
    EXPECT_EQ(extract.exitCode, 0) << extract.output;
    printed += extract.output;
  }
  ASSERT_EQ(stored, 1u) << scan.output;
  // The unpacked report holds what was written: a dump, the description and the log.
  size_t unpacked = 0;
  for (const fs::path& file : ProducedFiles()) unpacked += file.string().find("/unpacked/") != std::string::npos;
  EXPECT_GE(unpacked, 3u);

  printed += server.Log();
  size_t scanned = 0;
  for (const char* secret : {kSecret, kToken}) {
    for (const std::string& form : Forms(secret)) {
      EXPECT_EQ(printed.find(form), std::string::npos) << secret << " printed:\n" << printed;
      for (const fs::path& file : ProducedFiles()) {
        EXPECT_EQ(ReadFileBytes(file).find(form), std::string::npos) << secret << " in " << file;
        ++scanned;
      }
    }
  }
  EXPECT_GT(scanned, 0u);
}

}  // namespace
