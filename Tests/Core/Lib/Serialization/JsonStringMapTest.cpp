// The string map: single-token values and raw bracketed sections, nested maps
// turned into documents, and malformed maps that fail without ending the
// process.
#include <gtest/gtest.h>

#include <string>

#include "Core/Lib/Serialization/JsonStringMap.h"
#include "JsonTestSupport.h"

using JsonTest::CapturedOutput;
using JsonTest::U8;
using JsonTest::W;

namespace {

// Json_ReadStringMap takes wide text, so the UTF-8 test input is converted first and kept in a
// local for the call.
bool Read(const std::string& text, StringMap& map) {
  String wide = W(text);
  return Json_ReadStringMap(wide, map);
}

TEST(JsonStringMap, ValuesAreTokensOrRawSections) {
  StringMap map;
  // The key name appears twice, yet only five entries result. The later value replaces the earlier
  // one in the first slot, which keeps its spelling and position and is found case-insensitively
  // as NAME. No comma follows the detail section, and the read still succeeds.
  ASSERT_TRUE(Read(R"({ name: "crash \"one\"", count: -3, tags: [a, [b], "]"],
                      detail: { line: 12, inner: { x: y } } 'quoted key': 'C:\\dir', name: again })",
                   map));
  ASSERT_EQ(map.Count(), 5);
  EXPECT_EQ(U8(map.Find(_("NAME"))->value), "again");
  EXPECT_EQ(U8(map.At(0).key), "name");
  EXPECT_EQ(U8(map.Find(_("count"))->value), "-3");
  EXPECT_EQ(U8(map.Find(_("tags"))->value), R"([a, [b], "]"])");
  EXPECT_EQ(U8(map.Find(_("detail"))->value), "{ line: 12, inner: { x: y } }");
  // The single-quoted source holds a doubled backslash and the value holds a single one, so quoted
  // text is unescaped while bracketed sections stay verbatim.
  EXPECT_EQ(U8(map.Find(_("quoted key"))->value), "C:\\dir");
}

TEST(JsonStringMap, NestedMapsBecomeDocuments) {
  StringMap map;
  // Scalars and arrays become string members holding their raw text, so b reads "[1, 2]". Braced
  // sections become nested documents, and the escape in d turns into a real line feed.
  ASSERT_TRUE(Read("{ a: 1, b: [1, 2], c: { d: \"x\\ny\", e: { f: g } } }", map));
  JsonValue value;
  ASSERT_TRUE(Json_DocumentFromStringMap(map, value));
  ASSERT_EQ(value.GetType(), JsonValueType::kDocument);
  JsonDocument document = value.GetDocument();
  EXPECT_EQ(JsonTest::Text(document, _("a")), "1");
  EXPECT_EQ(JsonTest::Text(document, _("b")), "[1, 2]");
  JsonDocument c = document.Get(_("c"))->GetDocument();
  EXPECT_EQ(JsonTest::Text(c, _("d")), "x\ny");
  EXPECT_EQ(JsonTest::Text(c.Get(_("e"))->GetDocument(), _("f")), "g");
}

TEST(JsonStringMap, MalformedMapsFail) {
  const char* cases[] = {"", "k: v", "{ k }", "{ k: ", "{ k: v", "{ k: [1, 2 }",
                         "{ k: { a: 1 }", "{ k: \"bad \\q\" }", "{ k: 'open"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    CapturedOutput output;
    StringMap map;
    EXPECT_FALSE(Read(text, map));
    EXPECT_NE(output.Text().find("StringToString Line"), std::string::npos);
  }
  // A nested section that is not a map again fails the conversion, reported.
  StringMap map;
  // The reader keeps {a} as raw text, so only the conversion, which reads that section as a map,
  // meets the missing colon.
  ASSERT_TRUE(Read("{ k: {a} }", map));
  CapturedOutput output;
  JsonValue value;
  EXPECT_FALSE(Json_DocumentFromStringMap(map, value));
  EXPECT_NE(output.Text().find("Expected ':'"), std::string::npos);
}

TEST(JsonStringMap, DeepNestingIsRefused) {
  std::string text;
  // Three hundred levels read fine because sections are stored raw; only the recursive conversion
  // refuses them.
  for (int i = 0; i < 300; ++i) text += "{ k: ";
  text += "v";
  for (int i = 0; i < 300; ++i) text += " }";
  StringMap map;
  ASSERT_TRUE(Read(text, map));
  CapturedOutput output;
  JsonValue value;
  EXPECT_FALSE(Json_DocumentFromStringMap(map, value));
}

}  // namespace
