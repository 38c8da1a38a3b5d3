// JSON writer: the pretty and compact layouts byte for byte, value forms, and
// documents that come back from the parser as they went out, through memory
// and through files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "Core/Lib/Serialization/Stream_Memory.h"
#include "JsonTestSupport.h"

using JsonTest::CapturedOutput;
using JsonTest::Compact;
using JsonTest::Pretty;
using JsonTest::U8;

namespace {

// a = 1, b = {c = "x"}, d = [1, 2], e = [{f = true}, {g = null}]
JsonDocument ExampleDocument() {
  JsonDocument b;
  b.Set(_("c"), _("x"));
  JsonValue one, two;
  one.SetInt(1);
  two.SetInt(2);
  JsonValue d;
  d.SetArray();
  d.Append(one);
  d.Append(two);
  JsonDocument f, g;
  f.SetBool(_("f"), true);
  g.SetNull(_("g"));
  JsonValue e;
  e.SetArray();
  // Appending documents fixes the element type of e to kDocument.
  e.Append(f);
  e.Append(g);

  JsonDocument document;
  document.SetInt(_("a"), 1);
  document.Set(_("b"), b);
  document.Set(_("d"), d);
  document.Set(_("e"), e);
  return document;
}

TEST(JsonWrite, PrettyLayoutOfTheExample) {
  // Pretty output indents one tab per depth and puts a space after each colon. Scalar arrays stay
  // inline with no spaces, and a document following another inside an array opens at column zero.
  EXPECT_EQ(Pretty(ExampleDocument()),
            "{\n"
            "\t\"a\": 1,\n"
            "\t\"b\": {\n"
            "\t\t\"c\": \"x\"\n"
            "\t},\n"
            "\t\"d\": [1,2],\n"
            "\t\"e\": [{\n"
            "\t\t\"f\": true\n"
            "\t},\n"
            "{\n"
            "\t\t\"g\": null\n"
            "\t}]\n"
            "}\n");
}

TEST(JsonWrite, CompactLayoutOfTheExample) {
  EXPECT_EQ(Compact(ExampleDocument()),
            R"({"a":1,"b":{"c":"x"},"d":[1,2],"e":[{"f":true},{"g":null}]})");
}

TEST(JsonWrite, EmptyDocumentsAndArchiveProperties) {
  JsonDocument empty;
  EXPECT_EQ(Compact(empty), "{}");
  // Even when empty, the pretty form puts the closing brace on its own line and ends with a line
  // feed.
  EXPECT_EQ(Pretty(empty), "{\n}\n");
  JsonDocument properties;
  properties.Set(_("collection"), _("crashes"));
  EXPECT_EQ(Compact(properties), R"({"collection":"crashes"})");
}

// Whole-number reals keep .0, infinity and NaN become null, and a date is written as new
// Date(milliseconds). INT64_MIN is printed in full, and é is written as raw UTF-8 bytes rather
// than an escape.
TEST(JsonWrite, ValueForms) {
  struct Case {
    const char* expected;
    void (*set)(JsonValue&);
  } cases[] = {
      {"-9223372036854775808", [](JsonValue& v) { v.SetInt(INT64_MIN); }},
      {"1.0", [](JsonValue& v) { v.SetFloat(1.0); }},
      {"0.25", [](JsonValue& v) { v.SetFloat(0.25); }},
      {"-3.5", [](JsonValue& v) { v.SetFloat(-3.5); }},
      {"null", [](JsonValue& v) { v.SetFloat(std::numeric_limits<double>::infinity()); }},
      {"null", [](JsonValue& v) { v.SetFloat(std::numeric_limits<double>::quiet_NaN()); }},
      {"new Date(1365149340123)", [](JsonValue& v) { v.SetDateTime(1365149340123); }},
      {"false", [](JsonValue& v) { v.SetBool(false); }},
      {"null", [](JsonValue& v) { v.SetNull(); }},
      {"\"line\\nfeed\"", [](JsonValue& v) { v.SetString(_("line\nfeed")); }},
      {"\"caf\xc3\xa9\"", [](JsonValue& v) { v.SetString(_("caf\u00e9")); }},
      {"[]", [](JsonValue& v) { v.SetArray(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    JsonValue value;
    c.set(value);
    Stream_Memory stream(Endian::kLittle, _("Value"));
    EXPECT_TRUE(Json_WriteValue(stream, value, JsonWriteOptions::Compact(), false));
    // The text compared is the stream's contents up to Tell, taken as bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Data()), size_t(stream.Tell())),
              c.expected);
  }
}

// Inside a nested document every array element ends a line, compact or not.
TEST(JsonWrite, ArraysInsideNestedDocumentsEndEachElementWithALineFeed) {
  JsonDocument inner;
  JsonValue values[2];
  values[0].SetInt(1);
  values[1].SetInt(2);
  // Set takes a begin and end pointer over the two values.
  inner.Set(_("arr"), values, values + 2);
  JsonDocument document;
  document.Set(_("b"), inner);
  // At top level the same kind of array is written [1,2], as d is in the example layouts.
  EXPECT_EQ(Compact(document), "{\"b\":{\"arr\":[1,\n2\n]}}");
  EXPECT_EQ(Pretty(document), "{\n\t\"b\": {\n\t\t\"arr\": [1,\n2\n]\n\t}\n}\n");
}

TEST(JsonWrite, KeysAreEscapedOnlyWhereQuotingNeedsIt) {
  JsonDocument document;
  document.SetInt(_("a\"b"), 1);
  document.SetInt(_("c/d"), 2);
  // Only the quote in a key is escaped; the slash stays bare, unlike in string values, and the
  // parser reads both keys back.
  EXPECT_EQ(Compact(document), R"({"a\"b":1,"c/d":2})");
  JsonDocument back;
  ASSERT_TRUE(JsonTest::Parse(back, Compact(document)));
  EXPECT_EQ(back.Get(_("a\"b"))->GetInt(), 1);
  EXPECT_EQ(back.Get(_("c/d"))->GetInt(), 2);
}

// Documents built in code, written pretty and compact, read back with the same
// members, types, order and values (compared through their compact text and
// member types).
TEST(JsonWrite, DocumentsReadBackAsWritten) {
  // Type names are compared besides the compact text, so a value read back as another type is
  // caught, for example a whole-number real returning as an integer.
  auto types = [](const JsonDocument& d) {
    std::string out;
    for (int32 i = 0; i < d.Count(); ++i) out += U8(JsonValueType_Name(d.ValueAt(i).GetType())) + ",";
    return out;
  };
  auto nested = [] {
    JsonDocument inner;
    // The path ends in a backslash and holds a backslash before n, which must come back as those
    // two characters and not as a line feed.
    inner.Set(_("path"), _("C:\\temp\\new\\"));
    inner.SetDateTime(_("when"), -1500);
    JsonDocument deepest;
    deepest.SetFloat(_("ratio"), 0.125);
    inner.Set(_("deeper"), deepest);
    return inner;
  };
  // documents[0] stays empty, so the empty document is round-tripped too.
  JsonDocument documents[5];
  documents[1].Set(_("text"), _("quote \" slash / backslash \\ brackets [ ] { } tab\t"));
  documents[1].Set(_("unicode"), _("\u00e9\u6f22"));
  documents[1].SetInt(_("max"), INT64_MAX);
  documents[1].SetInt(_("min"), INT64_MIN);
  documents[1].SetBool(_("yes"), true);
  documents[1].SetNull(_("nothing"));
  documents[1].SetFloat(_("big"), 1e20);
  documents[2].Set(_("nested"), nested());
  documents[2].SetDateTime(_("date"), 1365149340123);
  {
    JsonValue list;
    list.SetArray();
    list.Append(nested());
    list.Append(nested());
    documents[3].Set(_("list"), list);
    JsonValue strings;
    strings.SetArray();
    JsonValue s;
    s.SetString(_("]"));
    strings.Append(s);
    strings.Append(s);
    documents[3].Set(_("strings"), strings);
    // The process-wide empty array is written like any other array.
    documents[3].Set(_("empty"), JsonValue::EmptyArray());
  }
  documents[4] = ExampleDocument();
  documents[4].Set(_("emptyDocument"), JsonDocument());

  for (const JsonDocument& original : documents) {
    for (bool pretty : {true, false}) {
      std::string text = pretty ? Pretty(original) : Compact(original);
      SCOPED_TRACE(text);
      JsonDocument back;
      ASSERT_TRUE(JsonTest::Parse(back, text));
      EXPECT_EQ(Compact(back), Compact(original));
      EXPECT_EQ(types(back), types(original));
    }
  }
}

TEST(JsonWrite, FilesAreWrittenPrettyAndReadBack) {
  namespace fs = std::filesystem;
  // The folder is removed first, so the sub folder does not exist and WriteToFile must create it
  // for the write to succeed.
  fs::path folder = fs::temp_directory_path() / "vxjson_writer_test";
  fs::remove_all(folder);
  fs::path file = folder / "sub" / "doc.json";
  JsonDocument document = ExampleDocument();
  ASSERT_TRUE(document.WriteToFile(JsonTest::W(file.string())));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file holds exactly the pretty layout.
  EXPECT_EQ(bytes, Pretty(document));

  JsonDocument back;
  ASSERT_TRUE(back.ParseFromFile(JsonTest::W(file.string())));
  EXPECT_EQ(Compact(back), Compact(document));

  // A regular file cannot hold a folder: the write fails and says so.
  CapturedOutput output;
  // doc.json now exists as a regular file, so a path that treats it as a folder cannot be written.
  EXPECT_FALSE(document.WriteToFile(JsonTest::W((file / "inside.json").string())));
  // The failure is reported as output, caught by CapturedOutput, and not only through the return
  // value.
  EXPECT_NE(output.Text(), "");
  // The folder is removed again so the temporary directory is left as found.
  fs::remove_all(folder);
}

}  // namespace
