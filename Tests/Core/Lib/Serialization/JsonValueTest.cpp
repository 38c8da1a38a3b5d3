// JSON value model: type names, the stored escaped form of strings, sharing of
// state between handles, arrays, documents and the process-wide shared values.
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonEscape.h"
#include "JsonTestSupport.h"

using JsonTest::U8;

namespace {

TEST(JsonValue, TypeNamesAndUnknownTypesAreFatal) {
  struct Case {
    JsonValueType type;
    const char* name;
  } cases[] = {{JsonValueType::kUnknown, "Unknown"}, {JsonValueType::kInt, "Int"},
               {JsonValueType::kFloat, "Float"},     {JsonValueType::kString, "String"},
               {JsonValueType::kArray, "Array"},     {JsonValueType::kDocument, "Document"},
               {JsonValueType::kDateTime, "DateTime"}, {JsonValueType::kObjectId, "ObjectId"},
               {JsonValueType::kNull, "Null"},       {JsonValueType::kBool, "Bool"}};
  for (const Case& c : cases) EXPECT_EQ(U8(JsonValueType_Name(c.type)), c.name);
  // Codes 2 and 11 are not among the listed enumerators, and naming them is fatal rather than
  // returning a placeholder.
  VX_EXPECT_FATAL(JsonValueType_Name(JsonValueType(2)), "Unknown JsonValueType");
  VX_EXPECT_FATAL(JsonValueType_Name(JsonValueType(11)), "Unknown JsonValueType");
}

TEST(JsonValue, NewValueIsNullAndSettersReplaceTypeAndPayload) {
  JsonValue value;
  EXPECT_EQ(value.GetType(), JsonValueType::kNull);
  // A value below the 32-bit range shows that the integer payload keeps all 64 bits.
  value.SetInt(-5000000000);
  EXPECT_EQ(value.GetType(), JsonValueType::kInt);
  EXPECT_EQ(value.GetInt(), -5000000000);
  value.SetString(_("text"));
  EXPECT_TRUE(value.IsString());
  value.SetFloat(2.5);
  EXPECT_EQ(value.GetType(), JsonValueType::kFloat);
  EXPECT_EQ(value.GetFloat(), 2.5);
  value.SetDateTime(1500);
  EXPECT_EQ(value.GetType(), JsonValueType::kDateTime);
  EXPECT_EQ(value.GetDateTime(), 1500);
  value.SetBool(true);
  EXPECT_EQ(value.GetType(), JsonValueType::kBool);
  EXPECT_TRUE(value.GetBool());
  value.SetArray();
  EXPECT_TRUE(value.IsArray());
  value.SetNull();
  EXPECT_TRUE(value.IsNull());
  EXPECT_EQ(value.Count(), 0);
}

// A real read as an integer is cut towards zero; one beyond the 64-bit range
// (parsed text may hold any exponent) gives the nearest end, not garbage.
TEST(JsonValue, RealReadAsIntegerSaturates) {
  // Worked cases: 2.9 and -2.9 lose their fractions toward zero. 9.3e18 exceeds INT64_MAX (about
  // 9.22e18) and clamps. -9223372036854775808.0 is exactly INT64_MIN. Infinities clamp to their
  // ends, and NaN gives 0.
  struct Case {
    double real;
    int64 expected;
  } cases[] = {{2.9, 2},          {-2.9, -2},         {1e300, INT64_MAX},
               {-1e300, INT64_MIN}, {9.3e18, INT64_MAX}, {-9223372036854775808.0, INT64_MIN},
               {HUGE_VAL, INT64_MAX}, {-HUGE_VAL, INT64_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    JsonValue value;
    value.SetFloat(c.real);
    EXPECT_EQ(value.GetInt(), c.expected) << c.real;
  }
}

// Plain text is stored escaped between quotes and read back unchanged; a
// backslash is always doubled, so Windows paths survive ("C:\temp" keeps its
// backslash and t).
TEST(JsonValue, PlainTextIsStoredEscapedAndReadBackUnchanged) {
  // The slash is stored escaped, control characters use their short escapes, and non-ASCII
  // characters such as é are stored unescaped; the empty string still gets its two quotes.
  struct Case {
    std::u16string text;
    std::u16string stored;
  } cases[] = {
      {u"a\"b", u"\"a\\\"b\""},
      {u"C:\\temp", u"\"C:\\\\temp\""},
      {u"C:\\temp\\", u"\"C:\\\\temp\\\\\""},
      {u"a/b", u"\"a\\/b\""},
      {u"\b\t\n\f\r", u"\"\\b\\t\\n\\f\\r\""},
      {u"caf\u00e9 \u6f22", u"\"caf\u00e9 \u6f22\""},
      {u"", u"\"\""},
  };
  for (const Case& c : cases) {
    JsonValue value;
    // The StringRef is built from data and length, so no terminator is relied on.
    value.SetString(StringRef(c.text.data(), int32(c.text.size())));
    StringRef stored = value.GetEscapedString();
    EXPECT_EQ(std::u16string(stored.Data(), size_t(stored.Length())), c.stored);
    String back = value.GetString();
    EXPECT_EQ(std::u16string(back.Data(), size_t(back.Length())), c.text);
  }
}

TEST(JsonValue, NarrowTextIsReadAsUtf8) {
  JsonValue value;
  // The narrow overload decodes its bytes as UTF-8, here C3 A9 for é, and the round trip gives the
  // same bytes back.
  value.SetString("caf\xc3\xa9");
  EXPECT_EQ(U8(value.GetString()), "caf\xc3\xa9");
}

// Text that is already escaped keeps its escapes; what is not a valid escape
// is escaped as plain text would be.
TEST(JsonValue, EscapedTextKeepsItsEscapes) {
  // Valid escapes pass through as given, and a bare quote gets a backslash. The u00e9 escape is
  // not kept: its backslash is doubled and the plain text reads back those six characters
  // literally. A lone trailing backslash is doubled.
  struct Case {
    std::u16string escaped;
    std::u16string stored;
    std::u16string plain;
  } cases[] = {
      {u"C:\\\\temp", u"\"C:\\\\temp\"", u"C:\\temp"},
      {u"a\\tb", u"\"a\\tb\"", u"a\tb"},
      {u"say \\\"hi\\\"", u"\"say \\\"hi\\\"\"", u"say \"hi\""},
      {u"a\"b", u"\"a\\\"b\"", u"a\"b"},
      {u"\\u00e9", u"\"\\\\u00e9\"", u"\\u00e9"},
      {u"end\\", u"\"end\\\\\"", u"end\\"},
  };
  for (const Case& c : cases) {
    JsonValue value;
    value.SetEscapedString(StringRef(c.escaped.data(), int32(c.escaped.size())));
    StringRef stored = value.GetEscapedString();
    EXPECT_EQ(std::u16string(stored.Data(), size_t(stored.Length())), c.stored);
    String plain = value.GetString();
    EXPECT_EQ(std::u16string(plain.Data(), size_t(plain.Length())), c.plain);
  }
}

TEST(JsonValue, UnescapeWarnsAboutUnknownEscapes) {
  String out;
  // An unknown escape makes Json_Unescape return false, yet the output is still filled. The
  // backslash is dropped and the next character kept, so a\qb gives aqb, and a trailing backslash
  // vanishes.
  EXPECT_FALSE(Json_Unescape(_("a\\qb"), out));
  EXPECT_EQ(U8(out), "aqb");
  out.Clear();
  EXPECT_FALSE(Json_Unescape(_("ab\\"), out));
  EXPECT_EQ(U8(out), "ab");
}

TEST(JsonValue, CopiesShareOneState) {
  JsonValue original;
  original.SetInt(1);
  JsonValue copy(original);
  JsonValue assigned;
  assigned = copy;
  // Copying or assigning a handle refers to one shared state, so a later change through original
  // is seen through assigned.
  EXPECT_TRUE(copy.SharesStateWith(original));
  EXPECT_TRUE(assigned.SharesStateWith(original));
  original.SetString(_("changed"));
  EXPECT_EQ(U8(assigned.GetString()), "changed");
  // Self-assignment keeps the state alive.
  assigned = assigned;
  EXPECT_EQ(U8(assigned.GetString()), "changed");
}

TEST(JsonValue, StringValueOutlivesTheHandleItCameFrom) {
  JsonDocument document;
  {
    JsonValue value;
    value.SetString(_("kept"));
    // Destroying value at the end of this block does not take the member's text with it.
    document.Set(_("k"), value);
  }
  EXPECT_EQ(JsonTest::Text(document, _("k")), "kept");
}

TEST(JsonValue, ArraysHoldOneElementType) {
  JsonValue array;
  array.SetArray();
  // A fresh array has no element type until the first append fixes it, here to kInt.
  EXPECT_EQ(array.GetArrayType(), JsonValueType::kUnknown);
  JsonValue one;
  one.SetInt(1);
  array.Append(one);
  array.Append(one);
  EXPECT_EQ(array.Count(), 2);
  EXPECT_EQ(array.GetArrayType(), JsonValueType::kInt);
  EXPECT_EQ(array[1].GetInt(), 1);

  JsonValue text;
  text.SetString(_("x"));
  // Each misuse below is fatal: a string into an int array, appending to a non-array, asking a
  // scalar for its array type, index 2 in a two-element array, and reading an int as a string.
  VX_EXPECT_FATAL(array.Append(text), "Cannot append mixed types to an array");
  VX_EXPECT_FATAL(one.Append(text), "Must assign to an array type");
  VX_EXPECT_FATAL(one.GetArrayType(), "Value is not an array");
  VX_EXPECT_FATAL(array[2], "Index out of range");
  VX_EXPECT_FATAL(one.GetString(), "Not a string");

  JsonValue documents;
  documents.SetArray();
  JsonDocument element;
  element.SetInt(_("n"), 7);
  // Appending a document makes the element type kDocument.
  documents.Append(element);
  EXPECT_EQ(documents.GetArrayType(), JsonValueType::kDocument);
  EXPECT_EQ(documents[0].GetDocument().Get(_("n"))->GetInt(), 7);
}

TEST(JsonValue, SetArraySharesEachValue) {
  Array<JsonValue> values;
  values.Add(JsonValue());
  values[0].SetInt(3);
  JsonValue array;
  array.SetArray(values);
  // SetArray shares each value rather than snapshotting it, so setting 4 afterwards shows through
  // the array.
  values[0].SetInt(4);
  EXPECT_EQ(array[0].GetInt(), 4);
}

TEST(JsonDocument, MembersKeepInsertionOrderAndMatchAnyCase) {
  JsonDocument document;
  document.SetInt(_("a"), 1);
  document.SetInt(_("b"), 2);
  // Keys match regardless of case: A replaces the value of a with 3 but keeps the key a in its
  // first position, so the count stays 2.
  document.SetInt(_("A"), 3);
  ASSERT_EQ(document.Count(), 2);
  EXPECT_EQ(U8(document.KeyAt(0)), "a");
  EXPECT_EQ(U8(document.KeyAt(1)), "b");
  EXPECT_EQ(document.ValueAt(0).GetInt(), 3);
  EXPECT_EQ(document.Get(_("B"))->GetInt(), 2);
  EXPECT_EQ(document.Get(_("absent")), nullptr);

  // Remove reports whether a member was found, so the second call returns false and b moves to
  // index 0.
  EXPECT_TRUE(document.Remove(_("A")));
  EXPECT_FALSE(document.Remove(_("A")));
  EXPECT_EQ(U8(document.KeyAt(0)), "b");
  document.Clear();
  EXPECT_TRUE(document.IsEmpty());
}

TEST(JsonDocument, SetFormsStoreTheirTypes) {
  JsonDocument nested;
  nested.SetBool(_("flag"), true);
  Array<JsonValue> values;
  values.Add(JsonValue());
  values[0].SetFloat(0.5);

  JsonDocument document;
  document.Set(_("wide"), _("w"));
  document.Set(_("string"), String(_("s")));
  document.Set(_("narrow"), "n\xc3\xa9");
  // SetTime takes seconds and stores a kDateTime in milliseconds: 1365149340 becomes
  // 1365149340000.
  document.SetTime(_("time"), 1365149340);
  document.Set(_("document"), nested);
  document.Set(_("array"), values);
  document.SetNull(_("null"));

  EXPECT_EQ(JsonTest::Text(document, _("wide")), "w");
  EXPECT_EQ(JsonTest::Text(document, _("string")), "s");
  EXPECT_EQ(JsonTest::Text(document, _("narrow")), "n\xc3\xa9");
  EXPECT_EQ(document.Get(_("time"))->GetType(), JsonValueType::kDateTime);
  EXPECT_EQ(document.Get(_("time"))->GetDateTime(), 1365149340000);
  // Setting a document member shares its state with nested rather than copying it.
  EXPECT_TRUE(document.Get(_("document"))->GetDocument().SharesStateWith(nested));
  EXPECT_EQ(document.Get(_("array"))->GetArrayType(), JsonValueType::kFloat);
  EXPECT_TRUE(document.Get(_("null"))->IsNull());
}

TEST(JsonDocument, CopiesShareMembers) {
  JsonDocument first;
  JsonDocument second(first);
  second.SetInt(_("x"), 1);
  // second was copied from an empty first, and the member added through second still shows through
  // first.
  EXPECT_EQ(first.Get(_("x"))->GetInt(), 1);
  JsonDocument third;
  third.SetInt(_("y"), 2);
  third = first;
  EXPECT_TRUE(third.SharesStateWith(first));
  // Assignment drops third's own member y and attaches third to first's state; self-assignment
  // afterwards leaves the one member x in place.
  EXPECT_EQ(third.Get(_("y")), nullptr);
  third = third;
  EXPECT_EQ(third.Count(), 1);
}

TEST(JsonSharedValues, EmptyValuesAndTheirLifecycle) {
  // Shutdown then Init start from a clean state whatever earlier tests requested; EmptyArray hands
  // out the same state on each call.
  JsonValue::Shutdown();
  JsonValue::Init();
  EXPECT_TRUE(JsonValue::EmptyArray().IsArray());
  EXPECT_EQ(JsonValue::EmptyArray().Count(), 0);
  EXPECT_EQ(U8(JsonValue::EmptyString().GetString()), "");
  EXPECT_TRUE(JsonValue::EmptyArray().SharesStateWith(JsonValue::EmptyArray()));

  // Once EmptyArray has been requested, calling Init again is fatal.
  VX_EXPECT_FATAL(JsonValue::Init(), "Init called after EmptyArray\\(\\)");
  // Shutdown while a handle still holds a shared empty value is fatal, and so is changing a shared
  // value through any handle.
  VX_EXPECT_FATAL(
      {
        JsonValue held(JsonValue::EmptyArray());
        JsonValue::Shutdown();
      },
      "Dangling reference left to JsonValue::emptyArray");
  VX_EXPECT_FATAL(
      {
        JsonValue held(JsonValue::EmptyString());
        JsonValue::Shutdown();
      },
      "Dangling reference left to JsonValue::emptyString");
  VX_EXPECT_FATAL(
      {
        JsonValue shared(JsonValue::EmptyArray());
        shared.Append(JsonValue());
      },
      "Shared JSON values are immutable");

  JsonValue::Shutdown();
  JsonValue::Init();  // nothing exists any more
}

}  // namespace
