// The lexer the JSON, XML and string-map readers share: token classes and
// number kinds, quoted strings, the Accept rules, sections, silence, and the
// number classifier built on it.
#include <gtest/gtest.h>

#include <string>

#include "Core/Lib/Text/Lexer.h"
#include "JsonTestSupport.h"

using JsonTest::CapturedOutput;
using JsonTest::U8;
using JsonTest::W;

namespace {

// In these cases numberKind is 0 for integers, 1 for reals and exponent forms, and -1 for every
// other token.
struct TokenCase {
  const char* input;
  uint32 options;
  LexerTokenType type;
  int32 numberKind;
  const char* text;
};

TEST(Lexer, TokenClassesAndNumberKinds) {
  // With this option a leading minus joins the number. Without it, "-" is a symbol.
  constexpr uint32 kNeg = LexerOptions::kNegativeNumbers;
  // A number ends at a second dot, at a minus, or at a non-hex digit. A dash ends a word unless
  // dashes are allowed, and a lone underscore is a symbol. Raw strings keep escapes as written but
  // still use them to find the closing quote, so an escaped quote does not close the string. An
  // escaped backslash leaves the final quote as the closer. An unclosed quote runs to the end of
  // the input.
  const TokenCase cases[] = {
      {"  42 ", 0, LexerTokenType::kNumber, 0, "42"},
      {"-42", kNeg, LexerTokenType::kNumber, 0, "-42"},
      {"-42", 0, LexerTokenType::kSymbol, -1, "-"},
      {"1.5.2", 0, LexerTokenType::kNumber, 1, "1.5"},
      {"1-2", 0, LexerTokenType::kNumber, 0, "1"},
      {".5", 0, LexerTokenType::kNumber, 1, ".5"},
      {"2e10x", 0, LexerTokenType::kNumber, 1, "2e10"},
      {"-3.25E-2", kNeg, LexerTokenType::kNumber, 1, "-3.25E-2"},
      {"1d5", 0, LexerTokenType::kNumber, 1, "1d5"},
      {"0x1Fg", 0, LexerTokenType::kNumber, 0, "0x1F"},
      {"word_1-x", 0, LexerTokenType::kWord, -1, "word_1"},
      {"x-amz-id", LexerOptions::kDashInWords, LexerTokenType::kWord, -1, "x-amz-id"},
      {"C:\\dir/file.txt rest", LexerOptions::kPathWords, LexerTokenType::kWord, -1,
       "C:\\dir/file.txt"},
      {"/usr/bin", LexerOptions::kPathWords, LexerTokenType::kWord, -1, "/usr/bin"},
      {"caf\xc3\xa9!", 0, LexerTokenType::kWord, -1, "caf\xc3\xa9"},
      {"_id", 0, LexerTokenType::kSymbol, -1, "_"},
      {"{", 0, LexerTokenType::kSymbol, -1, "{"},
      {"'it' x", 0, LexerTokenType::kQuoted, -1, "it"},
      {"\"a\\\\b\\nc\"", 0, LexerTokenType::kQuoted, -1, "a\\b\\nc"},
      {"\"a\\\\b\\nc\"", LexerOptions::kRawStrings, LexerTokenType::kQuoted, -1, "a\\\\b\\nc"},
      {"\"say \\\"x\\\"\"", LexerOptions::kRawStrings, LexerTokenType::kQuoted, -1,
       "say \\\"x\\\""},
      {"\"dir\\\\\" next", LexerOptions::kRawStrings, LexerTokenType::kQuoted, -1, "dir\\\\"},
      {"\"open to the end", 0, LexerTokenType::kQuoted, -1, "open to the end"},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.input);
    String input = W(c.input);
    Lexer lexer(_("Test"), input.Data(), input.Length(), c.options);
    LexerToken token;
    ASSERT_TRUE(lexer.NextToken(token));
    EXPECT_EQ(token.type, c.type);
    EXPECT_EQ(token.numberKind, c.numberKind);
    EXPECT_EQ(U8(token.text), c.text);
  }
}

TEST(Lexer, CountsLinesAndEndsAtEndOfInput) {
  String input = W("a\n\n b\r\n c  \n ");
  Lexer lexer(_("Test"), input.Data(), input.Length(), 0);
  LexerToken token;
  ASSERT_TRUE(lexer.NextToken(token));
  EXPECT_EQ(lexer.Line(), 1u);
  ASSERT_TRUE(lexer.NextToken(token));
  EXPECT_EQ(lexer.Line(), 3u);
  ASSERT_TRUE(lexer.HasMoreInput());
  ASSERT_TRUE(lexer.NextToken(token));
  EXPECT_EQ(U8(token.text), "c");
  EXPECT_EQ(lexer.Line(), 4u);
  EXPECT_FALSE(lexer.HasMoreInput());
  EXPECT_TRUE(lexer.AtEnd());
  EXPECT_FALSE(lexer.NextToken(token));
}

TEST(Lexer, AcceptComparesOnlyTheTokensOwnLength) {
  String input = W("t TRUE \"true\" trueish");
  Lexer lexer(_("Test"), input.Data(), input.Length(), 0);
  // The comparison spans only the token's length, so "t" matches "true". The last argument decides
  // whether a match consumes the token: this call leaves "t" in place, so the next call matches it
  // again and moves on.
  EXPECT_TRUE(lexer.Accept(_("true"), StringCompare::kCaseSensitive, false));
  EXPECT_TRUE(lexer.Accept(_("true"), StringCompare::kCaseSensitive, true));
  // Case-sensitive matching rejects "TRUE" and leaves it for the case-insensitive call.
  EXPECT_FALSE(lexer.Accept(_("true"), StringCompare::kCaseSensitive, true));
  EXPECT_TRUE(lexer.Accept(_("true"), StringCompare::kCaseInsensitive, true));
  // Quoted text is a value, never a marker.
  EXPECT_FALSE(lexer.Accept(_("true"), StringCompare::kCaseSensitive, true));
  LexerToken token;
  ASSERT_TRUE(lexer.NextToken(token));
  // "trueish" is longer than "true", so it does not match.
  EXPECT_FALSE(lexer.Accept(_("true"), StringCompare::kCaseSensitive, true));
  // A compare value outside the handled ones is fatal.
  VX_EXPECT_FATAL(lexer.Accept(_("x"), StringCompare(2), false), "Unhandled String case");
}

TEST(Lexer, ReadSectionKeepsTheRawBalancedText) {
  String input = W(R"({ "k": [1, [2, "]"], 3], x })");
  Lexer lexer(_("Test"), input.Data(), input.Length(), 0);
  ASSERT_TRUE(lexer.Expect(_("{")));
  LexerToken token;
  ASSERT_TRUE(lexer.NextToken(token));
  ASSERT_TRUE(lexer.Expect(_(":")));
  String section;
  // The section is read from the opening bracket to its balanced close, skipping the "]" inside
  // quotes. It keeps the raw text with both brackets, and the lexer resumes at the comma after it.
  ASSERT_TRUE(lexer.ReadSection(section, _("["), _("]")));
  EXPECT_EQ(U8(section), R"([1, [2, "]"], 3])");
  ASSERT_TRUE(lexer.Accept(_(","), StringCompare::kCaseSensitive, true));

  CapturedOutput output;
  String open = W("[1, [2]");
  Lexer unbalanced(_("Test"), open.Data(), open.Length(), 0);
  EXPECT_FALSE(unbalanced.ReadSection(section, _("["), _("]")));
  EXPECT_NE(output.Text().find("Unexpected end of file"), std::string::npos);
  // An empty opener is fatal rather than an ordinary failure.
  VX_EXPECT_FATAL(unbalanced.ReadSection(section, _(""), _("]")), "Invalid string");
}

TEST(Lexer, ScanErrorsAreReportedOnceAndSilenceWritesNothing) {
  String input = W("\"bad \\q escape\"");
  {
    CapturedOutput output;
    Lexer lexer(_("Test"), input.Data(), input.Length(), 0);
    // The bad escape is reported at the first scan. Later calls fail without printing it again.
    EXPECT_FALSE(lexer.Accept(_("x"), StringCompare::kCaseSensitive, false));
    EXPECT_FALSE(lexer.Accept(_("y"), StringCompare::kCaseSensitive, false));
    LexerToken token;
    EXPECT_FALSE(lexer.NextToken(token));
    // The report is the source line, a caret under column 6, then the name, the line and the
    // column.
    EXPECT_EQ(output.Text(),
              "\"bad \\q escape\"\n     ^\nTest Line 1 (6): Unknown escape sequence '\\q'\n");
  }
  CapturedOutput output;
  Lexer silent(_("Test"), input.Data(), input.Length(), LexerOptions::kSilent);
  LexerToken token;
  EXPECT_FALSE(silent.NextToken(token));
  EXPECT_FALSE(silent.Expect(_("{")));
  EXPECT_EQ(output.Text(), "");
}

// In these cases a number must span the whole text, so "12abc", "1.2.3" and "1e" fail. Text led by
// a word, quote or symbol is classed by that token, as "abc def" shows. Empty and blank text fail,
// and classifying never prints.
TEST(ClassifyString, WholeTextAsOneToken) {
  struct Case {
    const char* text;
    bool ok;
    LexerTokenType type;
    int32 kind;
  } cases[] = {
      {"1.5", true, LexerTokenType::kNumber, 1},
      {"-12", true, LexerTokenType::kNumber, 0},
      {"42", true, LexerTokenType::kNumber, 0},
      {"0x1F", true, LexerTokenType::kNumber, 0},
      {"2e10", true, LexerTokenType::kNumber, 1},
      {"-3.25E-2", true, LexerTokenType::kNumber, 1},
      {"abc", true, LexerTokenType::kWord, -1},
      {"abc def", true, LexerTokenType::kWord, -1},
      {"\"q\"", true, LexerTokenType::kQuoted, -1},
      {"!", true, LexerTokenType::kSymbol, -1},
      {"12abc", false, LexerTokenType::kNone, 0},
      {"1.2.3", false, LexerTokenType::kNone, 0},
      {"1e", false, LexerTokenType::kNone, 0},
      {"", false, LexerTokenType::kNone, 0},
      {"   ", false, LexerTokenType::kNone, 0},
  };
  CapturedOutput output;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LexerTokenType type = LexerTokenType::kNone;
    int32 kind = 0;
    String text = W(c.text);
    EXPECT_EQ(ClassifyString(text, type, kind), c.ok);
    if (c.ok) {
      EXPECT_EQ(type, c.type);
      EXPECT_EQ(kind, c.kind);
    }
  }
  EXPECT_EQ(output.Text(), "");
}

}  // namespace
