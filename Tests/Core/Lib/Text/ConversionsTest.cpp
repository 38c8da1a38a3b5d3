/*
 * Checks the text conversions: ToUtf8 and FromUtf8 between UTF-16 units and UTF-8 bytes, the
 * number readers, and Text_ReadDate. The converters take a view with an explicit length, and
 * FromUtf8 also takes -1 to measure up to a terminator. Each exposes Data, Length and Ref over a
 * terminated result. That result stays inside the object up to 2047 units and moves to the heap
 * beyond that. In plain text, bad input becomes U+FFFD, while the kSystemName form turns bytes it
 * cannot decode into escape units that convert back byte for byte.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <string>

#include "Core/Lib/Text/Conversions.h"
#include "TextTestUtil.h"

using TextTest::N;
using TextTest::U;

namespace {

// True when Data points into the converter object's own bytes, meaning the result sits in its
// inline buffer rather than in a heap block.
template <typename Converter>
bool ResultIsInline(Converter& converter) {
  const char* p = reinterpret_cast<const char*>(converter.Data());
  const char* self = reinterpret_cast<const char*>(&converter);
  return p >= self && p < self + sizeof(Converter);
}

std::string ToUtf8Bytes(const std::u16string& text) {
  // Passing the size keeps embedded zero units and stops reading exactly at the end.
  ToUtf8 utf8(StringRef(text.data(), int32(text.size())));
  return std::string(utf8.Data(), size_t(utf8.Length()));
}

std::u16string FromUtf8Bytes(const std::string& bytes) {
  FromUtf8 utf16(bytes.data(), int32(bytes.size()));
  // The result must carry a terminator just past Length.
  EXPECT_EQ(utf16.Data()[utf16.Length()], 0);
  return U(utf16.Ref());
}

TEST(Utf8, RoundTrips) {
  const std::u16string texts[] = {
      u"",
      u"plain ASCII",
      u"caf\u00E9 \u00FC\u00DF",
      u"\u20AC \u4E2D\u6587 \uFFFD \uFEFF",
      u"\U0001F600 \U00010000 \U0010FFFF",
      std::u16string(1, u'\0') + u"after a zero unit",
  };
  // Each text must come back unit for unit, including the surrogate pairs of the four-byte
  // characters and a zero unit in the middle.
  for (const std::u16string& text : texts) EXPECT_EQ(FromUtf8Bytes(ToUtf8Bytes(text)), text);
  // One character each of two, three and four UTF-8 bytes.
  EXPECT_EQ(ToUtf8Bytes(u"\u00E9\u20AC\U0001F600"), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST(Utf8, EmptyAndNullGiveATerminatedEmptyResult) {
  ToUtf8 empty(String::EmptyStr);
  EXPECT_EQ(empty.Length(), 0);
  EXPECT_EQ(empty.Data()[0], 0);
  ToUtf8 null{StringRef(static_cast<const tchar*>(nullptr))};
  EXPECT_EQ(null.Length(), 0);
  // Length -1 measures up to a terminator; with a null pointer there is nothing to measure, and
  // the result is empty.
  FromUtf8 nullBytes(nullptr, -1);
  EXPECT_EQ(nullBytes.Length(), 0);
  EXPECT_EQ(nullBytes.Data()[0], 0);
  FromUtf8 measured("abc", -1);
  EXPECT_EQ(U(measured.Ref()), u"abc");
}

// A high surrogate with no low one after it, or a low one with no high before it, becomes one
// U+FFFD, three bytes EF BF BD, and neighbours are kept; a low followed by a high is two lone
// units, not a pair.
TEST(Utf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  struct Case {
    std::u16string text;
    std::string utf8;
  } cases[] = {
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xDC00)) + u"x", "\xEF\xBF\xBDx"},
      {std::u16string{char16_t(0xD83D), u'a'}, "\xEF\xBF\xBD" "a"},
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8Bytes(c.text), c.utf8);
}

// Each byte of an overlong, surrogate or out-of-range sequence gets its own U+FFFD, while a valid
// lead cut short by the end or by ASCII gives one U+FFFD for the whole cut prefix.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters) {
  const char16_t kR = 0xFFFD;
  struct Case {
    std::string bytes;
    std::u16string expected;
  } cases[] = {
      {"\x80", {kR}},                                   // lone continuation byte
      {"a\xFF" "b", {u'a', kR, u'b'}},                  // never valid
      {"\xC0\xAF", {kR, kR}},                           // overlong '/'
      {"\xE0\x80\xAF", {kR, kR, kR}},                   // overlong, three bytes
      {"\xED\xA0\x80", {kR, kR, kR}},                   // an encoded surrogate
      {"\xF4\x90\x80\x80", {kR, kR, kR, kR}},           // beyond U+10FFFF
      {"\xE2\x82", {kR}},                               // cut short at the end
      {"\xE2\x82" "A", {kR, u'A'}},                     // cut short before ASCII
      {"\xF0\x9F\x98", {kR}},                           // four-byte form cut short
      {"\xC3", {kR}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FromUtf8Bytes(c.bytes), c.expected) << "bytes: " << c.bytes.size();
}

// Names from the system keep every byte: what is not UTF-8, and the
// backslash, which the framework would take for a separator, become escapes
// that turn back into the very same bytes.
TEST(Utf8, SystemNamesRoundTripByteForByte) {
  // Here each kept byte b appears as the unit 0xDC00 + b, so 0xE9 becomes 0xDCE9 and the backslash
  // 0x5C becomes 0xDC5C; the bytes of an encoded escape unit are escaped one by one, so on the way
  // back they cannot be taken for an escape.
  struct Case {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},                                    // valid UTF-8 as usual
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"caf\xE9.txt", {u'c', u'a', u'f', char16_t(0xDCE9), u'.', u't', u'x', u't'}},  // Latin-1
      {"back\\slash", {u'b', u'a', u'c', u'k', char16_t(0xDC5C), u's', u'l', u'a', u's', u'h'}},
      {"\xE2\x82" "A", {char16_t(0xDCE2), char16_t(0xDC82), u'A'}},     // cut short
      {"\xED\xB0\x9C", {char16_t(0xDCED), char16_t(0xDCB0), char16_t(0xDC9C)}},  // an encoded escape
      {"\xC0\xAF\xFF", {char16_t(0xDCC0), char16_t(0xDCAF), char16_t(0xDCFF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    FromUtf8 units(c.bytes.data(), int32(c.bytes.size()), TextForm::kSystemName);
    EXPECT_EQ(U(units.Ref()), c.units);
    ToUtf8 bytes(StringRef(c.units.data(), int32(c.units.size())), TextForm::kSystemName);
    EXPECT_EQ(std::string(bytes.Data(), size_t(bytes.Length())), c.bytes);
  }
}

// Only the escapes the decoding makes turn into bytes: any other unpaired
// surrogate (text from elsewhere) cannot smuggle a '/' or a NUL into a path.
// Plain text keeps U+FFFD for all of them, so logs stay valid UTF-8.
TEST(Utf8, OnlyItsOwnEscapesBecomeBytes) {
  const std::u16string foreign = {char16_t(0xDC2F), char16_t(0xDC00), char16_t(0xD800), u'x'};
  // Under that rule, 0xDC2F and 0xDC00 would stand for '/' and NUL, bytes that decoding never
  // escapes, so they come out as U+FFFD, as does the lone high surrogate.
  ToUtf8 system(StringRef(foreign.data(), int32(foreign.size())), TextForm::kSystemName);
  EXPECT_EQ(std::string(system.Data(), size_t(system.Length())),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx");
  // In plain form, even the decoder's own escapes give U+FFFD.
  EXPECT_EQ(ToUtf8Bytes({char16_t(0xDC5C), char16_t(0xDCE9)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, ReadsNoFurtherThanTheGivenLength) {
  // A lead byte at the very end of a view must not pull in the bytes after it.
  const char bytes[] = "\xE2\x82\xAC";
  // A length of 1 covers only the lead byte, which cannot finish, so the result holds just one
  // U+FFFD.
  FromUtf8 cut(bytes, 1);
  EXPECT_EQ(U(cut.Ref()), std::u16string(1, char16_t(0xFFFD)));
  const tchar units[] = {0xD83D, 0xDE00, 0};
  ToUtf8 half(StringRef(units, 1));
  EXPECT_EQ(N(half.Ref()), "\xEF\xBF\xBD");
}

// 2047 result units plus a terminator fit inline; one more moves the result to the heap.
TEST(Utf8, InlineUpTo2047UnitsThenHeap) {
  std::u16string text(2047, u'a');
  ToUtf8 fits(StringRef(text.data(), int32(text.size())));
  EXPECT_EQ(fits.Length(), 2047);
  EXPECT_TRUE(ResultIsInline(fits));
  text += u'b';
  ToUtf8 spills(StringRef(text.data(), int32(text.size())));
  EXPECT_EQ(spills.Length(), 2048);
  EXPECT_FALSE(ResultIsInline(spills));
  EXPECT_EQ(spills.Data()[2047], 'b');
  EXPECT_EQ(spills.Data()[2048], 0);
  // Counted in bytes of the result: 1023 two-byte characters and one more byte.
  std::u16string wide(1023, u'\u00E9');
  wide += u'x';
  // 1023 * 2 + 1 = 2047 bytes fit, so the limit counts output, not input units; adding 'y' makes
  // 2048 and spills.
  ToUtf8 wideFits(StringRef(wide.data(), int32(wide.size())));
  EXPECT_EQ(wideFits.Length(), 2047);
  EXPECT_TRUE(ResultIsInline(wideFits));
  wide += u'y';
  ToUtf8 wideSpills(StringRef(wide.data(), int32(wide.size())));
  EXPECT_FALSE(ResultIsInline(wideSpills));

  std::string bytes(2047, 'z');
  FromUtf8 fitsBack(bytes.data(), int32(bytes.size()));
  EXPECT_EQ(fitsBack.Length(), 2047);
  EXPECT_TRUE(ResultIsInline(fitsBack));
  bytes += "\xC3\xA9";
  // 2047 units plus one more for the two-byte character make 2048, which spills.
  FromUtf8 spillsBack(bytes.data(), int32(bytes.size()));
  EXPECT_EQ(spillsBack.Length(), 2048);
  EXPECT_FALSE(ResultIsInline(spillsBack));
  EXPECT_EQ(spillsBack.Data()[2047], u'\u00E9');
}

TEST(Utf8, ResultIsComputedOnce) {
  ToUtf8 utf8(_("abc"));
  const char* first = utf8.Data();
  // A second call returns the same pointer, so the conversion is not redone on each call to Data.
  EXPECT_EQ(utf8.Data(), first);
  EXPECT_EQ(utf8.Length(), 3);
}

// Text_ToInt64 skips leading spaces and tabs, takes one optional sign that must touch the digits,
// and reads decimal digits up to the first other character; it gives 0 when there are none and
// saturates at the int64 limits, so '0x10' stops after its 0.
TEST(NumberReader, SignedDecimal) {
  struct Case {
    const char16_t* text;
    int64 expected;
  } cases[] = {
      {u"0", 0},
      {u"42", 42},
      {u"  \t-17", -17},
      {u"+8", 8},
      {u"12abc", 12},
      {u"abc", 0},
      {u"", 0},
      {u"-", 0},
      {u"- 5", 0},
      {u"007", 7},
      {u"9223372036854775807", INT64_MAX},
      {u"-9223372036854775808", INT64_MIN},
      {u"99999999999999999999999", INT64_MAX},   // saturates
      {u"-99999999999999999999999", INT64_MIN},
      {u"0x10", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text_ToInt64(StringRef(c.text)), c.expected) << U(StringRef(c.text)).size();
  EXPECT_EQ(Text_ToInt32(_("2147483647")), 2147483647);
  EXPECT_EQ(Text_ToInt32(_("-2147483648")), INT32_MIN);
  EXPECT_EQ(Text_ToInt32(_(" 12 ")), 12);
}

// One beyond either int32 limit ends the process instead of saturating as the 64-bit reader does.
TEST(NumberReaderDeathTest, Int32OutOfRangeIsFatal) {
  EXPECT_FATAL(Text_ToInt32(_("2147483648")), "Integer conversion out of range");
  EXPECT_FATAL(Text_ToInt32(_("-2147483649")), "Integer conversion out of range");
}

// Text_ToUInt64 reads hex only after a lowercase '0x'; '0X10' stops at the 'X' with 0, and a
// prefix with no hex digit gives 0.
TEST(NumberReader, Unsigned) {
  struct Case {
    const char16_t* text;
    uint64 expected;
  } cases[] = {
      {u"0x10", 16},
      {u"0X10", 0},
      {u"0xff", 255},
      {u"0xFFFFFFFFFFFFFFFE", 0xFFFFFFFFFFFFFFFEull},
      {u"0x", 0},
      {u"0xg", 0},
      {u"18446744073709551614", 18446744073709551614ull},
      {u"  123xyz", 123},
      {u"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text_ToUInt64(StringRef(c.text)), c.expected) << U(StringRef(c.text)).size();
}

// Unlike Text_ToInt64, going past the top is fatal, and the all-ones value itself already counts
// as out of range, in decimal or hex.
TEST(NumberReaderDeathTest, AllOnesIsFatal) {
  EXPECT_FATAL(Text_ToUInt64(_("18446744073709551615")), "Integer conversion out of range");
  EXPECT_FATAL(Text_ToUInt64(_("0xffffffffffffffff")), "Integer conversion out of range");
  EXPECT_FATAL(Text_ToUInt64(_("99999999999999999999999")), "Integer conversion out of range");
}

// Text_ToDouble skips leading blanks, accepts '+' and a bare leading or trailing '.', and ignores
// trailing text, so '1e' reads 1, '12,5' stops at the comma, and an underflow gives 0.
TEST(NumberReader, Double) {
  struct Case {
    const char16_t* text;
    double expected;
  } cases[] = {
      {u"1.5", 1.5},       {u"-3.25E-2", -0.0325}, {u"2e10", 2e10}, {u"  +0.5x", 0.5},
      {u".25", 0.25},      {u"7.", 7.0},           {u"abc", 0.0},   {u"", 0.0},
      {u"1e", 1.0},        {u"-0", -0.0},          {u"--1", 0.0},   {u"12,5", 12.0},
      {u"1e-400", 0.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text_ToDouble(StringRef(c.text)), c.expected) << U(StringRef(c.text)).size();
  // Overflow gives HUGE_VAL with its sign, and the words inf and nan are read as such.
  EXPECT_EQ(Text_ToDouble(_("1e400")), HUGE_VAL);
  EXPECT_EQ(Text_ToDouble(_("-1e400")), -HUGE_VAL);
  EXPECT_TRUE(std::isinf(Text_ToDouble(_("inf"))));
  EXPECT_TRUE(std::isnan(Text_ToDouble(_("nan"))));
}

// What mktime makes of the fields as local time, for comparison.
int64 LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm calendar{};
  calendar.tm_year = year - 1900;
  calendar.tm_mon = month - 1;
  calendar.tm_mday = day;
  calendar.tm_hour = hour;
  calendar.tm_min = minute;
  calendar.tm_sec = second;
  // -1 lets mktime choose daylight saving for that date; tm counts years from 1900 and months from
  // 0.
  calendar.tm_isdst = -1;
  return int64(std::mktime(&calendar));
}

TEST(DateReader, ReadsLocalTime) {
  int64 seconds = 0;
  // Text_ReadDate takes the fields as local time despite the trailing 'Z', so the expected value
  // comes from mktime.
  ASSERT_TRUE(Text_ReadDate(_("2013-04-05T08:09:00.000Z"), seconds));
  EXPECT_EQ(seconds, LocalSeconds(2013, 4, 5, 8, 9, 0));
  ASSERT_TRUE(Text_ReadDate(_("2013-04-05T00:00:00.000Z"), seconds));
  EXPECT_EQ(seconds, LocalSeconds(2013, 4, 5, 0, 0, 0));
  ASSERT_TRUE(Text_ReadDate(_("2013-04-05T08:09:00.000Z"), seconds));
  int64 eight = seconds;
  ASSERT_TRUE(Text_ReadDate(_("2013-04-05T00:00:00.000Z"), seconds));
  // 8 * 3600 + 9 * 60 = 29340 seconds lie between the two readings of the same day.
  EXPECT_EQ(eight - seconds, 8 * 3600 + 9 * 60);
  // The tail after the seconds is not part of what must match.
  ASSERT_TRUE(Text_ReadDate(_("2020-02-29T23:59:59"), seconds));
  EXPECT_EQ(seconds, LocalSeconds(2020, 2, 29, 23, 59, 59));
}

// Each text lacks a field, uses a wrong separator, has a non-numeric year or has seconds too large
// for the field; only the return value is checked.
TEST(DateReader, RejectsTextsWithFewerThanSixFields) {
  const char16_t* texts[] = {u"",
                             u"2013-04-05",
                             u"2013-04-05T08:09",
                             u"2013/04/05T08:09:00.000Z",
                             u"2013-04-05 08:09:00.000Z",
                             u"year-04-05T08:09:00.000Z",
                             u"2013-04-05T08:09:99999999999.000Z"};
  for (const char16_t* text : texts) {
    int64 seconds = 12345;
    EXPECT_FALSE(Text_ReadDate(StringRef(text), seconds)) << U(StringRef(text)).size();
  }
}

}  // namespace
