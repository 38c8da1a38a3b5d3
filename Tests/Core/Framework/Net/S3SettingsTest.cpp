// The upload settings from their three sources: the environment, the
// settings file and the shared credentials file, in that order of strength;
// defaults; values that are not valid; and the rule that no error line shows
// a value.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Net/NetTestSupport.h"
#include "Core/Framework/Net/S3Settings.h"
#include "Core/Framework/Output.h"

extern char** environ;

namespace {

using FrameworkTest::ScratchFolder;
using FrameworkTest::Utf8;

class S3SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing from the machine running the tests may leak in: every
    // variable the settings read is put aside, and HOME points at an empty
    // folder so that no real ~/.aws/credentials is found.
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      std::string name = text.substr(0, text.find('='));
      if (name.rfind("AWS_", 0) == 0 || name.rfind("DROPVANE_", 0) == 0 || name == "HOME" ||
          name == "USERPROFILE")
        saved[name] = text.substr(name.size() + 1);
    }
    for (const auto& [name, value] : saved) unsetenv(name.c_str());
    setenv("HOME", folder.Path().c_str(), 1);
  }
  void TearDown() override {
    for (const std::string& name : set) unsetenv(name.c_str());
    unsetenv("HOME");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }

  void Set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    set.push_back(name);
  }
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(folder.Path(name)).parent_path());
    std::ofstream(folder.Path(name), std::ios::binary) << text;
  }
  S3Settings Load() {
    std::u16string path = FrameworkTest::Utf16(folder.Path("S3Dropvane.json"));
    return S3Settings_LoadFrom(StringRef(path.c_str(), int32(path.size())));
  }

  ScratchFolder folder;
  std::map<std::string, std::string> saved;
  std::vector<std::string> set;
  NetTest::OutputCapture capture;
  std::string& captured = NetTest::OutputCapture::Text();
};

TEST_F(S3SettingsTest, NothingSetGivesDefaultsAndNamesEveryMissingSetting) {
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(settings.region), "us-east-1");
  EXPECT_EQ(Utf8(settings.endpointUrl), "");
  EXPECT_EQ(settings.addressing, S3Addressing::kVirtualHosted);
  EXPECT_EQ(settings.signature, S3Signature::kV4);
  EXPECT_EQ(settings.connectTimeoutSeconds, 15);
  EXPECT_EQ(settings.replyTimeoutSeconds, 120);
  EXPECT_EQ(Utf8(S3Settings_Missing(settings)),
            "AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, DROPVANE_BUCKET");
  EXPECT_EQ(captured, "");
}

TEST_F(S3SettingsTest, EnvironmentWinsOverTheSettingsFileMemberByMember) {
  Write("S3Dropvane.json",
        R"({"AWS_ACCESS_KEY_ID": "file-id", "AWS_SECRET_ACCESS_KEY": "file-secret",
            "DROPVANE_BUCKET": "file-bucket", "AWS_REGION": "eu-north-1",
            "AWS_ENDPOINT_URL": "http://127.0.0.1:9", "DROPVANE_LOW_SPEED_TIME": 7,
            "DROPVANE_CONNECT_TIMEOUT": "4", "DROPVANE_REPLY_TIMEOUT": 0, "DROPVANE_SIGNATURE": "v2"})");
  Set("AWS_ACCESS_KEY_ID", "env-id");
  Set("DROPVANE_SIGNATURE", "V4");
  Set("AWS_ENDPOINT_URL_S3", "http://127.0.0.1:8");
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(settings.accessKeyId), "env-id");
  EXPECT_EQ(Utf8(settings.secretAccessKey), "file-secret");
  EXPECT_EQ(Utf8(settings.bucket), "file-bucket");
  EXPECT_EQ(Utf8(settings.region), "eu-north-1");
  EXPECT_EQ(Utf8(settings.endpointUrl), "http://127.0.0.1:8");
  // A custom endpoint is reached path-style unless told otherwise.
  EXPECT_EQ(settings.addressing, S3Addressing::kPathStyle);
  EXPECT_EQ(settings.signature, S3Signature::kV4);
  EXPECT_EQ(settings.lowSpeedSeconds, 7);
  EXPECT_EQ(settings.connectTimeoutSeconds, 4);
  EXPECT_EQ(settings.replyTimeoutSeconds, 0);
  EXPECT_EQ(Utf8(S3Settings_Missing(settings)), "");
  EXPECT_EQ(captured, "");
}

TEST_F(S3SettingsTest, LaterNamesStandInForEarlierOnes) {
  Set("AWS_DEFAULT_REGION", "ap-south-1");
  Set("AWS_ENDPOINT_URL", "https://storage.example");
  Set("DROPVANE_ADDRESSING", "Virtual");
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(settings.region), "ap-south-1");
  EXPECT_EQ(Utf8(settings.endpointUrl), "https://storage.example");
  EXPECT_EQ(settings.addressing, S3Addressing::kVirtualHosted);
}

TEST_F(S3SettingsTest, SharedCredentialsFileGivesTheProfilesKeys) {
  Write(".aws/credentials",
        "# comment\n[default]\naws_access_key_id = default-id\n"
        "aws_secret_access_key=default-secret\r\n\n[work]\n ; other comment\n"
        "aws_access_key_id = work-id\naws_secret_access_key = work-secret\n"
        "aws_session_token = work-token\n");
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(settings.accessKeyId), "default-id");
  EXPECT_EQ(Utf8(settings.secretAccessKey), "default-secret");
  EXPECT_EQ(Utf8(settings.sessionToken), "");

  Set("AWS_PROFILE", "work");
  settings = Load();
  EXPECT_EQ(Utf8(settings.accessKeyId), "work-id");
  EXPECT_EQ(Utf8(settings.secretAccessKey), "work-secret");
  EXPECT_EQ(Utf8(settings.sessionToken), "work-token");

  // Keys given outright win over any profile.
  Set("AWS_ACCESS_KEY_ID", "env-id");
  Set("AWS_SECRET_ACCESS_KEY", "env-secret");
  settings = Load();
  EXPECT_EQ(Utf8(settings.accessKeyId), "env-id");
  EXPECT_EQ(Utf8(settings.secretAccessKey), "env-secret");
  EXPECT_EQ(Utf8(settings.sessionToken), "");
  EXPECT_EQ(captured, "");
}

TEST_F(S3SettingsTest, SharedCredentialsFileNamedByTheEnvironmentAndAMissingProfile) {
  Write("elsewhere.ini", "[default]\naws_access_key_id=other-id\naws_secret_access_key=s\n");
  Set("AWS_SHARED_CREDENTIALS_FILE", folder.Path("elsewhere.ini"));
  EXPECT_EQ(Utf8(Load().accessKeyId), "other-id");

  Set("AWS_PROFILE", "absent");
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(S3Settings_Missing(settings)), "AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, DROPVANE_BUCKET");
  EXPECT_NE(captured.find("## ERROR: The shared credentials file " + folder.Path("elsewhere.ini") +
                          " has no profile absent"),
            std::string::npos)
      << captured;
}

TEST_F(S3SettingsTest, ValuesThatAreNotValidAreNamedAndReplacedByTheDefault) {
  Set("DROPVANE_SIGNATURE", "v3-secret-looking");
  Set("DROPVANE_ADDRESSING", "sideways");
  Set("DROPVANE_CONNECT_TIMEOUT", "12x");
  Set("DROPVANE_LOW_SPEED_LIMIT", "9999999999");
  Write("S3Dropvane.json", R"({"DROPVANE_BUCKET": 42, "DROPVANE_LOW_SPEED_TIME": -1})");
  S3Settings settings = Load();
  EXPECT_EQ(settings.signature, S3Signature::kV4);
  EXPECT_EQ(settings.addressing, S3Addressing::kVirtualHosted);
  EXPECT_EQ(settings.connectTimeoutSeconds, 15);
  EXPECT_EQ(settings.lowSpeedBytesPerSecond, 1024);
  EXPECT_EQ(settings.lowSpeedSeconds, 30);
  EXPECT_EQ(Utf8(settings.bucket), "");
  for (const char* name : {"DROPVANE_SIGNATURE", "DROPVANE_ADDRESSING", "DROPVANE_CONNECT_TIMEOUT",
                           "DROPVANE_LOW_SPEED_LIMIT", "DROPVANE_LOW_SPEED_TIME", "DROPVANE_BUCKET"})
    EXPECT_NE(captured.find(name), std::string::npos) << name << "\n" << captured;
  EXPECT_EQ(captured.find("secret-looking"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("sideways"), std::string::npos) << captured;
}

TEST_F(S3SettingsTest, MalformedSettingsFileIsNamedButItsTextIsNeverShown) {
  Write("S3Dropvane.json", "{\"AWS_SECRET_ACCESS_KEY\": \"CANARY-wJalrXUtnFEMI\" oops}");
  S3Settings settings = Load();
  EXPECT_EQ(Utf8(settings.secretAccessKey), "");
  EXPECT_NE(captured.find("## ERROR: " + folder.Path("S3Dropvane.json") + " is not a valid JSON"),
            std::string::npos)
      << captured;
  EXPECT_EQ(captured.find("CANARY"), std::string::npos) << captured;
}

}  // namespace
