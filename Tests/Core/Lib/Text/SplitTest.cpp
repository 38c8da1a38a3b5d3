/*
 * Checks Split, which cuts a text at every occurrence of a separator string into an Array of
 * String. It covers empty and trailing fields, dropping empty fields, separators of more than one
 * unit, and case matching. Fields copies the array into std::u16string values so a whole result
 * compares in one EXPECT_EQ.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Core/Lib/Text/StringUtils.h"
#include "TextTestUtil.h"

using TextTest::U;

namespace {

// Keeps the array's order, so a field out of place fails the comparison.
std::vector<std::u16string> Fields(const Array<String>& out) {
  std::vector<std::u16string> fields;
  for (const String& field : out) fields.push_back(U(field));
  return fields;
}

// An empty text gives no fields, while "," alone gives two empty ones. Without kCaseSensitive the
// separator matches in any case: "Sep" also cuts at "SEP", which leaves empty fields between the
// two. With ", " as separator the last "String3," stays whole because no space follows its comma.
TEST(Split, Expectations) {
  const SplitOptions kNone = SplitOptions::kNone;
  const SplitOptions kRemoveEmpty = SplitOptions::kRemoveEmpty;
  struct Case {
    const char16_t* text;
    const char16_t* separator;
    SplitOptions options;
    std::vector<std::u16string> expected;
  } cases[] = {
      {u"", u",", kNone, {}},
      {u",", u",", kNone, {u"", u""}},
      {u",", u",", kRemoveEmpty, {}},
      {u"String1,String2,String3,", u",", kNone, {u"String1", u"String2", u"String3", u""}},
      {u"String1,String2,String3,", u",", kRemoveEmpty, {u"String1", u"String2", u"String3"}},
      {u"String1,,String2,,String3", u",", kNone, {u"String1", u"", u"String2", u"", u"String3"}},
      {u"String1,,String2,,String3", u",", kRemoveEmpty, {u"String1", u"String2", u"String3"}},
      {u"String1, String2, String3,", u", ", kNone, {u"String1", u"String2", u"String3,"}},
      {u"String1, String2, String3, ", u", ", kNone, {u"String1", u"String2", u"String3", u""}},
      {u"String1, String2, String3, ", u", ", kRemoveEmpty, {u"String1", u"String2", u"String3"}},
      {u"String1SepSEPString2SepSEPString3Sep", u"SEP",
       SplitOptions::kCaseSensitive | kRemoveEmpty,
       {u"String1Sep", u"String2Sep", u"String3Sep"}},
      {u"String1SepSEPString2SepSEPString3Sep", u"Sep", kNone,
       {u"String1", u"", u"String2", u"", u"String3", u""}},
      {u"no separator", u";", kNone, {u"no separator"}},
  };
  for (const Case& c : cases) {
    Array<String> out;
    Split(StringRef(c.text), StringRef(c.separator), out, c.options);
    // The message gives only the text's length.
    EXPECT_EQ(Fields(out), c.expected) << "text: " << U(StringRef(c.text)).size();
  }
}

// Split empties the array first, and an empty text leaves zero entries rather than one empty
// field.
TEST(Split, ReplacesWhatTheArrayHeld) {
  Array<String> out;
  out.Add(String(_("stale")));
  Split(_("a|b"), _("|"), out);
  EXPECT_EQ(Fields(out), (std::vector<std::u16string>{u"a", u"b"}));
  Split(_(""), _("|"), out);
  EXPECT_EQ(out.Count(), 0);
}

// An empty separator is refused through the fatal-error path rather than matched at every
// position.
TEST(SplitDeathTest, EmptySeparatorIsFatal) {
  Array<String> out;
  EXPECT_FATAL(Split(_("a,b"), _(""), out), "separator cannot be empty");
}

}  // namespace
