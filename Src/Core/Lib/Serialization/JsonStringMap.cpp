/*
 * Parses brace-delimited "key: value" text into a string map and turns such a map into a JSON
 * document. Json_ReadStringMap reads pairs with the lexer, keeping bracketed or braced values as
 * raw section text and unquoting single tokens. BuildDocument then walks the map, reads each value
 * that starts with '{' again through Json_ReadStringMap and recurses on it, so each call resolves
 * one level of nesting.
 */
#include "Core/Lib/Serialization/JsonStringMap.h"

#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonEscape.h"
#include "Core/Lib/Text/Lexer.h"

namespace {

// Maps nest at most this deep; each level is read again from its text.
constexpr int32 kMaxNesting = 128;

// A token's plain text: quoted text with its escapes undone.
String PlainText(const LexerToken& token) {
  // Unquoted tokens keep their text as it is; only quoted ones have the escapes of their raw form
  // undone.
  if (token.type != LexerTokenType::kQuoted) return token.text;
  String text;
  Json_Unescape(token.raw, text);
  return text;
}

bool BuildDocument(const StringMap& map, JsonValue& result, int32 depth) {
  // Depth starts at 0 and rises by one per nested map, so levels 0 through 128 pass and the 129th
  // nested map is refused.
  if (depth > kMaxNesting) {
    Output_Error(_("StringToString: nesting too deep"));
    return false;
  }
  JsonDocument document;
  for (const auto& entry : map) {
    // Only a leading '{' marks a nested map; a value starting with '[' or anything else becomes a
    // string member.
    if (!entry.value.IsEmpty() && entry.value[0] == u'{') {
      StringMap nested;
      JsonValue child;
      // A failure at any level fails the whole call, and result is left untouched because
      // SetDocument only runs at the end.
      if (!Json_ReadStringMap(entry.value, nested) || !BuildDocument(nested, child, depth + 1))
        return false;
      document.Set(entry.key, child);
    } else {
      document.Set(entry.key, entry.value);
    }
  }
  result.SetDocument(document);
  return true;
}

}  // namespace

bool Json_ReadStringMap(const tchar* text, int64 length, StringMap& out) {
  Lexer lexer(_("StringToString"), text, length, LexerOptions::kNegativeNumbers);
  if (!lexer.Expect(_("{"))) return false;
  for (;;) {
    LexerToken key;
    if (!lexer.ReadToken(key)) return false;
    // A closing brace where a key is expected ends the map, so both "{}" and a trailing comma
    // before '}' read successfully.
    if (key.Is(_("}"))) return true;
    if (!lexer.Expect(_(":"))) return false;
    String value;
    if (lexer.Accept(_("["), StringCompare::kCaseSensitive, false)) {
      // BuildDocument depends on a braced value being stored from its opening '{' onward.
      if (!lexer.ReadSection(value, _("["), _("]"))) return false;
    } else if (lexer.Accept(_("{"), StringCompare::kCaseSensitive, false)) {
      if (!lexer.ReadSection(value, _("{"), _("}"))) return false;
    } else {
      LexerToken token;
      if (!lexer.ReadToken(token)) return false;
      value = PlainText(token);
    }
    out.Set(PlainText(key), value);
    // The comma is optional, so pairs separated only by whitespace also read.
    lexer.Accept(_(","), StringCompare::kCaseSensitive, true);
  }
}

bool Json_DocumentFromStringMap(const StringMap& map, JsonValue& document) {
  return BuildDocument(map, document, 0);
}
