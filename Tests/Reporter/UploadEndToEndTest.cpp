// The reporter's uploads end to end: the built program in a child process,
// with its settings in the environment, sending to s3rver (a real
// S3-compatible server) or to a loopback server that checks signatures as S3
// does. What lands in the bucket is read back from the server's storage and
// unpacked with the vxarc tool.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Framework/Net/HttpTestServer.h"
#include "Support/ChildProcess.h"
#include "Support/FileBytes.h"
#include "Support/S3rverProcess.h"
#include "Support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::ChildOutcome;
using TestSupport::RandomBytes;
using TestSupport::ReadFileBytes;
using TestSupport::S3rverProcess;
using TestSupport::WriteFileBytes;

// The built reporter and archive tool, and the one bucket every case uses: s3rver is started with
// it and DROPVANE_BUCKET names it to the reporter.
const char kReporter[] = VX_TEST_BINARY_DIR "/bin/S3Dropvane";
const char kVxarc[] = VX_TEST_BINARY_DIR "/bin/vxarc";
const char kBucket[] = "crash-reports";
// s3rver knows one account; it checks version 2 signatures only.
const char kS3rverKeyId[] = "S3RVER";
// Recognisable secrets, searched for in everything the reporter leaves.
const char kSecret[] = "CANARYsecretKEY0123456789abcdefghijklmno";
// Differs from kSecret, so the loopback server's signature check refuses every request signed with
// it; like the other two strings, it must never appear in output or files.
const char kWrongSecret[] = "CANARYwrongKEY0123456789abcdefghijklmnop";
// Passed as AWS_SESSION_TOKEN so that the secret search also covers a session token.
const char kSessionToken[] = "CANARYsessionTOKEN-FwoGZXIvYXdzEJr";

// One-shot SHA-256 through OpenSSL's EVP interface, written as lowercase hex with two digits per
// byte (32 bytes give 64 characters), the form compared with the bodySha256 the loopback server
// records.
std::string Sha256Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  // Two hex digits plus the terminator; snprintf with sizeof(pair) writes exactly that.
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Paths of the regular files under a folder, relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  // The error_code overloads stop the walk instead of throwing, so a folder that was never created
  // gives an empty list, as NoAttachmentIsNothingToSend needs for CrashReports.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) files.push_back(fs::relative(it->path(), folder).string());
  }
  // Sorted so results compare with literal vectors whatever the directory order; a space sorts
  // before a dot, so "output (2).log" comes before "output.log".
  std::sort(files.begin(), files.end());
  return files;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class UploadTest : public ::testing::Test {
 protected:
  // Runs before each case: it checks that no reporter settings file is present, then lays out the
  // scratch folders.
  void SetUp() override {
    // Settings beside the program would mix into every case below.
    ASSERT_FALSE(fs::exists(VX_TEST_BINARY_DIR "/bin/S3Dropvane.json"))
        << "the upload tests need the reporter without a settings file beside it";
    ASSERT_FALSE(temp.Path().empty());
    // root also holds s3 storage, the test authority and unpacked archives; only work is the
    // reporter's folder, so the "leaves nothing" checks on work see only the reporter's files.
    root = temp.Path();
    work = root / "work";
    fs::create_directories(work);
    fs::create_directories(root / "home");
  }
  // The reporter in the working folder with exactly these settings: nothing
  // from the machine's own AWS configuration reaches it.
  ChildOutcome Run(const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& settings) {
    // Starts from the inherited environment without those names, and HOME points at an empty
    // folder under root, so no machine credentials or home configuration reach the reporter.
    std::vector<std::string> environment =
        TestSupport::EnvironmentWithout({"AWS_", "DROPVANE_", "HOME"});
    environment.push_back("HOME=" + (root / "home").string());
    // Each case's map gives the complete set of settings, appended as NAME=value.
    for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
    std::vector<std::string> argv = {kReporter, "-unattended"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOutcome outcome = TestSupport::RunChild(argv, work.string(), environment);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.signal, 0) << outcome.output;
    // Every run's output is kept for ExpectNoSecretAnywhere, which checks all of it at the end of
    // a case.
    outputs += outcome.output;
    return outcome;
  }

  // s3rver's single key id paired with kSecret, using the general AWS_ENDPOINT_URL; the
  // refused-upload case uses AWS_ENDPOINT_URL_S3 instead.
  std::map<std::string, std::string> S3rverSettings(const S3rverProcess& server) {
    return {{"AWS_ACCESS_KEY_ID", kS3rverKeyId},
            {"AWS_SECRET_ACCESS_KEY", kSecret},
            {"AWS_SESSION_TOKEN", kSessionToken},
            {"AWS_ENDPOINT_URL", server.Endpoint()},
            {"DROPVANE_BUCKET", kBucket}};
  }

  // A crash capture's leftovers: description, dump and log, plus a log of
  // the same name from another folder.
  std::map<std::string, std::string> MakeCrashFiles() {
    // Keys are paths relative to work. The dump is 300 KiB from RandomBytes, and the same
    // arguments must give the same bytes for the later comparisons. The two output.log files share
    // a name so the archive must rename one.
    std::map<std::string, std::string> files = {
        {"crash/Crash_3976_1_4242.json",
         "{\"message\": \"Unhandled exception 0xC0000005\", \"collection\": \"Crashes\"}"},
        {"crash/Crash_3976_1_4242.dmp", RandomBytes(300 * 1024, 7)},
        {"crash/output.log", "Framework_Init: rev: 3976\nthe program's log\n"},
        {"other/output.log", "an older log with the same name\n"}};
    // Written before returning, so the caller can compare the originals with what is unpacked or
    // left behind.
    for (const auto& [name, bytes] : files) WriteFileBytes(work / name, bytes);
    return files;
  }
  // One -attach per file in map order, so crash/output.log is attached before other/output.log;
  // this is why the second becomes "output (2).log".
  std::vector<std::string> AttachOptions(const std::map<std::string, std::string>& files) {
    std::vector<std::string> options = {"-collection", "Crashes"};
    for (const auto& [name, bytes] : files) {
      options.push_back("-attach");
      options.push_back(name);
    }
    return options;
  }

  // The key named by "Successfully reported <uuid>.vxarc" or "Failed to
  // report <uuid>.vxarc".
  static std::string ReportedKey(const std::string& output) {
    std::smatch match;
    // Matches a version-4 UUID form (third group starts with 4, fourth with 8, 9, a or b) plus
    // ".vxarc" and a newline; when no line matches, the result is an empty string.
    std::regex pattern("(Successfully reported|Failed to report) ([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-"
                       "[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.vxarc)\n");
    return std::regex_search(output, match, pattern) ? match[2].str() : std::string();
  }

  // No secret in anything printed or in any file under the root.
  void ExpectNoSecretAnywhere() {
    // Each secret is searched for in all accumulated output and in every file under work; server
    // storage under root is not searched.
    for (const char* secret : {kSecret, kWrongSecret, kSessionToken}) {
      EXPECT_FALSE(Contains(outputs, secret)) << secret;
      for (const std::string& file : FilesUnder(work))
        EXPECT_FALSE(Contains(ReadFileBytes(work / file), secret)) << secret << " in " << file;
    }
  }

  // root and work are derived from this folder in SetUp; outputs grows with every Run call.
  TestSupport::TempFolder temp{"reporter-upload-"};
  fs::path root;
  fs::path work;
  std::string outputs;
};

// Skips the case when s3rver cannot be run. It must be the first statement of a test body, and the
// caller's semicolon ends it.
#define REQUIRE_S3RVER()                                                              \
  if (!S3rverProcess::Available())                                                    \
  GTEST_SKIP() << "s3rver is not installed at " << S3rverProcess::Command()           \
               << " (run scripts/install-s3rver.sh, or set VX_S3RVER); node must be " \
                  "on PATH"

TEST_F(UploadTest, SubmissionLandsAsOneArchiveWithEveryAttachmentAndLeavesNothing) {
  REQUIRE_S3RVER();
  struct Case {
    const char* signature;
    bool allowMismatched;  // s3rver signs version 2 without the Date header
  };
  // The v4 run and the v2 run each get their own storage folder and unpacked folder, so neither
  // sees the other's objects.
  for (const Case& variant : {Case{"v4", false}, Case{"v2", true}}) {
    SCOPED_TRACE(variant.signature);
    S3rverProcess server((root / "s3" / variant.signature).string(), kBucket,
                         variant.allowMismatched);
    ASSERT_TRUE(server.Started()) << server.Log();
    std::map<std::string, std::string> files = MakeCrashFiles();
    std::map<std::string, std::string> settings = S3rverSettings(server);
    // Selects the signing version for this run; s3rver's mismatch allowance is set only for v2.
    settings["DROPVANE_SIGNATURE"] = variant.signature;

    ChildOutcome outcome = Run(AttachOptions(files), settings);

    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    std::string key = ReportedKey(outcome.output);
    ASSERT_FALSE(key.empty()) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "Successfully reported " + key + "\n"));
    // ObjectPath maps the key to the file the server stored, which is read directly instead of
    // being downloaded.
    ASSERT_TRUE(fs::exists(server.ObjectPath(key))) << server.Log();
    // Sent means gone: the attachments, the archive, and nothing half-done.
    EXPECT_EQ(FilesUnder(work), std::vector<std::string>{"output.log"});

    fs::path unpacked = root / "unpacked" / variant.signature;
    // The archive is unpacked by the separate vxarc tool, so the format is checked from outside
    // the reporter.
    ChildOutcome extracted =
        TestSupport::RunChild({kVxarc, "extract", server.ObjectPath(key), "-C", unpacked.string()});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // All four attachments arrive flat in one folder; the second output.log gets " (2)" before its
    // extension.
    EXPECT_EQ(FilesUnder(unpacked),
              (std::vector<std::string>{"Crash_3976_1_4242.dmp", "Crash_3976_1_4242.json",
                                        "output (2).log", "output.log"}));
    EXPECT_TRUE(ReadFileBytes(unpacked / "Crash_3976_1_4242.dmp") == files["crash/Crash_3976_1_4242.dmp"]);
    EXPECT_EQ(ReadFileBytes(unpacked / "output.log"), files["crash/output.log"]);
    EXPECT_EQ(ReadFileBytes(unpacked / "output (2).log"), files["other/output.log"]);
    std::string description = ReadFileBytes(unpacked / "Crash_3976_1_4242.json");
    EXPECT_TRUE(Contains(description, "\"message\": \"Unhandled exception 0xC0000005\""))
        << description;
    // The reporter adds a date to the description, written as new Date(...) around a 13-digit
    // number, and a system block that includes cpuArchitecture.
    EXPECT_TRUE(std::regex_search(description, std::regex("\"date\": new Date\\([0-9]{13}\\)")))
        << description;
    EXPECT_TRUE(Contains(description, "\"system\": {")) << description;
    EXPECT_TRUE(Contains(description, "\"cpuArchitecture\"")) << description;

    // The collection given by -collection is expected to appear in the archive's listing.
    ChildOutcome listed = TestSupport::RunChild({kVxarc, "list", server.ObjectPath(key)});
    EXPECT_TRUE(Contains(listed.output, "collection: \"Crashes\"")) << listed.output;
  }
  // Runs once after both variants and covers the output of both runs.
  ExpectNoSecretAnywhere();
}

TEST_F(UploadTest, RefusedUploadKeepsEverythingAndALaterScanSendsIt) {
  const std::string keyId = "AKIDEXAMPLE";
  // The server accepts only requests signed with kSecret, while the reporter signs with
  // kWrongSecret, so every attempt is refused.
  HttpTest::Server server(HttpTest::S3Check(keyId, kSecret));
  std::map<std::string, std::string> settings = {
      {"AWS_ACCESS_KEY_ID", keyId},
      {"AWS_SECRET_ACCESS_KEY", kWrongSecret},
      {"AWS_SESSION_TOKEN", kSessionToken},
      {"AWS_ENDPOINT_URL_S3", "http://127.0.0.1:" + std::to_string(server.Port())},
      {"DROPVANE_BUCKET", kBucket}};
  std::map<std::string, std::string> files = MakeCrashFiles();

  ChildOutcome refused = Run(AttachOptions(files), settings);

  // A failed report gives exit code 1; the key still appears in the "Failed to report" line.
  EXPECT_EQ(refused.exitCode, 1) << refused.output;
  std::string key = ReportedKey(refused.output);
  ASSERT_TRUE(Contains(refused.output, "Failed to report " + key + "\n")) << refused.output;
  // The first attempt and five re-signed retries, each one compared.
  EXPECT_EQ(server.Requests().size(), 6u);
  EXPECT_TRUE(Contains(refused.output, "Local : 41 57 53 34")) << refused.output;  // "AWS4"
  EXPECT_TRUE(Contains(refused.output, "Amazon: 41 57 53 34")) << refused.output;
  // A refused archive stays in CrashReports under the key it would have had.
  const fs::path archive = work / "CrashReports" / key;
  ASSERT_TRUE(fs::exists(archive));
  for (const auto& [name, bytes] : files) {
    ASSERT_TRUE(fs::exists(work / name)) << name;
    // The description was completed before packing; everything else is as it was.
    if (name.find(".json") == std::string::npos) {
      EXPECT_TRUE(ReadFileBytes(work / name) == bytes) << name;
    }
  }
  // Kept so the second run can be shown to send these same bytes, unchanged.
  const std::string archiveBytes = ReadFileBytes(archive);

  settings["AWS_SECRET_ACCESS_KEY"] = kSecret;
  // The second run has the correct secret and only scans; no attachment is named.
  ChildOutcome sent = Run({"-scanFolder", "CrashReports"}, settings);

  EXPECT_EQ(sent.exitCode, 0) << sent.output;
  EXPECT_TRUE(Contains(sent.output, "Successfully reported " + key + "\n")) << sent.output;
  EXPECT_FALSE(fs::exists(archive));
  std::vector<HttpTest::Request> requests = server.Requests();
  // Six refused requests plus exactly one successful one.
  ASSERT_EQ(requests.size(), 7u);
  // Path-style addressing: bucket first, then the key.
  EXPECT_EQ(requests.back().Path(), std::string("/") + kBucket + "/" + key);
  EXPECT_EQ(requests.back().bodySha256, Sha256Hex(archiveBytes));
  ExpectNoSecretAnywhere();
}

// A certificate authority made for the test, and a server certificate for
// 127.0.0.1 that it signed.
bool MakeTestAuthority(const fs::path& folder) {
  WriteFileBytes(folder / "server.ext",
            "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  // Run in order within the folder: a self-signed CA, then a server key and signing request, then
  // the CA signs it with server.ext. -nodes leaves the keys unencrypted so the server can load
  // them, and each certificate lasts one day.
  const std::vector<std::vector<std::string>> steps = {
      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", "ca.key", "-out", "ca.pem", "-days", "1", "-subj", "/CN=Reporter Test CA"},
      {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
       "-out", "server.pem", "-days", "1", "-extfile", "server.ext"}};
  for (const std::vector<std::string>& step : steps) {
    std::vector<std::string> argv = {"/usr/bin/openssl"};
    argv.insert(argv.end(), step.begin(), step.end());
    ChildOutcome outcome = TestSupport::RunChild(argv, folder.string());
    // Stops at the first failing step and reports its output; the caller's ASSERT_TRUE then ends
    // the case.
    if (outcome.exitCode != 0) {
      ADD_FAILURE() << outcome.output;
      return false;
    }
  }
  return true;
}

TEST_F(UploadTest, HttpsServerIsTrustedOnlyThroughTheCaBundleSetting) {
  const fs::path authority = root / "authority";
  fs::create_directories(authority);
  ASSERT_TRUE(MakeTestAuthority(authority));
  // The context is freed with SSL_CTX_free when the test ends.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls(SSL_CTX_new(TLS_server_method()),
                                                         &SSL_CTX_free);
  // OpenSSL returns 1 on success; the server presents this certificate and key.
  ASSERT_EQ(SSL_CTX_use_certificate_file(tls.get(), (authority / "server.pem").c_str(), SSL_FILETYPE_PEM), 1);
  ASSERT_EQ(SSL_CTX_use_PrivateKey_file(tls.get(), (authority / "server.key").c_str(), SSL_FILETYPE_PEM), 1);
  {
    const std::string keyId = "AKIDEXAMPLE";
    HttpTest::Server server(HttpTest::S3Check(keyId, kSecret), tls.get());
    std::map<std::string, std::string> settings = {
        {"AWS_ACCESS_KEY_ID", keyId},
        {"AWS_SECRET_ACCESS_KEY", kSecret},
        {"AWS_ENDPOINT_URL", "https://127.0.0.1:" + std::to_string(server.Port())},
        {"DROPVANE_BUCKET", kBucket}};
    std::map<std::string, std::string> files = MakeCrashFiles();

    ChildOutcome refused = Run(AttachOptions(files), settings);

    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    std::string key = ReportedKey(refused.output);
    EXPECT_TRUE(Contains(refused.output, "Failed to report " + key + "\n")) << refused.output;
    EXPECT_TRUE(Contains(refused.output, "certificate")) << refused.output;
    // The handshake fails before any HTTP request, so the server records nothing.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(fs::exists(work / "CrashReports" / key));
    for (const auto& [name, bytes] : files) EXPECT_TRUE(fs::exists(work / name)) << name;

    // Trusting the test CA through this setting is enough for the scan to send the kept archive.
    settings["AWS_CA_BUNDLE"] = (authority / "ca.pem").string();
    ChildOutcome sent = Run({"-scanFolder", "CrashReports"}, settings);

    EXPECT_EQ(sent.exitCode, 0) << sent.output;
    EXPECT_TRUE(Contains(sent.output, "Successfully reported " + key + "\n")) << sent.output;
    EXPECT_FALSE(fs::exists(work / "CrashReports" / key));
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  ExpectNoSecretAnywhere();
}

TEST_F(UploadTest, ScanSendsEveryArchiveUnderItsNameAndLeavesTheRest) {
  REQUIRE_S3RVER();
  S3rverProcess server((root / "s3").string(), kBucket);
  ASSERT_TRUE(server.Started()) << server.Log();
  // Local name, key in the bucket (empty: never sent).
  const std::vector<std::pair<std::string, std::string>> pending = {
      {"CrashReports/two words here.vxarc", "two_words_here.vxarc"},
      {"CrashReports/a#b.vxarc", "a#b.vxarc"},
      {"CrashReports/\xc3\xa4?.vxarc", "\xc3\xa4?.vxarc"},
      {"CrashReports/100%+x=y&z.vxarc", "100%+x=y&z.vxarc"},
      {"CrashReports/archived.vxarc/deep.vxarc", "deep.vxarc"},
      {"CrashReports/being-written.vxarc.partial", ""},
      {"CrashReports/old/inner.vxarc", ""},
      {"CrashReports/notes.txt", ""}};
  // Each file starts with its index and is followed by 1000 bytes seeded by the index, so every
  // object can be matched to its source.
  for (size_t i = 0; i < pending.size(); ++i)
    WriteFileBytes(work / pending[i].first, "archive " + std::to_string(i) + RandomBytes(1000, unsigned(i)));

  ChildOutcome outcome = Run({"-scanFolder", "CrashReports"}, S3rverSettings(server));

  EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
  for (size_t i = 0; i < pending.size(); ++i) {
    const auto& [local, key] = pending[i];
    SCOPED_TRACE(local);
    if (key.empty()) {
      // Never sent; an unfinished archive that nobody writes any more goes.
      EXPECT_EQ(fs::exists(work / local), !local.ends_with(".partial"));
      continue;
    }
    EXPECT_TRUE(Contains(outcome.output, "Successfully reported " + key + "\n")) << outcome.output;
    EXPECT_FALSE(fs::exists(work / local));
    ASSERT_TRUE(fs::exists(server.ObjectPath(key))) << server.Log();
    // The expected contents are rebuilt with the same calls that wrote the file.
    EXPECT_TRUE(ReadFileBytes(server.ObjectPath(key)) == "archive " + std::to_string(i) + RandomBytes(1000, unsigned(i)));
  }
  std::vector<std::string> stored = FilesUnder(root / "s3" / kBucket);
  // s3rver stores each object in a file ending "._S3rver_object"; five pending entries have a key.
  EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                          [](const std::string& name) { return name.ends_with("._S3rver_object"); }),
            5);
  // The folder whose name ends in ".vxarc" stays, even though its file was sent.
  EXPECT_TRUE(fs::is_directory(work / "CrashReports/archived.vxarc"));

  // A scan of a folder that does not exist is no error and reports nothing.
  ChildOutcome missing = Run({"-scanFolder", "NoSuchFolder"}, S3rverSettings(server));
  EXPECT_EQ(missing.exitCode, 0) << missing.output;
  EXPECT_FALSE(Contains(missing.output, "Successfully")) << missing.output;
  ExpectNoSecretAnywhere();
}

TEST_F(UploadTest, MissingSettingsAreNamedAndNothingIsLost) {
  const std::map<std::string, std::string> complete = {{"AWS_ACCESS_KEY_ID", "AKIDEXAMPLE"},
                                                       {"AWS_SECRET_ACCESS_KEY", kSecret},
                                                       {"DROPVANE_BUCKET", kBucket}};
  struct Case {
    std::vector<std::string> left;
    const char* named;
  };
  // When several settings are missing, they are named together in one message, separated by
  // commas, in this order.
  const std::vector<Case> cases = {
      {{}, "AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, DROPVANE_BUCKET"},
      {{"AWS_ACCESS_KEY_ID", "DROPVANE_BUCKET"}, "AWS_SECRET_ACCESS_KEY"},
      {{"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY"}, "DROPVANE_BUCKET"}};
  for (const Case& variant : cases) {
    SCOPED_TRACE(variant.named);
    std::map<std::string, std::string> settings;
    for (const std::string& name : variant.left) settings[name] = complete.at(name);
    // Where an upload would go, were it tried: a port nobody listens on.
    settings["AWS_ENDPOINT_URL"] = "http://127.0.0.1:9";
    std::map<std::string, std::string> files = MakeCrashFiles();

    ChildOutcome outcome = Run(AttachOptions(files), settings);

    EXPECT_EQ(outcome.exitCode, 1) << outcome.output;
    // The setting's name is followed by " (", so a parenthesised part always comes after it.
    EXPECT_TRUE(Contains(outcome.output, std::string("## ERROR: Cannot upload: no value for ") +
                                             variant.named + " ("))
        << outcome.output;
    std::string key = ReportedKey(outcome.output);
    EXPECT_TRUE(Contains(outcome.output, "Failed to report " + key + "\n")) << outcome.output;
    EXPECT_TRUE(fs::exists(work / "CrashReports" / key));
    for (const auto& [name, bytes] : files) EXPECT_TRUE(fs::exists(work / name)) << name;

    // A rescan with the same incomplete settings fails the same way and keeps the archive.
    ChildOutcome scan = Run({"-scanFolder", "CrashReports"}, settings);
    EXPECT_EQ(scan.exitCode, 1) << scan.output;
    EXPECT_TRUE(Contains(scan.output, std::string("no value for ") + variant.named)) << scan.output;
    EXPECT_TRUE(fs::exists(work / "CrashReports" / key));
    // Removed so that the next case's scan finds only its own archive; MakeCrashFiles rewrites the
    // attachments anyway.
    fs::remove_all(work / "CrashReports");
  }
  ExpectNoSecretAnywhere();
}

TEST_F(UploadTest, NoAttachmentIsNothingToSend) {
  WriteFileBytes(work / "crash.json", "{}");
  // An empty value, and an option the dispatch matches in any letter case
  // but the submission only as written.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-attach", "\"\""}, std::vector<std::string>{"-ATTACH", "crash.json"}}) {
    SCOPED_TRACE(arguments[0]);
    // No settings at all: nothing is attached, so no upload is tried, no missing setting is
    // reported and the exit code is 0.
    ChildOutcome outcome = Run(arguments, {});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_TRUE(Contains(outcome.output, "No attachments specified")) << outcome.output;
    EXPECT_FALSE(Contains(outcome.output, "ERROR")) << outcome.output;
    // No archive is made, so CrashReports is missing or empty, and the description is left
    // untouched.
    EXPECT_TRUE(FilesUnder(work / "CrashReports").empty());
    EXPECT_EQ(ReadFileBytes(work / "crash.json"), "{}");
  }
}

}  // namespace
