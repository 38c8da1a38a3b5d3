// XML text to a JSON document, as S3 error replies are read: elements become
// members, repeated elements arrays, element text typed scalars. The grammar
// is the small one such replies use: a prologue, elements, attributes on the
// root element and text; comments, CDATA and self-closing tags are refused.
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/JsonNumbers.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/Lexer.h"

namespace {

// Elements nest at most this deep, so that hostile text cannot exhaust the
// stack.
constexpr int32 kMaxNesting = 128;

constexpr uint32 kXmlLexerOptions =
    LexerOptions::kNegativeNumbers | LexerOptions::kRawStrings | LexerOptions::kDashInWords;

// Replaces the five predefined entities in one pass, so that "&amp;lt;" reads
// as the text "&lt;".
String DecodeEntities(const StringRef& text) {
  struct Entity {
    StringRef name;
    tchar unit;
  };
  static const Entity kEntities[] = {{_("&quot;"), u'"'}, {_("&amp;"), u'&'},
                                     {_("&apos;"), u'\''}, {_("&lt;"), u'<'},
                                     {_("&gt;"), u'>'}};
  String result;
  result.Reserve(text.Length());
  const tchar* p = text.begin();
  const tchar* end = text.end();
  while (p < end) {
    bool replaced = false;
    if (*p == u'&') {
      for (const Entity& entity : kEntities) {
        int32 n = entity.name.Length();
        if (end - p >= n && String::NCompare(StringRef(p, n), entity.name, n) == 0) {
          result.Append(entity.unit);
          p += n;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) result.Append(*p++);
  }
  return result;
}

// Element text as a typed value: booleans, dates, numbers, else text.
JsonValue ValueFromText(const String& text) {
  JsonValue value;
  int64 seconds;
  LexerTokenType type;
  int32 numberKind;
  if (String::ICompare(text, _("true")) == 0) {
    value.SetBool(true);
  } else if (String::ICompare(text, _("false")) == 0) {
    value.SetBool(false);
  } else if (Text_ReadDate(text, seconds) && seconds > INT64_MIN / 1000 &&
             seconds < INT64_MAX / 1000) {
    value.SetDateTime(seconds * 1000);
  } else if (ClassifyString(text, type, numberKind) && type == LexerTokenType::kNumber) {
    if (numberKind == 1) {
      value.SetFloat(Text_ToDouble(text));
    } else {
      value.SetInt(Json_ReadInteger(text));
    }
  } else {
    value.SetString(text);
  }
  return value;
}

class XmlImporter {
 public:
  explicit XmlImporter(Lexer& lexer) : lexer(lexer) {}

  // The content of the element called name (empty at the top, where the
  // first start tag names it). Nested content starts after its '<'.
  bool ReadContent(JsonDocument& document, String& name, bool topLevel);

 private:
  bool ReadElement(JsonDocument& document, const String& name);
  bool ReadAttributes(JsonDocument& document);
  bool SkipProcessingInstruction();
  bool ExpectName(const String& name);
  bool Merge(JsonDocument& document, const StringRef& name, const JsonValue& value);

  Lexer& lexer;
  int32 depth = 0;
};

bool XmlImporter::ReadContent(JsonDocument& document, String& name, bool topLevel) {
  struct Nesting {
    explicit Nesting(int32& depth) : depth(depth) { ++depth; }
    ~Nesting() { --depth; }
    int32& depth;
  } nesting(depth);
  if (depth > kMaxNesting) {
    lexer.Report(_("Nesting too deep"));
    return false;
  }
  // An empty or blank text does not import.
  if (!lexer.HasMoreInput()) {
    if (!topLevel) lexer.Report(_("Unexpected end of file"));
    return false;
  }
  if (topLevel && !lexer.Expect(_("<"))) return false;

  for (bool first = true;; first = false) {
    if (!first && !lexer.Expect(_("<"))) return false;
    LexerToken token;
    if (!lexer.ReadToken(token)) return false;
    if (token.Is(_("?"))) {
      if (!SkipProcessingInstruction()) return false;
    } else if (token.Is(_("/"))) {
      LexerToken closing;
      if (!lexer.ReadToken(closing)) return false;
      if (closing.type == LexerTokenType::kQuoted || !(closing.text == name)) {
        lexer.Report(_("Mismatched closing tag"));
        return false;
      }
      return lexer.Expect(_(">"));
    } else {
      if (topLevel && name.IsEmpty()) name = token.text;
      if (lexer.Accept(_(">"), StringCompare::kCaseSensitive, true)) {
        if (!ReadElement(document, token.text)) return false;
      } else if (!ReadAttributes(document)) {
        return false;
      }
    }
    if (!lexer.HasMoreInput()) return true;
  }
}

bool XmlImporter::ReadElement(JsonDocument& document, const String& name) {
  // Markup or text, told by the next code unit alone: scanning text as a
  // token would report what only a token can get wrong (a quote that does
  // not close on its line), though the text is then taken as it stands.
  if (lexer.NextUnitIs(u'<')) {
    lexer.Accept(_("<"), StringCompare::kCaseSensitive, true);
    if (lexer.Accept(_("/"), StringCompare::kCaseSensitive, true)) {
      if (!ExpectName(name) || !lexer.Expect(_(">"))) return false;
      JsonValue empty;
      empty.SetString(String::EmptyStr);
      return Merge(document, name, empty);
    }
    JsonDocument children;
    String childName(name);
    if (!ReadContent(children, childName, false)) return false;
    JsonValue value;
    value.SetDocument(children);
    return Merge(document, name, value);
  }
  // The text is taken as it stands, white space and quotes included.
  StringRef raw;
  if (!lexer.ReadUntil(u'<', raw)) {
    lexer.HasMoreInput();
    lexer.Report(_("Unexpected end of file"));
    return false;
  }
  if (!Merge(document, name, ValueFromText(DecodeEntities(raw)))) return false;
  return lexer.Expect(_("<")) && lexer.Expect(_("/")) && ExpectName(name) && lexer.Expect(_(">"));
}

bool XmlImporter::ReadAttributes(JsonDocument& document) {
  for (;;) {
    if (lexer.Accept(_(">"), StringCompare::kCaseSensitive, true)) return true;
    LexerToken attribute;
    LexerToken value;
    if (!lexer.ReadToken(attribute) || !lexer.Expect(_("=")) || !lexer.ReadToken(value))
      return false;
    if (document.Get(attribute.text)) {
      lexer.Report(Format(_("'{0}' is already set")) << attribute.text);
      return false;
    }
    document.Set(attribute.text, DecodeEntities(value.text));
  }
}

bool XmlImporter::SkipProcessingInstruction() {
  LexerToken token;
  do {
    if (!lexer.ReadToken(token)) return false;
  } while (!token.Is(_("?")));
  return lexer.Expect(_(">"));
}

bool XmlImporter::ExpectName(const String& name) {
  // Look first, so that a wrong name is shown where it starts.
  LexerToken token;
  if (lexer.Accept(name, StringCompare::kCaseSensitive, false) && lexer.ReadToken(token) &&
      token.text == name)
    return true;
  lexer.Report(Format(_("Expected '{0}'")) << name);
  return false;
}

bool XmlImporter::Merge(JsonDocument& document, const StringRef& name, const JsonValue& value) {
  JsonValue* existing = document.Get(name);
  if (!existing) {
    document.Set(name, value);
    return true;
  }
  JsonValueType type = value.GetScalarType();
  JsonValueType existingType =
      existing->IsArray() ? existing->GetArrayType() : existing->GetScalarType();
  if (existingType != type) {
    lexer.Report(Format(_("Trying to add an element of type {0} to an array of type {1}"))
                 << JsonValueType_Name(type) << JsonValueType_Name(existingType));
    return false;
  }
  if (existing->IsArray()) {
    existing->Append(value);
    return true;
  }
  JsonValue both;
  both.SetArray();
  both.Append(*existing);
  both.Append(value);
  document.Set(name, both);
  return true;
}

}  // namespace

bool JsonDocument::ParseFromXML(const tchar* text, int64 length) {
  Lexer lexer(_("JsonDocument::ParseFromXML"), text, length, kXmlLexerOptions);
  Clear();
  XmlImporter importer(lexer);
  String name;
  return importer.ReadContent(*this, name, true);
}
