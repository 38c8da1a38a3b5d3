/*
 * Checks how command-line arguments become stored options and how they are read back. Parse turns
 * arguments into ordered key/value pairs to check naming, flags and quoting. The CommandLineStore
 * fixture fills the process-wide store, reads it through GetString, GetBool, GetInt and GetInt64,
 * and clears it after each test. The last test checks ReportSettings_Read on similar argument
 * lists.
 */
#include <string>
#include <utility>
#include <vector>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/ReportSettings.h"
#include "FrameworkTestUtil.h"
#include "Support/ExpectFatal.h"

using FrameworkTest::Args;
using FrameworkTest::Utf8;

namespace {

typedef std::vector<std::pair<std::u16string, std::u16string>> Entries;

// Parses into a local store, not the process-wide one, and copies each key and value into UTF-16
// pairs so that a whole result, order included, compares in one EXPECT_EQ.
Entries Parse(const Args& args) {
  CommandLine store;
  CommandLine_Parse(store, args.Argv(), args.Argc());
  Entries entries;
  for (const CommandLine::Entry& entry : store)
    entries.emplace_back(std::u16string(entry.key.Data(), size_t(entry.key.Length())),
                         std::u16string(entry.value.Data(), size_t(entry.value.Length())));
  return entries;
}

struct ParseCase {
  const char* what;
  Args args;
  Entries expected;
};

TEST(CommandLineParse, StoresOptionsInOrder) {
  // Worked example: three "-x" are stored as "-x", "-x1" and "-x2"; an option followed by another
  // option, or by nothing, stores the value "1".
  const ParseCase cases[] = {
      {"nothing", Args({}), {}},
      {"repeats get numbered names",
       Args({u"-x", u"5", u"-x", u"6", u"-x", u"7"}),
       {{u"-x", u"5"}, {u"-x1", u"6"}, {u"-x2", u"7"}}},
      {"the number follows the repeat as typed",
       Args({u"-Attach", u"a", u"-ATTACH", u"b"}),
       {{u"-Attach", u"a"}, {u"-ATTACH1", u"b"}}},
      {"each repeat counts from 1 again",
       Args({u"-a", u"-a", u"-b", u"-b"}),
       {{u"-a", u"1"}, {u"-a1", u"1"}, {u"-b", u"1"}, {u"-b1", u"1"}}},
      {"an option after an option is a bare flag",
       Args({u"-name", u"-other"}),
       {{u"-name", u"1"}, {u"-other", u"1"}}},
      {"a negative number is never a value",
       Args({u"-n", u"-5"}),
       {{u"-n", u"1"}, {u"-5", u"1"}}},
      {"quotes at either end are stripped, inner ones stay",
       Args({u"-path", u"\"C:\\a b\"", u"-say", u"'it \"is\" so'", u"-mixed", u"\"'x'\""}),
       {{u"-path", u"C:\\a b"}, {u"-say", u"it \"is\" so"}, {u"-mixed", u"x"}}},
      {"a loose word is a name of its own",
       Args({u"word", u"-flag", u"value", u"other"}),
       {{u"word", u"1"}, {u"-flag", u"value"}, {u"other", u"1"}}},
      {"an empty value is kept", Args({u"-attach", u""}), {{u"-attach", u""}}},
      {"a last option without value", Args({u"-k", u"v", u"-last"}),
       {{u"-k", u"v"}, {u"-last", u"1"}}},
  };
  // The case description is streamed so that a failure names which rule broke.
  for (const ParseCase& c : cases) EXPECT_EQ(Parse(c.args), c.expected) << c.what;
}

// Fill parses into the process-wide store without clearing it, so TearDown must clear it or
// options would carry into the next test.
class CommandLineStore : public ::testing::Test {
 protected:
  void Fill(const Args& args) {
    CommandLine_Parse(Framework_GetCommandLine(), args.Argv(), args.Argc());
  }
  void TearDown() override { Framework_GetCommandLine().Clear(); }
};

TEST_F(CommandLineStore, NamesMatchWithoutRegardToCase) {
  Fill(Args({u"-VERBOSE", u"3", u"-Scan", u"dir"}));
  EXPECT_TRUE(Framework_GetCommandLine().Contains(_("-verbose")));
  EXPECT_EQ(GetInt(_("-verbose")), 3);
  EXPECT_EQ(Utf8(GetString(_("-SCAN"))), "dir");
}

// A present option with an empty value returns empty, not the default; a bare flag returns its
// stored "1".
TEST_F(CommandLineStore, GetStringFallsBackOnlyWhenAbsent) {
  Fill(Args({u"-empty", u"", u"-bare"}));
  EXPECT_EQ(Utf8(GetString(_("-empty"), _("default"))), "");
  EXPECT_EQ(Utf8(GetString(_("-bare"), _("default"))), "1");
  EXPECT_EQ(Utf8(GetString(_("-missing"), _("default"))), "default");
  EXPECT_EQ(Utf8(GetString(_("-missing"))), "");
}

TEST_F(CommandLineStore, GetBoolReadsWordsAndNumbers) {
  Fill(Args({u"-a", u"TRUE", u"-b", u"0", u"-c", u"yes", u"-d", u"False", u"-e", u" 7x",
             u"-bare"}));
  // Per these cases, "TRUE" reads true, "False" and "yes" read false, " 7x" reads true, and a
  // missing name gives its default.
  const struct {
    const char16_t* name;
    bool defaultValue;
    bool expected;
  } cases[] = {
      {u"-a", false, true},  {u"-b", true, false},      {u"-c", true, false},
      {u"-d", true, false},  {u"-e", false, true},      {u"-bare", false, true},
      {u"-missing", true, true}, {u"-missing", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetBool(StringRef(c.name), c.defaultValue), c.expected)
        << Utf8(StringRef(c.name)) << " default " << c.defaultValue;
}

// Leading spaces are skipped and trailing text is ignored: "  -42abc" reads -42, and "0x10" stops
// at the "x", reading 0.
TEST_F(CommandLineStore, IntegersReadAsTheRuntimeDoes) {
  Fill(Args({u"-big", u"12345678901", u"-mixed", u"  -42abc", u"-word", u"0x10"}));
  EXPECT_EQ(GetInt64(_("-big")), 12345678901LL);
  EXPECT_EQ(GetInt(_("-mixed")), -42);
  EXPECT_EQ(GetInt(_("-word")), 0);
  EXPECT_EQ(GetInt(_("-missing"), 17), 17);
  EXPECT_EQ(GetInt64(_("-missing"), -5), -5);
}

// 12345678901 exceeds the 32-bit maximum of 2147483647, so GetInt fails fatally; GetBool on a
// number that large fails the same way.
TEST_F(CommandLineStore, GetIntOutside32BitsIsFatal) {
  Fill(Args({u"-big", u"12345678901"}));
  VX_EXPECT_FATAL(GetInt(_("-big")), "Integer conversion out of range");
  Fill(Args({u"-flag", u"99999999999"}));
  VX_EXPECT_FATAL(GetBool(_("-flag")), "Integer conversion out of range");
}

// Names match regardless of case, the 300-character value is cut to kReportSettingLength, and the
// server keeps a non-empty default.
TEST(ReportSettings, DefaultsAndOptions) {
  std::u16string longValue(300, u'c');
  Args args({u"-COMPONENT", u"Engine", u"-database", u"db", u"-collection", longValue});
  ReportSettings_Read(args.Argv(), args.Argc());
  EXPECT_EQ(Utf8(StringRef(Framework_GetComponent())), "Engine");
  EXPECT_EQ(Utf8(StringRef(Framework_GetDatabase())), "db");
  EXPECT_EQ(Utf8(StringRef(Framework_GetCollection())), std::string(kReportSettingLength, 'c'));
  EXPECT_FALSE(StringRef(Framework_GetServer()).IsEmpty());

  // A last option without its value leaves the default; every position is
  // looked at as a name, so a value that names a setting is read as one too.
  Args tail({u"-database", u"-collection", u"c", u"-component"});
  ReportSettings_Read(tail.Argv(), tail.Argc());
  // Although the first read set "Engine", a trailing "-component" with no value leaves the
  // component at "Unknown".
  EXPECT_EQ(Utf8(StringRef(Framework_GetComponent())), "Unknown");
  EXPECT_EQ(Utf8(StringRef(Framework_GetDatabase())), "-collection");
  EXPECT_EQ(Utf8(StringRef(Framework_GetCollection())), "c");
}

}  // namespace
