// JSON text parser: documents, the MongoDB shell forms, lenient commas, error
// reports with their caret line, malformed and hostile input, and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "JsonTestSupport.h"

using JsonTest::CapturedOutput;
using JsonTest::Parse;
using JsonTest::U8;

namespace {

TEST(JsonParse, ObjectsArraysAndNestedDocuments) {
  JsonDocument document;
  // Member values are read through pointers from Get. A nested document is taken by value through
  // GetDocument.
  ASSERT_TRUE(Parse(document, R"({ "a" : 1, "b" : [1, 2, 3], "c" : { "d" : "x" } })"));
  ASSERT_EQ(document.Count(), 3);
  EXPECT_EQ(document.Get(_("a"))->GetType(), JsonValueType::kInt);
  EXPECT_EQ(document.Get(_("a"))->GetInt(), 1);
  const JsonValue& b = *document.Get(_("b"));
  ASSERT_TRUE(b.IsArray());
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.GetArrayType(), JsonValueType::kInt);
  EXPECT_EQ(b[2].GetInt(), 3);
  JsonDocument c = document.Get(_("c"))->GetDocument();
  EXPECT_EQ(JsonTest::Text(c, _("d")), "x");
}

TEST(JsonParse, UnquotedKeysAndLenientCommas) {
  JsonDocument document;
  // Members need no comma between them. Doubled and trailing commas in arrays are skipped, so
  // [1,,2,] holds two values and [,] none, and a comma before the closing brace is accepted.
  ASSERT_TRUE(Parse(document, R"({a: 1 b: [1,,2,], c: [,], d: [[1],[2,3]] ,})"));
  EXPECT_EQ(document.Get(_("a"))->GetInt(), 1);
  ASSERT_EQ(document.Get(_("b"))->Count(), 2);
  EXPECT_EQ((*document.Get(_("b")))[1].GetInt(), 2);
  EXPECT_EQ(document.Get(_("c"))->Count(), 0);
  const JsonValue& d = *document.Get(_("d"));
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d[1].Count(), 2);
}

TEST(JsonParse, ScalarsAndShellForms) {
  struct Case {
    const char* text;
    JsonValueType type;
    int64 integer;       // kInt, kBool, kDateTime
    double real;         // kFloat
    const char* string;  // kString
  } cases[] = {
      {"42", JsonValueType::kInt, 42, 0, nullptr},
      {"-7", JsonValueType::kInt, -7, 0, nullptr},
      {"9223372036854775807", JsonValueType::kInt, INT64_MAX, 0, nullptr},
      {"0x1F", JsonValueType::kInt, 31, 0, nullptr},
      {"1.5", JsonValueType::kFloat, 0, 1.5, nullptr},
      {"-3.25E-2", JsonValueType::kFloat, 0, -0.0325, nullptr},
      {".5", JsonValueType::kFloat, 0, 0.5, nullptr},
      {"2e3", JsonValueType::kFloat, 0, 2000, nullptr},
      {"NumberLong(5)", JsonValueType::kInt, 5, 0, nullptr},
      {"NumberLong(-5000000000)", JsonValueType::kInt, -5000000000, 0, nullptr},
      {"new Date(1500)", JsonValueType::kDateTime, 1500, 0, nullptr},
      {"Date(1365149340000)", JsonValueType::kDateTime, 1365149340000, 0, nullptr},
      {"new Date(0x10)", JsonValueType::kDateTime, 16, 0, nullptr},
      {"new Date(-1000)", JsonValueType::kDateTime, -1000, 0, nullptr},
      {"ISODate(\"2013-04-05T08:09:00.000Z\")", JsonValueType::kString, 0, 0,
       "2013-04-05T08:09:00.000Z"},
      {"ObjectId(\"507f1f77bcf86cd799439011\")", JsonValueType::kString, 0, 0,
       "507f1f77bcf86cd799439011"},
      {"\"12\"", JsonValueType::kString, 0, 0, "12"},
      {"'single'", JsonValueType::kString, 0, 0, "single"},
      {"\"C:\\\\temp\\\\\"", JsonValueType::kString, 0, 0, "C:\\temp\\"},
      {"\"tab\\there\"", JsonValueType::kString, 0, 0, "tab\there"},
      {"\"[\"", JsonValueType::kString, 0, 0, "["},
      {"\"{\"", JsonValueType::kString, 0, 0, "{"},
      {"\"}\"", JsonValueType::kString, 0, 0, "}"},
      {"TRUE", JsonValueType::kBool, 1, 0, nullptr},
      {"false", JsonValueType::kBool, 0, 0, nullptr},
      {"Null", JsonValueType::kNull, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonDocument document;
    // Each value is followed by another member, so the parser must stop exactly where the value
    // ends for "after" to be found.
    ASSERT_TRUE(Parse(document, std::string("{\"v\": ") + c.text + ", \"after\": 1}"));
    const JsonValue* value = document.Get(_("v"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetType(), c.type);
    // Bool and date-time values are read through GetInt, like integers, by the default branch.
    switch (c.type) {
      case JsonValueType::kFloat: EXPECT_DOUBLE_EQ(value->GetFloat(), c.real); break;
      case JsonValueType::kString: EXPECT_EQ(U8(value->GetString()), c.string); break;
      case JsonValueType::kNull: break;
      default: EXPECT_EQ(value->GetInt(), c.integer); break;
    }
    ASSERT_NE(document.Get(_("after")), nullptr);
  }
}

TEST(JsonParse, QuotedKeysAreStoredAsPlainText) {
  JsonDocument document;
  // Escapes in quoted keys are decoded, and "}" is an ordinary key.
  ASSERT_TRUE(Parse(document, R"({"a\"b": 1, "}": 2, "c\/d": 3})"));
  EXPECT_EQ(document.Get(_("a\"b"))->GetInt(), 1);
  EXPECT_EQ(document.Get(_("}"))->GetInt(), 2);
  EXPECT_EQ(document.Get(_("c/d"))->GetInt(), 3);
}

// A quoted text means the same as a name and as a value: every escape, known
// or not, reads alike, and both survive writing and reading again.
TEST(JsonParse, NamesAndValuesReadEscapesAlike) {
  const char* texts[] = {R"(C:\q)", R"(C:\\temp\\)", R"(tab\there)", R"(a\"b)", R"(c\/d)", R"(end\\)"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    std::string quoted = std::string("\"") + text + "\"";
    JsonDocument document;
    // The same quoted text is used as both name and value, so both must decode the same way and
    // survive being written compactly and parsed again.
    ASSERT_TRUE(Parse(document, "{" + quoted + ": " + quoted + "}"));
    ASSERT_EQ(document.Count(), 1);
    std::string name = U8(document.KeyAt(0));
    EXPECT_EQ(name, JsonTest::Text(document, document.KeyAt(0)));
    JsonDocument again;
    ASSERT_TRUE(Parse(again, JsonTest::Compact(document)));
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(U8(again.KeyAt(0)), name);
    EXPECT_EQ(JsonTest::Text(again, again.KeyAt(0)), name);
  }
  JsonDocument path;
  ASSERT_TRUE(Parse(path, R"({"C:\q": 1})"));
  // The unknown escape \q is kept as a backslash followed by q.
  EXPECT_EQ(U8(path.KeyAt(0)), "C:\\q");
}

TEST(JsonParse, AddsToExistingMembersAndIgnoresTextAfterTheObject) {
  JsonDocument document;
  document.SetInt(_("kept"), 1);
  document.SetInt(_("a"), 0);
  // Parse adds to the existing members: "kept" stays, "a" is overwritten, and the text after the
  // closing brace is ignored.
  ASSERT_TRUE(Parse(document, R"({"a": 1} trailing { garbage)"));
  EXPECT_EQ(document.Count(), 2);
  EXPECT_EQ(document.Get(_("a"))->GetInt(), 1);
  EXPECT_EQ(document.Get(_("kept"))->GetInt(), 1);
}

TEST(JsonParse, MixedArraysFromTextAreKept) {
  JsonDocument document;
  // Text arrays may mix strings, documents and arrays, and each element keeps its own type.
  ASSERT_TRUE(Parse(document, R"({"m": [1, "two", {"three": 3}, [4]]})"));
  const JsonValue& m = *document.Get(_("m"));
  ASSERT_EQ(m.Count(), 4);
  EXPECT_EQ(m[1].GetType(), JsonValueType::kString);
  EXPECT_EQ(m[2].GetType(), JsonValueType::kDocument);
  EXPECT_EQ(m[3].GetType(), JsonValueType::kArray);
}

// The report: the line, a caret under the column, then the Line line.
TEST(JsonParse, ErrorsAreReportedWithLineAndCaret) {
  struct Case {
    const char* text;
    const char* report;
  } cases[] = {
      {"{\"a\" 1}", "{\"a\" 1}\n    ^\nJsonDocument::Parse Line 1 (5): Expected ':'\n"},
      {"", "JsonDocument::Parse Line 1 (1): Expected '{'\n"},
      {"{\"a\": foo}", "{\"a\": foo}\n         ^\nJsonDocument::Parse Line 1 (10): Unknown "
                       "discriminator 'foo'\n"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}",
       "  \"b\" 2\n     ^\nJsonDocument::Parse Line 3 (6): Expected ':'\n"},
      {"{\"a\": \"broken\nstring\"}",
       "{\"a\": \"broken\n             ^\nJsonDocument::Parse Line 1 (14): Newline inside of "
       "String\n"},
      {"{\"a\": 1e", "{\"a\": 1e\n        ^\nJsonDocument::Parse Line 1 (9): Invalid exponent\n"},
      {"{\"a\": 0x",
       "{\"a\": 0x\n        ^\nJsonDocument::Parse Line 1 (9): Invalid hexadecimal number\n"},
      {"{\"a\": ", "{\"a\": \n      ^\nJsonDocument::Parse Line 1 (7): Unexpected end of file\n"},
      {"{\"a\": Date(12}", "{\"a\": Date(12}\n             ^\nJsonDocument::Parse Line 1 (14): "
                           "Expected ')'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CapturedOutput output;
    JsonDocument document;
    EXPECT_FALSE(Parse(document, c.text));
    EXPECT_EQ(output.Text(), c.report);
  }
}

TEST(JsonParse, ErrorOnALaterLineNamesThatLine) {
  CapturedOutput output;
  JsonDocument document;
  EXPECT_FALSE(Parse(document, "{\"a\": 1,\n\n\"b\": 1e"));
  EXPECT_EQ(output.Text(), "\"b\": 1e\n       ^\nJsonDocument::Parse Line 3 (8): Invalid exponent\n");
}

TEST(JsonParse, MembersBeforeAnErrorStay) {
  CapturedOutput output;
  JsonDocument document;
  // Members parsed before the error stay. The member being parsed and any after it are absent.
  EXPECT_FALSE(Parse(document, R"({"a": 1, "b": [1, 2, oops], "c": 3})"));
  EXPECT_EQ(document.Get(_("a"))->GetInt(), 1);
  EXPECT_EQ(document.Get(_("b")), nullptr);
  EXPECT_EQ(document.Get(_("c")), nullptr);
}

TEST(JsonParse, MalformedInputFailsWithoutEndingTheProcess) {
  const char* cases[] = {
      "{",
      "}",
      "[1, 2]",
      "{\"a\"",
      "{\"a\":",
      "{\"a\": [1, 2",
      "{\"a\": {\"b\": 1}",
      "{\"a\": \"unterminated",
      "{\"a\": \"trailing backslash\\",
      "{\"a\": new}",
      "{\"a\": new",
      "{\"a\": NumberLong(}",
      "{\"a\": ObjectId(\"x\"",
      "{\"a\": Date(18446744073709551615)}",
      "{\"a\": Date(0xffffffffffffffff)}",
      "{\"a\": Date(99999999999999999999999)}",
      "{\"a\": 1 \"b\": 2 :",
      "{1: }",
      "{: 1}",
      "{\"a\": [}",
      "\xef\xbb\xbf{}",
      "{\"a\": \"\xff\xfe\"}",
      "{\"a\": 1.2.3.4e}",
      "{\"a\": -}",
      "{\"a\": 99999999999999999999999999}",
  };
  // Each text only has to return. The failure result is checked below for three of them, reusing
  // one document.
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    CapturedOutput output;
    JsonDocument document;
    Parse(document, text);  // must simply return
  }
  CapturedOutput output;
  JsonDocument document;
  EXPECT_FALSE(Parse(document, "{\"a\": Date(0xffffffffffffffff)}"));
  EXPECT_FALSE(Parse(document, "{\"a\": [1, 2"));
  EXPECT_FALSE(Parse(document, "{\"a\": \"unterminated"));
}

TEST(JsonParse, DeepNestingIsRefusedNotOverflowed) {
  // 200000 levels must be refused with a message, while 100 levels parse, so the limit lies
  // between the two.
  const int depth = 200000;
  std::string arrays = "{\"a\": " + std::string(depth, '[');
  std::string objects = "{";
  for (int i = 0; i < depth; ++i) objects += "\"k\": {";
  {
    CapturedOutput output;
    JsonDocument document;
    EXPECT_FALSE(Parse(document, arrays));
    EXPECT_NE(output.Text().find("Nesting too deep"), std::string::npos);
    // The object case only checks failure, since output is captured in the same scope.
    EXPECT_FALSE(Parse(document, objects));
  }
  // Ordinary depths read fine.
  std::string fine = "{\"a\": " + std::string(100, '[') + "1" + std::string(100, ']') + "}";
  JsonDocument document;
  EXPECT_TRUE(Parse(document, fine));
}

TEST(JsonParseFromFile, ReadsUtf8FilesAndReportsMissingOnes) {
  namespace fs = std::filesystem;
  // The folder name carries the test seed, so runs with different seeds use different folders.
  fs::path folder = fs::temp_directory_path() / ("vxjson_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_parse");
  fs::create_directories(folder);
  fs::path file = folder / "doc.json";
  {
    std::ofstream out(file, std::ios::binary);
    // The file is written in binary with a UTF-8 byte order mark that ParseFromFile must accept.
    out << "\xef\xbb\xbf{\"name\": \"caf\xc3\xa9\", \"n\": NumberLong(3)}";
  }
  JsonDocument document;
  document.SetInt(_("stale"), 1);
  String path = JsonTest::W(file.string());
  ASSERT_TRUE(document.ParseFromFile(path));
  // Unlike Parse, ParseFromFile drops members that were already present.
  EXPECT_EQ(document.Get(_("stale")), nullptr);
  EXPECT_EQ(JsonTest::Text(document, _("name")), "caf\xc3\xa9");
  EXPECT_EQ(document.Get(_("n"))->GetInt(), 3);

  String missing = JsonTest::W((folder / "missing.json").string());
  {
    CapturedOutput output;
    EXPECT_FALSE(document.ParseFromFile(missing));
    // A missing file prints an error with its full path and returns false.
    EXPECT_EQ(output.Text(), "## ERROR: Could not open " + (folder / "missing.json").string() + "\n");
  }
  {
    // Truncating the file leaves it empty, and parsing an empty file must fail.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
  }
  CapturedOutput output;
  EXPECT_FALSE(document.ParseFromFile(path));
  fs::remove_all(folder);
}

}  // namespace
