/*
 * Checks Format and NarrowFormat, which take a pattern with {index} or {index%spec} placeholders,
 * collect arguments streamed in with <<, and build the text on first read through ToString or
 * Length. OutputCapture routes what this thread prints into one shared string so that reports can
 * be compared, and restores the thread's flags when it goes out of scope. Misuse that ends the
 * process runs in death tests.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "Core/Lib/Text/Format.h"
#include "TextTestUtil.h"

using TextTest::N;
using TextTest::U;

namespace {

// Collects what this thread prints, and keeps it off the console.
class OutputCapture {
 public:
  // The flags are saved before being cleared, and the collected text is emptied, because the
  // string is static and shared by every capture.
  OutputCapture() : savedFlags(Output_GetThreadFlags()) {
    text().clear();
    Output_SetThreadFlags(0);
    Output_SetThreadHook(&Collect, 0);
  }
  ~OutputCapture() {
    Output_SetThreadHook(nullptr, 0);
    Output_SetThreadFlags(savedFlags);
  }
  // A function-local static, so Collect, which receives no capture object, can still reach it.
  static std::u16string& text() {
    static std::u16string collected;
    return collected;
  }

 private:
  static void Collect(const StringRef& printed, uint32) { text() += U(printed); }
  uint32 savedFlags;
};

// Doubled braces print one brace, a lone '}' is plain text, an index may repeat or come out of
// order, and a placeholder left open at the end is dropped along with any spec it had.
TEST(Format, BracesAndPlainText) {
  struct Case {
    const char16_t* pattern;
    const char16_t* expected;
  } cases[] = {
      {u"{{0}}", u"{0}"},           {u"a } b", u"a } b"},         {u"}}{{", u"}{"},
      {u"x{0}y", u"x<arg0>y"},      {u"{0}{1}", u"<arg0><arg1>"}, {u"{1}{0}", u"<arg1><arg0>"},
      {u"{0}{0}", u"<arg0><arg0>"}, {u"text{0", u"text"},         {u"text{0%08", u"text"},
      {u"{0{{}", u"{<arg0>"},       {u"", u""},
  };
  for (const Case& c : cases) {
    Format f{StringRef(c.pattern)};
    f << _("<arg0>") << _("<arg1>");
    EXPECT_EQ(U(f.ToString()), c.expected) << "pattern length " << U(StringRef(c.pattern)).size();
  }
}

// An index with no argument, or an empty {}, leaves the whole pattern as it stands and prints one
// error line; '{}' gets no arguments at all.
TEST(Format, IndexOutOfRangeLeavesThePatternAndReportsIt) {
  const char16_t* patterns[] = {u"a {2} b {0}", u"{0}{1}{9}", u"{12}", u"{}"};
  for (const char16_t* pattern : patterns) {
    OutputCapture capture;
    Format f{StringRef(pattern)};
    if (U(StringRef(pattern)) != u"{}") f << 1 << 2;
    EXPECT_EQ(U(f.ToString()), pattern);
    EXPECT_EQ(capture.text(), u"## ERROR: Invalid parameter index\n");
  }
}

TEST(Format, MultiDigitIndex) {
  // Indexes are read as whole numbers, so {11} is the twelfth argument, not {1} followed by '1'.
  Format f(_("{11}-{10}-{0}"));
  for (int32 i = 0; i < 12; ++i) f << i;
  EXPECT_EQ(U(f.ToString()), u"11-10-0");
}

TEST(Format, Numbers) {
  EXPECT_EQ(U(Format(_("{0}")) << 1.0), u"1.0");
  EXPECT_EQ(U(Format(_("{0}")) << 1.25), u"1.25");
  EXPECT_EQ(U(Format(_("{0}")) << 2.5), u"2.5");
  EXPECT_EQ(U(Format(_("{0}")) << 3.0), u"3.0");
  EXPECT_EQ(U(Format(_("{0}")) << 0.25), u"0.25");
  EXPECT_EQ(U(Format(_("{0}")) << -100.0), u"-100.0");
  // The float is widened to double and printed with the default twelve significant digits, with
  // trailing zeros trimmed.
  EXPECT_EQ(U(Format(_("{0}")) << 0.1f), u"0.10000000149");
  EXPECT_EQ(U(Format(_("{0}")) << -5), u"-5");
  EXPECT_EQ(U(Format(_("{0}")) << uint32(4000000000u)), u"4000000000");
  EXPECT_EQ(U(Format(_("{0} {1}")) << INT64_MIN << UINT64_MAX),
            u"-9223372036854775808 18446744073709551615");
  // Width specs pad on the left with zeros or spaces, or on the right with '-'; Format_Hex prints
  // lowercase digits without a prefix, and a width already met adds nothing.
  EXPECT_EQ(U(Format(_("{0%02}")) << 5), u"05");
  EXPECT_EQ(U(Format(_("{0%-4}|")) << 5), u"5   |");
  EXPECT_EQ(U(Format(_("{0%08}")) << Format_Hex(255u)), u"000000ff");
  EXPECT_EQ(U(Format(_("Unhandled exception 0x{0}")) << Format_Hex(uint64(0xC0000005))),
            u"Unhandled exception 0xc0000005");
  EXPECT_EQ(U(Format(_("{0%016}")) << Format_Hex(uint64(0xDEADBEEF12345678ull))),
            u"deadbeef12345678");
  // A precision of its own replaces the default twelve digits.
  EXPECT_EQ(U(Format(_("{0%.2}")) << 2.5), u"2.5");
  // With a precision of its own, a whole value gets no added '.0'.
  EXPECT_EQ(U(Format(_("{0%.0}")) << 100.0), u"100");
}

// Conversion letters, '*', length modifiers, positional '$' and '%%' are dropped, so the value
// prints as it would with no spec, for a double as well.
TEST(Format, SpecsThatPrintfCouldMisuseAreIgnored) {
  const char16_t* patterns[] = {u"{0%n}", u"{0%s}", u"{0%*}", u"{0%ll}", u"{0%1$}", u"{0%%}"};
  for (const char16_t* pattern : patterns)
    EXPECT_EQ(U(Format(StringRef(pattern)) << 42), u"42") << U(StringRef(pattern)).size();
  EXPECT_EQ(U(Format(_("{0%s}")) << 1.5), u"1.5");
}

TEST(Format, TextArgumentsAcrossWidths) {
  // Narrow text given to a wide Format is read as UTF-8, and wide text given to NarrowFormat comes
  // out as UTF-8, three bytes for the euro sign.
  EXPECT_EQ(U(Format(_("{0}|{1}")) << _n("caf\xC3\xA9") << _("ü")), u"café|ü");
  NarrowFormat narrow(_n("{0}|{1}|{2%02}"));
  narrow << _("€") << _n("plain") << 7;
  EXPECT_EQ(N(narrow.ToString()), "\xE2\x82\xAC|plain|07");
  // The argument is copied: the caller's text may go away.
  Format f(_("{0}"));
  {
    String temporary(_("a text that lives on the heap"));
    f << temporary;
  }
  EXPECT_EQ(U(f.ToString()), u"a text that lives on the heap");
}

TEST(Format, NarrowDateFields) {
  NarrowFormat date(_n("{0}-{1%02}-{2%02}T{3%02}:{4%02}:{5%02}.000Z"));
  date << 2013 << 4 << 5 << 8 << 9 << 0;
  EXPECT_EQ(N(date.ToString()), "2013-04-05T08:09:00.000Z");
}

TEST(Format, FormatsOnceOnFirstRead) {
  Format f(_("{0}"));
  f << 1;
  const tchar* first = f.ToString().Data();
  EXPECT_EQ(f.ToString().Data(), first);
  EXPECT_EQ(f.Length(), 1);
}

TEST(Format, RepeatedChar) {
  EXPECT_EQ(U(Format(_("[{0}]")) << RepeatedChar(3, _c('^'))), u"[^^^]");
  EXPECT_EQ(U(Format(_("[{0}]")) << RepeatedChar(0)), u"[]");
  RepeatedChar longRun(40);
  EXPECT_EQ(longRun.buffer.Length(), 40);
  EXPECT_EQ(U(Format(_("{0}^")) << longRun), std::u16string(40, u' ') + u"^");
}

TEST(Format, LongestNumberFits) {
  // 1023 is the widest field that formats; the number is right-aligned, so its digit is the last
  // character.
  Format f(_("{0%1023}"));
  f << 5;
  EXPECT_EQ(f.Length(), 1023);
  EXPECT_EQ(f.ToString()[1022], u'5');
}

TEST(FormatDeathTest, FatalMisuse) {
  // One column more than that fails when the text is built.
  EXPECT_FATAL((Format(_("{0%1024}")) << 5).ToString(), "Formatting failed");
  EXPECT_FATAL(RepeatedChar(-1), "Invalid count");
  // A default FormatArg has neither type nor subtype, and each missing one is caught as soon as it
  // is streamed in, while values no case handles fail only in ToString.
  FormatArg noType;
  noType.data.subType = FormatDataSubType::kHex;
  EXPECT_FATAL(Format(_("{0}")) << noType, "invalid data type");
  FormatArg noSubType;
  noSubType.data.type = FormatDataId::kUInt32;
  EXPECT_FATAL(Format(_("{0}")) << noSubType, "invalid data subtype");
  FormatArg badSubType = Format_Hex(1u);
  badSubType.data.subType = FormatDataSubType(7);
  EXPECT_FATAL((Format(_("{0}")) << badSubType).ToString(), "Unhandled type");
  FormatArg badType = Format_Hex(1u);
  badType.data.type = FormatDataId(9);
  EXPECT_FATAL((Format(_("{0}")) << badType).ToString(), "Unhandled case");
}

}  // namespace
