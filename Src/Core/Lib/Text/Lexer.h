#pragma once
// Cuts UTF-16 text into tokens: numbers, words, quoted strings and single
// punctuation marks. The lexer works in place on its input; a token's text is
// copied only when it is handed to a reader. Every reader built on it (JSON,
// XML, the string map, the number classifier) reports errors the same way:
// the offending line, a caret under the column, and a "Line (column)" line.
#include "Core/Lib/Text/String.h"

// Option bits, combined into a uint32.
struct LexerOptions {
  enum : uint32 {
    kNegativeNumbers = 1,  // a '-' may start a number
    kPathWords = 2,        // words extend over path characters
    kRawStrings = 4,       // escapes unchecked: a backslash shields only a quote or backslash
    kSilent = 8,           // errors are returned, not printed
    kDashInWords = 16      // '-' may occur inside words
  };
};

enum class LexerTokenType : int32 { kNone = 0, kNumber = 1, kWord = 2, kQuoted = 3, kSymbol = 4 };

struct LexerToken {
  // The token's text. For quoted tokens: the content between the quotes with
  // every escaped backslash pair turned into one backslash (other escapes stay
  // as written); with kRawStrings the content as written.
  String text;
  LexerTokenType type = LexerTokenType::kNone;
  // 0 integer, 1 real, -1 not a number.
  int32 numberKind = -1;
  // Where the token starts in the input (the opening quote of a quoted token).
  const tchar* start = nullptr;
  // The token's code units as they stand in the input; for quoted tokens the
  // content between the quotes with its escapes as written.
  StringRef raw;

  // Whether this is an unquoted token whose code units are exactly text.
  bool Is(const StringRef& text) const;
};

class Lexer {
 public:
  // name heads every error report. The input is not copied and must outlive
  // the lexer.
  Lexer(const StringRef& name, const tchar* text, int64 length, uint32 options);
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  // Scans the next token. False at the end of the input (the cursor moves to
  // the end) and on a scanning error (reported).
  bool NextToken(LexerToken& token);
  // NextToken that reports "Unexpected end of file" when the input has ended.
  bool ReadToken(LexerToken& token);
  // Whether the next token matches text without consuming it unless asked.
  // Only unquoted tokens match, and a token matches when its code units equal
  // the first code units of text. mode is ordinal or case-insensitive.
  bool Accept(const StringRef& text, StringCompare mode, bool consume);
  // Accept(text, ordinal, consume = true); reports "Expected '{0}'" when it fails.
  bool Expect(const StringRef& text);
  // True when a non-blank code unit remains; otherwise the cursor moves to the
  // end.
  bool HasMoreInput();
  // Whether the next non-blank code unit is `unit`. Nothing is scanned as a
  // token and the cursor does not move, so this never reports an error.
  bool NextUnitIs(tchar unit) const;
  // Reads a bracketed section starting at the next token (which must be
  // begin) up to the end marker that balances it; out is the raw text
  // including both markers.
  bool ReadSection(String& out, const StringRef& begin, const StringRef& end);
  // Moves the cursor to the next `stop` code unit (not consuming it), counting
  // line feeds on the way; out is the text passed over. False when the input
  // ends first (the cursor is then left where it was).
  bool ReadUntil(tchar stop, StringRef& out);
  // Prints the error report for message at the cursor (unless silent).
  void Report(const StringRef& message);

  const tchar* Cursor() const { return cursor; }
  bool AtEnd() const { return cursor == text + length; }
  uint64 Line() const { return line; }
  uint32 Options() const { return options; }
  const tchar* TextEnd() const { return text + length; }

 private:
  enum class ScanResult { kToken, kEnd, kError };
  struct Scan {
    const tchar* start = nullptr;     // first code unit of the token
    const tchar* next = nullptr;      // where the cursor goes after it
    const tchar* rawBegin = nullptr;  // token code units (content of quoted tokens)
    const tchar* rawEnd = nullptr;
    LexerTokenType type = LexerTokenType::kNone;
    int32 numberKind = -1;
    uint64 lineFeeds = 0;
    const tchar* errorAt = nullptr;
  };

  ScanResult ScanToken(Scan& scan);
  // ScanToken that moves the cursor to the end when the text is used up; true
  // only for a token.
  bool ScanNextToken(Scan& scan);
  bool ScanNumber(Scan& scan, const tchar* p);
  bool ScanQuoted(Scan& scan, const tchar* p);
  void Commit(const Scan& scan);
  void SetCursor(const tchar* newCursor);
  void Fill(LexerToken& token, const Scan& scan) const;
  void ReportAt(const tchar* position, const StringRef& message);

  const tchar* text;
  int64 length;
  const tchar* cursor;
  uint64 line = 1;
  uint32 options;
  String name;
  // The last scanning error reported, so that re-scans of the same spot by
  // Accept do not print it again.
  const tchar* lastErrorAt = nullptr;
};

// Reads text as exactly one token: true with its type and number kind
// (0 integer, 1 real, -1 not a number); false for blank text, a lexing error,
// or a number followed by anything else ("12abc").
bool ClassifyString(const tchar* text, int64 length, LexerTokenType& type, int32& numberKind);
inline bool ClassifyString(const StringRef& text, LexerTokenType& type, int32& numberKind) {
  return ClassifyString(text.Data(), text.Length(), type, numberKind);
}
