// Which settings file a program reads: beside it, the user's configuration
// folder, its installation's etc folder, in that order; the first that exists.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Core/Framework/FrameworkTestUtil.h"
#include "Core/Framework/Net/SettingSources.h"
#include "Core/Platform/SettingsFolders.h"

namespace {

using FrameworkTest::ScratchFolder;

class SettingsFileSearch : public ::testing::Test {
 protected:
  // Clears HOME and XDG_CONFIG_HOME and keeps their values, then points HOME into the scratch
  // folder. The user's configuration place then lies inside the folder the test controls, whatever
  // the machine's own settings are.
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      if (const char* value = getenv(name)) saved[name] = value;
      unsetenv(name);
    }
    setenv("HOME", folder.Path("home").c_str(), 1);
  }
  // Restores only variables that were set before SetUp. One that was unset then is not in saved,
  // so it stays unset here.
  void TearDown() override {
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }

  // Makes the parent folders first, writes an empty JSON object and returns the full path, so
  // tests can compare it with what the search returns.
  std::string Write(const std::string& name) {
    std::string path = folder.Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "{}";
    return path;
  }
  // Converts the program folder to UTF-16 for SettingSources::FindFile and converts the result
  // back to UTF-8, so expectations stay plain std::string paths.
  std::string Find(const std::string& programFolder) {
    std::u16string wide = FrameworkTest::Utf16(folder.Path(programFolder));
    String found = SettingSources::FindFile(StringRef(wide.c_str(), int32(wide.size())));
    return FrameworkTest::Utf8(found.ToRef());
  }

  ScratchFolder folder;
  std::map<std::string, std::string> saved;
};

TEST_F(SettingsFileSearch, FirstExistingFileWinsFromTheMostSpecificPlace) {
  // A real file at that system path could be found by the search and change every expected result,
  // so the test cannot run on such a machine.
  if (FrameworkTest::Exists("/etc/S3Dropvane.json"))
    GTEST_SKIP() << "this machine has a system-wide /etc/S3Dropvane.json";
  // Nothing anywhere: the file beside the program, which need not exist.
  EXPECT_EQ(Find("prefix/bin"), folder.Path("prefix/bin/S3Dropvane.json"));
  // Each write adds a file in a more specific place, and each time the newest one wins: the
  // installation's etc, then the user's configuration folder, then beside the program.
  std::string installed = Write("prefix/etc/S3Dropvane.json");
  EXPECT_EQ(Find("prefix/bin"), installed);
  std::string user = Write("home/.config/S3Dropvane/S3Dropvane.json");
  EXPECT_EQ(Find("prefix/bin"), user);
  std::string beside = Write("prefix/bin/S3Dropvane.json");
  EXPECT_EQ(Find("prefix/bin"), beside);
}

TEST_F(SettingsFileSearch, InstallationFolderOnlyForAProgramInABinFolder) {
  if (FrameworkTest::Exists("/etc/S3Dropvane.json"))
    GTEST_SKIP() << "this machine has a system-wide /etc/S3Dropvane.json";
  // The installation's etc is tried only when the program folder's last component is exactly bin.
  // Both prefix/tools and prefix/bin/sub fall back to a file beside the program, even though
  // prefix/etc has one.
  Write("prefix/etc/S3Dropvane.json");
  EXPECT_EQ(Find("prefix/tools"), folder.Path("prefix/tools/S3Dropvane.json"));
  EXPECT_EQ(Find("prefix/bin/sub"), folder.Path("prefix/bin/sub/S3Dropvane.json"));
}

TEST_F(SettingsFileSearch, XdgConfigHomeReplacesHomeConfigUnlessRelative) {
  if (FrameworkTest::Exists("/etc/S3Dropvane.json"))
    GTEST_SKIP() << "this machine has a system-wide /etc/S3Dropvane.json";
  Write("home/.config/S3Dropvane/S3Dropvane.json");
  std::string xdg = Write("xdg/S3Dropvane/S3Dropvane.json");
  setenv("XDG_CONFIG_HOME", folder.Path("xdg").c_str(), 1);
  EXPECT_EQ(Find("prefix/bin"), xdg);
  // A relative XDG_CONFIG_HOME is ignored, so the search goes back to HOME/.config and finds the
  // file written there first.
  setenv("XDG_CONFIG_HOME", "xdg", 1);
  EXPECT_EQ(Find("prefix/bin"), folder.Path("home/.config/S3Dropvane/S3Dropvane.json"));
  // No home folder at all: the user's place does not apply.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  // With neither variable set, only the fallback beside the program remains.
  EXPECT_EQ(Find("prefix/bin"), folder.Path("prefix/bin/S3Dropvane.json"));
}

TEST(SettingsFilePath, SystemPrefixesReadEtc) {
  const struct {
    int32 place;
    const char* programFolder;
    const char* expected;  // empty: the place does not apply
  } cases[] = {
      {1, "/usr/bin", "/etc/S3Dropvane.json"},
      {1, "/bin", "/etc/S3Dropvane.json"},
      {1, "/opt/vx/bin", "/opt/vx/etc/S3Dropvane.json"},
      {1, "/opt/vx/binaries", ""},
      {1, "bin", ""},
      {2, "/anywhere", "/etc/S3Dropvane.json"},
      {3, "/usr/bin", ""},
  };
  // From the table: place 1 maps a bin folder to its sibling etc, except that /usr/bin and /bin
  // map to /etc. It gives nothing for a folder not named bin or for a relative one. Place 2 gives
  // /etc for any folder, and place 3 gives nothing for /usr/bin.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.programFolder) + " place " + std::to_string(c.place));
    // The buffer is prefilled so the check proves that a failing call writes an empty string
    // rather than leaving the buffer as it was.
    char path[256] = "unchanged";
    Platform::Error error = Platform::SettingsFilePath(c.place, c.programFolder, "S3Dropvane",
                                                       "S3Dropvane.json", path, sizeof(path));
    // Failure and an empty result always go together: every case with an expected path must
    // succeed.
    EXPECT_EQ(error.Failed(), c.expected[0] == 0);
    EXPECT_STREQ(path, c.expected);
  }
  char tiny[8];
  // The 20-character path cannot fit in 8 bytes, so the call fails and still leaves an empty
  // string in the buffer.
  EXPECT_TRUE(Platform::SettingsFilePath(2, "/usr/bin", "S3Dropvane", "S3Dropvane.json", tiny,
                                         sizeof(tiny))
                  .Failed());
  EXPECT_STREQ(tiny, "");
}

}  // namespace
