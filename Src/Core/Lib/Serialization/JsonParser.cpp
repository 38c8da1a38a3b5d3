// JSON text to documents. Besides standard JSON the reader takes the MongoDB
// shell forms the framework writes (NumberLong(...), Date(...), new Date(...),
// ISODate(...), ObjectId(...)), unquoted keys, and bare null, true and false
// in any letter case; commas between members and elements are optional.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonEscape.h"
#include "Core/Lib/Serialization/JsonNumbers.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Lexer.h"

namespace {

// Objects and arrays nest at most this deep, so that hostile text cannot
// exhaust the stack.
constexpr int32 kMaxNesting = 128;

constexpr uint32 kJsonLexerOptions = LexerOptions::kNegativeNumbers | LexerOptions::kRawStrings;

bool IsWord(const LexerToken& token, const StringRef& word) {
  return token.type == LexerTokenType::kWord && String::ICompare(token.text, word) == 0;
}

// A member name: quoted names are stored as plain text, read exactly as a
// string value is, so a backslash that starts no escape ("C:\q") is kept in
// a name as it is in a value.
String KeyText(const LexerToken& token) {
  if (token.type != LexerTokenType::kQuoted) return token.text;
  String escaped;
  Json_NormalizeEscaped(token.raw, escaped);
  String key;
  Json_Unescape(escaped, key);
  return key;
}

class JsonParser {
 public:
  explicit JsonParser(Lexer& lexer) : lexer(lexer) {}

  // The members of an object whose '{' has been read.
  bool ReadMembers(JsonDocument& document);

 private:
  enum class Discriminator { kNone, kInt, kDateTime, kObjectId, kNull };

  // Counts one level of nesting for as long as it lives.
  class Nesting {
   public:
    explicit Nesting(JsonParser& parser) : parser(parser) { ++parser.depth; }
    ~Nesting() { --parser.depth; }
    bool TooDeep() {
      if (parser.depth <= kMaxNesting) return false;
      parser.lexer.Report(_("Nesting too deep"));
      return true;
    }

   private:
    JsonParser& parser;
  };

  bool ReadValue(JsonValue& value);
  bool ReadArray(JsonValue& value);
  bool ReadScalar(LexerToken& token, JsonValue& value);

  Lexer& lexer;
  int32 depth = 0;
};

bool JsonParser::ReadMembers(JsonDocument& document) {
  Nesting nesting(*this);
  if (nesting.TooDeep()) return false;
  LexerToken key;
  for (;;) {
    if (!lexer.ReadToken(key)) return false;
    if (key.Is(_("}"))) return true;
    if (!lexer.Expect(_(":"))) return false;
    JsonValue value;
    if (!ReadValue(value)) return false;
    document.Set(KeyText(key), value);
    lexer.Accept(_(","), StringCompare::kCaseSensitive, true);
  }
}

bool JsonParser::ReadValue(JsonValue& value) {
  if (lexer.Accept(_("["), StringCompare::kCaseSensitive, false)) return ReadArray(value);
  if (lexer.Accept(_("{"), StringCompare::kCaseSensitive, true)) {
    JsonDocument nested;
    if (!ReadMembers(nested)) return false;
    value.SetDocument(nested);
    return true;
  }
  LexerToken token;
  if (!lexer.ReadToken(token)) return false;
  return ReadScalar(token, value);
}

bool JsonParser::ReadArray(JsonValue& value) {
  if (!lexer.Expect(_("["))) {
    value.SetNull();
    return false;
  }
  Nesting nesting(*this);
  if (nesting.TooDeep()) return false;
  // Elements of any types: text from outside need not be uniform.
  Array<JsonValue> elements;
  for (;;) {
    if (lexer.Accept(_("]"), StringCompare::kCaseSensitive, true)) break;
    if (lexer.Accept(_(","), StringCompare::kCaseSensitive, true)) continue;
    JsonValue element;
    bool read;
    if (lexer.Accept(_("{"), StringCompare::kCaseSensitive, true)) {
      JsonDocument nested;
      read = ReadMembers(nested);
      if (read) element.SetDocument(nested);
    } else if (lexer.Accept(_("["), StringCompare::kCaseSensitive, false)) {
      read = ReadArray(element);
    } else {
      LexerToken token;
      read = lexer.ReadToken(token) && ReadScalar(token, element);
    }
    if (!read) {
      value.SetNull();
      return false;
    }
    elements.Add(element);
  }
  value.SetArray(elements);
  return true;
}

bool JsonParser::ReadScalar(LexerToken& token, JsonValue& value) {
  Discriminator discriminator = Discriminator::kNone;
  while (token.type == LexerTokenType::kWord) {
    if (IsWord(token, _("true")) || IsWord(token, _("false"))) {
      value.SetBool(IsWord(token, _("true")));
      return true;
    }
    if (IsWord(token, _("new"))) {
      if (!lexer.ReadToken(token)) {
        value.SetNull();
        return false;
      }
      continue;
    }
    if (IsWord(token, _("NumberLong"))) {
      discriminator = Discriminator::kInt;
    } else if (IsWord(token, _("Date")) || IsWord(token, _("ISODate"))) {
      discriminator = Discriminator::kDateTime;
    } else if (IsWord(token, _("ObjectId"))) {
      discriminator = Discriminator::kObjectId;
    } else if (IsWord(token, _("null"))) {
      discriminator = Discriminator::kNull;
    } else {
      lexer.Report(Format(_("Unknown discriminator '{0}'")) << token.text);
      value.SetNull();
      return false;
    }
    if (discriminator != Discriminator::kNull) {
      if (!lexer.Expect(_("(")) || !lexer.ReadToken(token) || !lexer.Expect(_(")"))) {
        value.SetNull();
        return false;
      }
    }
    break;
  }

  if (token.type == LexerTokenType::kNumber) {
    if (discriminator == Discriminator::kDateTime) {
      int64 milliseconds;
      if (!Json_ReadMilliseconds(token.text, milliseconds)) {
        lexer.Report(Format(_("Date out of range '{0}'")) << token.text);
        value.SetNull();
        return false;
      }
      value.SetDateTime(milliseconds);
    } else if (token.numberKind == 1) {
      value.SetFloat(Text_ToDouble(token.text));
    } else if (token.numberKind == 0) {
      value.SetInt(Json_ReadInteger(token.text));
    } else {
      Framework_FatalError(_("Unknown number type"));
    }
  } else if (discriminator == Discriminator::kNull) {
    value.SetNull();
  } else if (token.type == LexerTokenType::kQuoted) {
    value.SetEscapedString(token.raw);
  } else {
    value.SetString(token.text);
  }
  return true;
}

}  // namespace

bool JsonDocument::Parse(const tchar* text, int64 length) {
  Lexer lexer(_("JsonDocument::Parse"), text, length, kJsonLexerOptions);
  if (!lexer.Expect(_("{"))) return false;
  JsonParser parser(lexer);
  return parser.ReadMembers(*this);
}

bool JsonDocument::ParseFromFile(const StringRef& path) {
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(path);
  if (!buffer) {
    Output_Error(Format(_("Could not open {0}")) << path);
    return false;
  }
  Clear();
  const uint8* bytes = buffer->data;
  uint64 size = buffer->size;
  // The converter measures in 32 bits; a larger file is refused rather than
  // ending the process.
  if (size > 0x7fffffff) {
    Output_Error(Format(_("{0} is too large to read as JSON ({1} bytes)")) << path << size);
    FS_Core::CloseFileBuffer(buffer);
    return false;
  }
  // A UTF-8 byte order mark is not part of the text.
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    bytes += 3;
    size -= 3;
  }
  bool parsed;
  {
    FromUtf8 text(reinterpret_cast<const char*>(bytes), int32(size));
    parsed = Parse(text.Data(), text.Length());
  }
  FS_Core::CloseFileBuffer(buffer);
  return parsed;
}
