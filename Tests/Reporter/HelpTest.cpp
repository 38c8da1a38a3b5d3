// "--help": the text lists every setting the code reads and every option,
// the manual page too, and asking for help starts nothing; other unknown
// options still run the reporter as before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Reporter/ReporterFolderTest.h"
#include "Support/ChildProcess.h"
#include "Support/FileBytes.h"

namespace {

using TestSupport::ChildOutcome;
using TestSupport::ReadFileBytes;
using TestSupport::RunChild;

// Every quoted literal in the sources that matches `pattern` (its first group).
std::set<std::string> NamesInSources(const std::vector<std::string>& folders,
                                     const std::regex& pattern) {
  std::set<std::string> names;
  for (const std::string& folder : folders) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(VX_TEST_SOURCE_DIR "/" + folder)) {
      std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      std::string text = ReadFileBytes(entry.path());
      for (std::sregex_iterator at(text.begin(), text.end(), pattern), end; at != end; ++at)
        names.insert((*at)[1].str());
    }
  }
  return names;
}

// The manual page as it reads: "\-" is a dash, font changes are dropped.
std::string ManPageText(const std::string& name) {
  std::string text = ReadFileBytes(VX_TEST_SOURCE_DIR "/docs/man/" + name);
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The option as a word of its own: "-help" is not found inside "--help".
bool MentionsOption(const std::string& text, const std::string& option) {
  return std::regex_search(text, std::regex("(^|[\\s,\"])" + option + "($|[\\s,\"])"));
}

class ReporterHelp : public ReporterFolderTest {};

TEST_F(ReporterHelp, ListsEverySettingAndOptionTheCodeReads) {
  ChildOutcome outcome = Run({"--help"});
  ASSERT_EQ(outcome.exitCode, 0);
  std::string help = outcome.output;
  std::string man = ManPageText("S3Dropvane.1");

  std::set<std::string> settings =
      NamesInSources({"Src", "Tools"}, std::regex(R"re("((?:AWS|DROPVANE)_[A-Z0-9_]+)")re"));
  // The known ones at least, so that a broken scan cannot pass.
  for (const char* known : {"AWS_ACCESS_KEY_ID", "AWS_ENDPOINT_URL_S3", "DROPVANE_BUCKET",
                            "DROPVANE_REPORTER", "DROPVANE_INSTALLED_REPORTER"})
    EXPECT_EQ(settings.count(known), 1u) << known;
  for (const std::string& setting : settings) {
    EXPECT_NE(help.find(setting), std::string::npos) << setting << " is not in --help";
    EXPECT_NE(man.find(setting), std::string::npos) << setting << " is not in the manual page";
  }

  // Options the framework and the reporter read from the command line.
  std::set<std::string> options =
      NamesInSources({"Src/Core/Framework", "Src/Reporter"}, std::regex(R"re(_\("(-[A-Za-z]+)"\))re"));
  EXPECT_EQ(options.count("-attach"), 1u);
  EXPECT_EQ(options.count("-basePath"), 1u);
  options.insert("--help");
  for (const std::string& option : options) {
    EXPECT_TRUE(MentionsOption(help, option)) << option << " is not in --help";
    EXPECT_TRUE(MentionsOption(man, option)) << option << " is not in the manual page";
  }
  for (const char* code : {"0 ", "1 ", "3 "})
    EXPECT_NE(help.find(code), std::string::npos) << "exit code " << code;
  EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
}

TEST_F(ReporterHelp, HelpStartsNothingAndSendsNothing) {
  std::ofstream(folder + "/crash.json") << "{}";
  ChildOutcome outcome = Run({"-attach", "crash.json", "--help"});
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.output.rfind("Usage: S3Dropvane", 0), 0u) << outcome.output;
  // No log, no archive, the attachment untouched.
  EXPECT_FALSE(std::filesystem::exists(folder + "/output.log"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/CrashReports"));
  EXPECT_EQ(ReadFileBytes(folder + "/crash.json"), "{}");
}

TEST_F(ReporterHelp, OtherUnknownOptionsStillGiveTheBanner) {
  for (const char* option : {"-h", "--HELP", "--help=all", "help"}) {
    SCOPED_TRACE(option);
    ChildOutcome outcome = Run({option});
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output.find("Usage:"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("S3Dropvane crash reporter\n"), std::string::npos)
        << outcome.output;
  }
}

TEST(VxarcManPage, ListsEveryOptionOfTheHelpText) {
  std::string man = ManPageText("vxarc.1");
  for (const char* option : {"create", "list", "extract", "test", "--property", "-C", "-v",
                             "--verbose", "-h", "--help", "--"})
    EXPECT_TRUE(MentionsOption(man, option)) << option;
  EXPECT_NE(man.find(".SH EXIT STATUS"), std::string::npos);
}

}  // namespace
