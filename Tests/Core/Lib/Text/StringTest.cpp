/*
 * Checks String, NarrowString and PathString storage, the StringRef view, and the helpers for
 * editing, searching, comparing and changing case. IsInline tells where a string's text lives by
 * testing whether Data() points inside the object itself. The aliasing tests pass views into a
 * string's own buffer to its edit methods, which must still give the right text when the buffer
 * they read is the one they change. U and N copy text into standard strings for comparison, and
 * fatal cases go through EXPECT_FATAL.
 */
#include <gtest/gtest.h>

#include "Core/Lib/Text/String.h"
#include "TextTestUtil.h"

using TextTest::N;
using TextTest::U;

namespace {

// Works for any of the string types, since it only compares byte addresses with the object's own
// bounds.
template <typename S>
bool IsInline(const S& s) {
  // Both addresses are cast to char so the range test counts bytes: inline text lies in [&s, &s +
  // sizeof(S)), and a heap block lies outside it.
  const char* p = reinterpret_cast<const char*>(s.Data());
  const char* self = reinterpret_cast<const char*>(&s);
  return p >= self && p < self + sizeof(S);
}

// A String keeps up to ten units inside the object and reports capacity -12 while it does; the
// eleventh unit moves the text to a heap block whose capacity reads 16.
TEST(StringStorage, TenUnitsStayInlineEleventhMovesToBlockOfSixteen) {
  String s;
  EXPECT_TRUE(IsInline(s));
  EXPECT_EQ(s.Capacity(), -12);
  for (int i = 0; i < 10; ++i) s.Append(_c('a'));
  EXPECT_TRUE(IsInline(s));
  EXPECT_EQ(s.Capacity(), -12);
  s.Append(_c('b'));
  EXPECT_FALSE(IsInline(s));
  EXPECT_EQ(s.Capacity(), 16);
  EXPECT_EQ(U(s), u"aaaaaaaaaab");
  // Clear goes back to inline storage and leaves a terminating zero, so Data() of an empty string
  // can still be read.
  s.Clear();
  EXPECT_TRUE(IsInline(s));
  EXPECT_EQ(s.Capacity(), -12);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Data()[0], 0);
}

// NarrowString keeps 22 bytes inline; the 23rd byte moves its text out of the object.
TEST(StringStorage, NarrowHoldsTwentyTwoBytesInline) {
  NarrowString s;
  s.Append(_n("0123456789012345678901"));
  EXPECT_TRUE(IsInline(s));
  s.Append('x');
  EXPECT_FALSE(IsInline(s));
  EXPECT_EQ(N(s), "0123456789012345678901x");
}

// All 259 units still sit inside the object.
TEST(StringStorage, PathStringHolds259Units) {
  PathString path;
  for (int i = 0; i < 259; ++i) path.Append(_c('p'));
  EXPECT_EQ(path.Length(), 259);
  EXPECT_TRUE(IsInline(path));
}

// PathString never moves to the heap, so the 260th unit ends the process with the reallocation
// report.
TEST(StringStorageDeathTest, PathString260thUnitIsFatal) {
  EXPECT_FATAL(
      {
        PathString path;
        for (int i = 0; i < 260; ++i) path.Append(_c('p'));
      },
      "Cannot reallocate this string");
}

// The move hands over the heap block itself, Data() is the same pointer, and the source is left
// empty and inline. Move assignment into a short inline string gives the moved text.
TEST(StringStorage, MoveTakesTheHeapBlock) {
  String a(_("a text long enough for the heap"));
  const tchar* block = a.Data();
  String b(static_cast<String&&>(a));
  EXPECT_EQ(b.Data(), block);
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_TRUE(IsInline(a));
  String c(_("short"));
  c = static_cast<String&&>(b);
  EXPECT_EQ(U(c), u"a text long enough for the heap");
}

// Ten units fill the inline space, so Append(s) must grow while reading from the buffer it is
// leaving. Tracing the rest: units 2 to 4 of the doubled text are "234". Inserting the first four
// units "0123" at 1 gives "0"+"0123"+"123…". Units 8 to 10 of that are "456". Then a view of its
// own first two units and a self-assignment.
TEST(StringAliasing, AppendingItselfDoublesTheText) {
  String s(_("0123456789"));  // inline and full: the append must grow
  s.Append(s);
  EXPECT_EQ(U(s), u"01234567890123456789");
  s.Append(StringRef(s.Data() + 2, 3));
  EXPECT_EQ(U(s), u"01234567890123456789234");
  s.Insert(StringRef(s.Data(), 4), 1);
  EXPECT_EQ(U(s), u"001231234567890123456789234");
  s.Assign(StringRef(s.Data() + 8, 3));
  EXPECT_EQ(U(s), u"456");
  s.Assign(StringRef(s.Data(), 2));
  EXPECT_EQ(U(s), u"45");
  s = s;
  EXPECT_EQ(U(s), u"45");
}

// Both the pattern and the replacement view s itself. Each 'a' becomes "abc", and the inserted
// text is not searched again: "abcabc" becomes "abc"+"bc"+"abc"+"bc".
TEST(StringAliasing, ReplaceWithPartsOfItself) {
  String s(_("abcabc"));
  EXPECT_TRUE(s.Replace(StringRef(s.Data(), 1), StringRef(s.Data(), 3)));
  EXPECT_EQ(U(s), u"abcbcabcbc");
}

// A null pointer gives an empty view even with a length of 5, and Data() still gives a zero to
// read. StartsWith takes the prefix first, so an empty prefix matches "abc", while the empty text
// cannot end with "c".
TEST(StringRefView, NullViewIsTheEmptyText) {
  StringRef null(static_cast<const tchar*>(nullptr));
  StringRef nullWithLength(nullptr, 5);
  EXPECT_EQ(null.Length(), 0);
  EXPECT_EQ(nullWithLength.Length(), 0);
  EXPECT_EQ(null.Data()[0], 0);
  EXPECT_EQ(String::Compare(null, String::EmptyStr), 0);
  EXPECT_EQ(String::Compare(nullWithLength, String::EmptyStr), 0);
  String s(null);
  EXPECT_TRUE(s.IsEmpty());
  s.Append(_("x")).Append(null);
  EXPECT_EQ(U(s), u"x");
  EXPECT_EQ(String::FindFirst(_c('x'), null), -1);
  EXPECT_EQ(String::FindLast(_c('x'), null), -1);
  EXPECT_TRUE(StartsWith(null, _("abc")));
  EXPECT_FALSE(EndsWith(_("c"), null));
}

// A length of -1 marks a view not yet measured. The first Length() counts up to the zero and keeps
// the count, so a zero written later is not seen. A view built with an explicit length uses it as
// given.
TEST(StringRefView, LengthIsMeasuredOnceAndCached) {
  tchar text[] = u"abcdef";
  StringRef view(text);
  EXPECT_EQ(view.length, -1);
  EXPECT_EQ(view.Length(), 6);
  text[3] = 0;  // a measured view keeps its length
  EXPECT_EQ(view.Length(), 6);
  EXPECT_EQ(StringRef(text, 2).Length(), 2);
  EXPECT_EQ(String::Length(String::EmptyStr), 0);
  EXPECT_EQ(String::Length(_("string1")), 7);
}

// Index -1 and any index past the end both append. The last case shows an insert into an empty
// string that outgrows the inline space.
TEST(StringEdit, Insert) {
  struct Case {
    const char16_t* start;
    const char16_t* text;
    int32 index;
    const char16_t* expected;
  } cases[] = {
      {u"a", u"b", 0, u"ba"},     {u"ba", u"b", -1, u"bab"}, {u"bab", u"y", 1, u"byab"},
      {u"ab", u"z", 9, u"abz"},   {u"ab", u"", 1, u"ab"},    {u"ab", u"xyz", 2, u"abxyz"},
      {u"", u"long text that needs the heap", 0, u"long text that needs the heap"},
  };
  for (const Case& c : cases) {
    String s(c.start);
    s.Insert(StringRef(c.text), c.index);
    EXPECT_EQ(U(s), c.expected) << "insert at " << c.index;
  }
}

// Remove returns how many units it took out. A count of -1 removes to the end, and a larger count
// stops at the end: Remove(2, 100) on "0123" removes 2.
TEST(StringEdit, Remove) {
  String s(_("abc"));
  EXPECT_EQ(s.Remove(0, 1), 1);
  EXPECT_EQ(U(s), u"bc");
  EXPECT_EQ(s.Remove(1, 1), 1);
  EXPECT_EQ(U(s), u"b");
  EXPECT_EQ(s.Remove(0, 0), 0);
  EXPECT_EQ(U(s), u"b");
  String t(_("0123456789abc"));
  EXPECT_EQ(t.Remove(0, -1), 13);
  EXPECT_TRUE(t.IsEmpty());
  String u(_("0123"));
  EXPECT_EQ(u.Remove(2, 100), 2);  // never past the end
  EXPECT_EQ(U(u), u"01");
}

// A negative start is fatal rather than clamped as the count is.
TEST(StringEditDeathTest, RemoveWithNegativeStartIsFatal) {
  EXPECT_FATAL(String(_("abc")).Remove(-1, 1), "Invalid start index");
}

// The count is cut at the end, so (1,6) gives five units, and a start equal to the length gives
// empty text.
TEST(StringEdit, Substring) {
  String s(_("012345"));
  struct Case {
    int32 start, count;
    const char16_t* expected;
  } cases[] = {{0, 6, u"012345"}, {1, 5, u"12345"}, {1, 4, u"1234"}, {0, 0, u""},
               {1, 1, u"1"},      {1, 6, u"12345"}, {5, 6, u"5"},    {6, 1, u""}};
  for (const Case& c : cases)
    EXPECT_EQ(U(s.Substring(c.start, c.count)), c.expected) << c.start << "," << c.count;
}

// Every match is replaced left to right and the new text is not searched again, so "aaaaaaaa" with
// "aa"→"a" gives four units. The result is false and the text unchanged when nothing is found,
// including an empty pattern and one longer than the text.
TEST(StringEdit, Replace) {
  struct Case {
    const char16_t* start;
    const char16_t* find;
    const char16_t* with;
    bool replaced;
    const char16_t* expected;
  } cases[] = {
      {u"string1string2", u"string1", u"string3", true, u"string3string2"},
      {u"string1string2", u"string1", u"", true, u"string2"},
      {u"string1string2string1", u"string1", u"stringer1", true, u"stringer1string2stringer1"},
      {u"aaaaaaaa", u"aa", u"a", true, u"aaaa"},
      {u"\\path\\another", u"\\", u"\\\\", true, u"\\\\path\\\\another"},
      {u"abc", u"x", u"y", false, u"abc"},
      {u"abc", u"", u"y", false, u"abc"},
      {u"", u"a", u"b", false, u""},
      {u"ab", u"abc", u"x", false, u"ab"},
  };
  for (const Case& c : cases) {
    String s(c.start);
    EXPECT_EQ(s.Replace(StringRef(c.find), StringRef(c.with)), c.replaced) << U(StringRef(c.start)).size();
    EXPECT_EQ(U(s), c.expected);
  }
  // Each pass halves the text once: 8 → 4 → 2 units, then one more pass gives 1.
  String a(_("aaaaaaaa"));
  a.Replace(_("aa"), _("a"));
  a.Replace(_("aa"), _("a"));
  EXPECT_EQ(U(a), u"aa");
  a.Replace(_("aa"), _("a"));
  EXPECT_EQ(U(a), u"a");
}

// A prefix or suffix is removed only when all of it matches, and only once.
TEST(StringEdit, StripLeadingTrailingAndQuotes) {
  EXPECT_EQ(U(String(_("prefixSuffix")).StripLeading(_("prefix"))), u"Suffix");
  EXPECT_EQ(U(String(_("prefixSuffix")).StripLeading(_("xS"))), u"prefixSuffix");
  EXPECT_EQ(U(String(_("prefixSuffix")).StripTrailing(_("Suffix"))), u"prefix");
  EXPECT_EQ(U(String(_("prefixSuffix")).StripTrailing(_("xS"))), u"prefixSuffix");
  EXPECT_EQ(U(String(_("prefixprefix")).StripLeading(_("prefix"))), u"prefix");  // once only
  EXPECT_EQ(U(String(_("fix")).StripTrailing(_("suffix"))), u"fix");

  // Any run of double or single quotes is removed from each end, so text made only of quotes
  // becomes empty; a quote inside the text stays.
  const char16_t* quoted[] = {u"\"Quoted", u"Quoted\"", u"\"Quoted\"", u"\"\"Quoted\"\"",
                              u"\"'Quoted\"'"};
  for (const char16_t* text : quoted) EXPECT_EQ(U(String(text).StripQuotes()), u"Quoted");
  EXPECT_EQ(U(String(_("\"'\"'")).StripQuotes()), u"");
  EXPECT_EQ(U(String(_("a\"b")).StripQuotes()), u"a\"b");
}

// Case is mapped one UTF-16 unit at a time: 'ß' has no single-unit capital and is kept, while the
// accented Latin, Greek and Cyrillic letters map. ICompare uses the same mapping.
TEST(StringCase, UpperAndLowerPerCodeUnit) {
  EXPECT_EQ(U(String(_("Quoted")).ToUpper()), u"QUOTED");
  EXPECT_EQ(U(String(_("Quoted")).ToLower()), u"quoted");
  EXPECT_EQ(U(String(StringRef(u"straße äöü éλж")).ToUpper()), u"STRAßE ÄÖÜ ÉΛЖ");
  EXPECT_EQ(U(String(StringRef(u"ÄÖÜ ÉΛЖ")).ToLower()), u"äöü éλж");
  // Surrogate halves are not letters and stay as they are.
  EXPECT_EQ(U(String(StringRef(u"\U0001F600x")).ToUpper()), u"\U0001F600X");
  EXPECT_EQ(String::ICompare(StringRef(u"ÄBC"), StringRef(u"äbc")), 0);
}

// The path is 18 units long, with '\' at 0 and 5 and "ext" at 15. A start of 1 skips index 0.
// FindLast's fifth argument is an exclusive end: searching [0,6) finds 5, and [0,5) finds 0. A
// start past the end gives -1 without failing, and an empty needle is found at the start.
TEST(StringSearch, FindOnAPath) {
  StringRef path = _("\\path\\filename.ext");
  ASSERT_EQ(path.Length(), 18);
  const StringCompare kSens = StringCompare::kCaseSensitive;
  const StringCompare kInsens = StringCompare::kCaseInsensitive;
  EXPECT_EQ(String::FindFirst(_c('\\'), path), 0);
  EXPECT_EQ(String::FindFirst(_c('\\'), path, kInsens, 1), 5);
  EXPECT_EQ(String::FindFirst(_c('F'), path, kSens, 1), -1);
  EXPECT_EQ(String::FindFirst(_c('F'), path, kInsens, 1), 6);
  EXPECT_EQ(String::FindLast(_c('\\'), path, kInsens, 1), 5);
  EXPECT_EQ(String::FindLast(_c('T'), path, kInsens), 17);
  EXPECT_EQ(String::FindLast(_c('T'), path, kSens), -1);
  EXPECT_EQ(String::FindLast(_c('\\'), path, kInsens, 0, 6), 5);
  EXPECT_EQ(String::FindLast(_c('\\'), path, kInsens, 0, 5), 0);
  EXPECT_EQ(String::FindFirst(_c('x'), path, kSens, 40), -1);

  EXPECT_EQ(String::FindFirst(_("FILE"), path, kInsens), 6);
  EXPECT_EQ(String::FindFirst(_("FILE"), path, kSens), -1);
  EXPECT_EQ(String::FindFirst(_("ext"), path, kSens, 16), -1);
  EXPECT_EQ(String::FindFirst(_("ext"), path, kSens, 15), 15);
  EXPECT_EQ(String::FindFirst(_(""), path, kSens, 3), 3);
  EXPECT_EQ(String::FindFirst(_("a longer needle than the text"), _("short")), -1);
}

// Both the unit and the text search, and FindLast, reject a negative start.
TEST(StringSearchDeathTest, NegativeStartIsFatal) {
  EXPECT_FATAL(String::FindFirst(_c('a'), _("abc"), StringCompare::kCaseSensitive, -1),
               "Invalid start location");
  EXPECT_FATAL(String::FindFirst(_("a"), _("abc"), StringCompare::kCaseSensitive, -1),
               "Invalid start location");
  EXPECT_FATAL(String::FindLast(_c('a'), _("abc"), StringCompare::kCaseSensitive, -1),
               "Invalid start location");
}

// Comparison is by unsigned code unit, so U+E000 sorts after 'z', and a text sorts before any
// longer text it begins. NCompare looks at only the first n units.
TEST(StringCompareTest, OrdinalAndCaseInsensitive) {
  EXPECT_EQ(String::Compare(String::EmptyStr, String::EmptyStr), 0);
  EXPECT_NE(String::Compare(_("string1"), String::EmptyStr), 0);
  EXPECT_LT(String::Compare(_("string1"), _("string2")), 0);
  EXPECT_GT(String::Compare(_("string2"), _("string1")), 0);
  EXPECT_NE(String::Compare(_("string1"), _("String1")), 0);
  EXPECT_EQ(String::ICompare(_("string1"), _("String1")), 0);
  EXPECT_EQ(String::NCompare(_("string1"), _("string2"), 6), 0);
  EXPECT_NE(String::NCompare(_("string1"), _("String1"), 6), 0);
  EXPECT_EQ(String::INCompare(_("string1"), _("String1"), 6), 0);
  // Unsigned code-unit order: U+E000 sorts after ASCII; a prefix sorts first.
  EXPECT_GT(String::Compare(StringRef(u"\uE000"), _("z")), 0);
  EXPECT_LT(String::Compare(_("abc"), _("abcd")), 0);
  EXPECT_EQ(String::NCompare(_("abc"), _("abcd"), 3), 0);
}

// The prefix or suffix comes first and the text second; the same functions take narrow views.
TEST(StringCompareTest, PrefixAndSuffix) {
  EXPECT_TRUE(StartsWith(_("pre"), _("prefix")));
  EXPECT_FALSE(StartsWith(_("PRE"), _("prefix")));
  EXPECT_TRUE(StartsWith(_("PRE"), _("prefix"), StringCompare::kCaseInsensitive));
  EXPECT_FALSE(StartsWith(_("prefix+"), _("prefix")));
  EXPECT_TRUE(EndsWith(_("fix"), _("prefix")));
  EXPECT_FALSE(EndsWith(_("a prefix"), _("prefix")));
  EXPECT_TRUE(EndsWith(_("FIX"), _("prefix"), StringCompare::kCaseInsensitive));
  EXPECT_TRUE(StartsWith(_n("GET "), _n("GET /x")));
  EXPECT_TRUE(EndsWith(_n(".json"), NarrowString(_n("a.json"))));
}

// The count takes only the first six units of "string1".
TEST(StringEdit, AppendWithCountAndConcatenation) {
  String s;
  s.Append(_("string1"), 6);
  EXPECT_EQ(U(s), u"string");
  EXPECT_EQ(U(String(_("string1")) + _("string2")), u"string1string2");
}

// Narrow text is UTF-8. Building or appending wide text from it decodes, building narrow text from
// wide encodes, and the expected results show a character outside the basic plane surviving both
// ways.
TEST(StringWidth, NarrowAndWideConvertThroughUtf8) {
  String wide(_n("h\xC3\xA9llo \xE2\x82\xAC"));
  EXPECT_EQ(U(wide), u"héllo €");
  wide.Append(_n(" \xF0\x9F\x98\x80"));
  EXPECT_EQ(U(wide), u"héllo € 😀");
  NarrowString narrow(wide.ToRef());
  EXPECT_EQ(N(narrow), "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80");
  narrow.Append(_(" ü"));
  EXPECT_EQ(N(narrow), "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xBC");
}

// Both ends of the int32 range pass through unchanged; one past the maximum, or 2^40, is fatal.
TEST(StringRefDeathTest, CheckedNarrowingBeyond32BitsIsFatal) {
  EXPECT_EQ(Text_CheckedInt32(int64(INT32_MAX)), INT32_MAX);
  EXPECT_EQ(Text_CheckedInt32(int64(INT32_MIN)), INT32_MIN);
  EXPECT_FATAL(Text_CheckedInt32(int64(INT32_MAX) + 1), "Number out of range");
  EXPECT_FATAL(Text_CheckedInt32(uint64(1) << 40), "Number out of range");
}

}  // namespace
