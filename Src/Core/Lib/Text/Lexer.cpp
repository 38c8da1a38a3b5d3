/*
 * Splits UTF-16 text into tokens by scanning from a cursor into a private Scan record, then either
 * filling a LexerToken and committing the scan or, for Accept without a match, dropping it so the
 * cursor stays put. A scan never moves the cursor itself. Commit advances the cursor and the line
 * count together, and the line feeds it adds are those in the blanks skipped before the token.
 * Scan errors go through ReportAt, which prints the offending line with a caret and suppresses
 * repeats at one position, since Accept may scan the same spot many times. ClassifyString runs a
 * silent lexer over a whole text to tell which single token it is.
 */
#include "Core/Lib/Text/Lexer.h"

#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"

namespace {

// Tab, line feed, vertical tab, form feed and carriage return (9 to 13), plus space; of these only
// line feeds advance the line count.
bool IsBlank(tchar c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsDigit(tchar c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(tchar c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsAsciiLetter(tchar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Punctuation as the C runtime classifies it. Text beyond ASCII reads as
// letters, so names in any script form words whatever the process locale.
bool IsPunctuation(tchar c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}
// Underscore is not included here; word scanning adds it, and '-' under kDashInWords, separately.
bool IsAlphanumeric(tchar c) { return IsDigit(c) || IsAsciiLetter(c) || c >= 128; }

// The code units a path word runs over.
bool IsPathCharacter(tchar c) {
  // Both separators and ':' always continue a path word, so "C:\dir/file.txt" is one word under
  // kPathWords; code units above 254 end it.
  if (c == u'/' || c == u':' || c == u'\\') return true;
  return c == 33 || (c >= 35 && c <= 41) || (c >= 43 && c <= 57) || c == 59 || c == 61 ||
         (c >= 64 && c <= 91) || (c >= 93 && c <= 123) || (c >= 125 && c <= 254);
}

// The characters that may follow a backslash in a quoted string.
bool IsEscapable(tchar c) {
  // When strings are not raw, any other unit after a backslash is an error, and ScanQuoted reports
  // it at the backslash.
  switch (c) {
    case u'"': case u'/': case u'\\': case u'b': case u'f': case u'n': case u'r': case u't':
      return true;
    default:
      return false;
  }
}

}  // namespace

// A quoted token never matches, so a string holding { is not taken for the brace. The comparison
// is ordinal over the whole raw text, so the token {x does not match {.
bool LexerToken::Is(const StringRef& expected) const {
  return type != LexerTokenType::kQuoted && type != LexerTokenType::kNone &&
         String::Compare(raw, expected) == 0;
}

// A null input is treated as empty whatever inputLength says, so the first scan reports the end.
Lexer::Lexer(const StringRef& lexerName, const tchar* input, int64 inputLength, uint32 lexerOptions)
    : text(input),
      length(input ? inputLength : 0),
      cursor(input),
      options(lexerOptions),
      name(lexerName) {
  VX_ASSERT(length >= 0, "Invalid length");
}

// Only the lower bound is asserted; the positions passed here come from scans of this text, which
// stop at text + length.
void Lexer::SetCursor(const tchar* newCursor) {
  const tchar* buffer = text;
  VX_ASSERT(newCursor >= buffer, "Invalid cursor position");
  cursor = newCursor;
}

// Skips blanks from the cursor, counting line feeds into scan, then picks the token kind from the
// first unit left. The cursor itself is untouched, so the result can be dropped. Returns kEnd when
// only blanks remain.
Lexer::ScanResult Lexer::ScanToken(Scan& scan) {
  const tchar* end = text + length;
  const tchar* p = cursor;
  scan.lineFeeds = 0;
  while (p < end && IsBlank(*p)) {
    if (*p == u'\n') ++scan.lineFeeds;
    ++p;
  }
  if (p >= end) return ScanResult::kEnd;

  scan.start = p;
  scan.numberKind = -1;
  tchar c = *p;
  // A leading '.' starts a number too, so ".5" reads as the real one half. A '-' starts one only
  // under kNegativeNumbers; otherwise it falls through to a symbol.
  if (IsDigit(c) || c == u'.' || (c == u'-' && (options & LexerOptions::kNegativeNumbers))) {
    scan.type = LexerTokenType::kNumber;
    return ScanNumber(scan, p) ? ScanResult::kToken : ScanResult::kError;
  }
  if (c == u'"' || c == u'\'') {
    scan.type = LexerTokenType::kQuoted;
    return ScanQuoted(scan, p) ? ScanResult::kToken : ScanResult::kError;
  }
  bool pathWords = (options & LexerOptions::kPathWords) != 0;
  // Any non-punctuation unit starts a word, and with kPathWords a leading '/' or '\' does too, so
  // "/usr/lib" stays one word. '_' counts as punctuation here, so "_x" scans as symbol "_" then
  // word "x".
  if (!IsPunctuation(c) || (pathWords && (c == u'\\' || c == u'/'))) {
    scan.type = LexerTokenType::kWord;
    bool dashInWords = (options & LexerOptions::kDashInWords) != 0;
    ++p;
    while (p < end) {
      tchar w = *p;
      // Without path words, "a-b" is word "a", symbol "-", word "b"; with kDashInWords it is one
      // word, though '-' still cannot start one.
      bool more = pathWords ? (IsPathCharacter(w) && !IsBlank(w))
                            : (IsAlphanumeric(w) || w == u'_' || (dashInWords && w == u'-'));
      if (!more) break;
      ++p;
    }
  } else {
    // Every other punctuation mark is a one-unit symbol, so "==" arrives as two "=" tokens.
    scan.type = LexerTokenType::kSymbol;
    ++p;
  }
  // Words and symbols have no quotes to trim, so their raw text is the whole span scanned.
  scan.rawBegin = scan.start;
  scan.rawEnd = scan.next = p;
  return ScanResult::kToken;
}

// Extends a number from its first unit. numberKind becomes 1 once a '.' or an exponent marker is
// seen and otherwise stays 0. "12.5" gives kind 1, "1.2.3" stops at the second '.' as "1.2", and
// "0x1F" is taken whole as kind 0. "12-3" stops at the '-', because a number begun with a digit or
// '-' takes no further '-'.
bool Lexer::ScanNumber(Scan& scan, const tchar* p) {
  const tchar* end = text + length;
  tchar first = *p;
  bool beganWithDashOrDigit = first == u'-' || IsDigit(first);
  bool dotSeen = first == u'.';
  bool dashTaken = false;
  // A leading '.' is a fraction (".5" is a half, not zero).
  int32 kind = dotSeen ? 1 : 0;
  ++p;
  while (p < end) {
    tchar c = *p;
    if (c == u'-') {
      if (beganWithDashOrDigit || dashTaken) break;
      dashTaken = true;
      ++p;
    } else if (c == u'.') {
      if (dotSeen) break;
      dotSeen = true;
      kind = 1;
      ++p;
    } else if (IsDigit(c)) {
      ++p;
    } else if (c == u'e' || c == u'E' || c == u'd' || c == u'D') {
      kind = 1;
      ++p;
      if (p < end && (*p == u'+' || *p == u'-')) ++p;
      // Only running out of input right after the marker or its sign is an error. A non-digit
      // there just ends the number, so "1e;" scans as "1e".
      if (p >= end) {
        scan.errorAt = p;
        ReportAt(p, _("Invalid exponent"));
        return false;
      }
      while (p < end && IsDigit(*p)) ++p;
      break;
    } else if (c == u'x') {
      ++p;
      // As with exponents, "0x" at the very end is an error, while "0xg" scans as "0x" followed by
      // the word "g".
      if (p >= end) {
        scan.errorAt = p;
        ReportAt(p, _("Invalid hexadecimal number"));
        return false;
      }
      while (p < end && IsHexDigit(*p)) ++p;
      break;
    } else {
      break;
    }
  }
  scan.numberKind = kind;
  scan.rawBegin = scan.start;
  scan.rawEnd = scan.next = p;
  return true;
}

// A string opened with '"' or '\'' closes only at the same quote, so 'say "hi"' is one token.
// rawBegin and rawEnd exclude the quotes, and next lies past the closing one. Escape pairs are
// stepped over whole, so an escaped quote does not close the string.
bool Lexer::ScanQuoted(Scan& scan, const tchar* p) {
  const tchar* end = text + length;
  bool raw = (options & LexerOptions::kRawStrings) != 0;
  tchar quote = *p++;
  scan.rawBegin = p;
  while (p < end) {
    tchar c = *p;
    if (c == quote) {
      scan.rawEnd = p;
      scan.next = p + 1;
      return true;
    }
    // A string cannot span lines, so the line feeds counted in the leading blanks are all Commit
    // has to add.
    if (c == u'\n') {
      scan.errorAt = p;
      ReportAt(p, _("Newline inside of String"));
      return false;
    }
    if (c == u'\\') {
      if (p + 1 >= end) {
        scan.errorAt = p;
        ReportAt(p, _("Unexpected end of file"));
        return false;
      }
      tchar escaped = p[1];
      if (raw) {
        // Escapes are not checked, but an escaped backslash must not make the
        // quote after it look escaped ("C:\\" ends at its closing quote).
        p += (escaped == u'"' || escaped == u'\\') ? 2 : 1;
        continue;
      }
      // Only the escapes listed in IsEscapable pass: "\q" is reported at its backslash and the
      // scan fails.
      if (!IsEscapable(escaped)) {
        scan.errorAt = p;
        ReportAt(p, Format(_("Unknown escape sequence '\\{0}'")) << StringRef(p + 1, 1));
        return false;
      }
      p += 2;
      continue;
    }
    ++p;
  }
  // An unterminated string runs to the end of the input.
  scan.rawEnd = scan.next = end;
  return true;
}

// Moves the cursor and the line together. Accept peeks by not calling this after a scan.
void Lexer::Commit(const Scan& scan) {
  SetCursor(scan.next);
  line += scan.lineFeeds;
}

// For a checked quoted string the backslash of each escape pair is kept, and the unit after it is
// dropped only when it is a backslash too. So raw a\\b\"c becomes text a\b\"c.
void Lexer::Fill(LexerToken& token, const Scan& scan) const {
  token.type = scan.type;
  token.numberKind = scan.type == LexerTokenType::kNumber ? scan.numberKind : -1;
  token.start = scan.start;
  int64 rawLength = scan.rawEnd - scan.rawBegin;
  // Token views hold int32 lengths, so a raw span over 0x7fffffff units trips the assert.
  VX_ASSERT(rawLength <= 0x7fffffff, "Number out of range");
  token.raw = StringRef(scan.rawBegin, int32(rawLength));
  token.text.Clear();
  if (scan.type != LexerTokenType::kQuoted || (options & LexerOptions::kRawStrings)) {
    token.text.Append(token.raw);
    return;
  }
  // Escaped backslashes become one; every other escape stays as written.
  token.text.Reserve(int32(rawLength));
  for (const tchar* p = scan.rawBegin; p < scan.rawEnd; ++p) {
    token.text.Append(*p);
    if (*p == u'\\' && p + 1 < scan.rawEnd) {
      ++p;
      if (*p != u'\\') token.text.Append(*p);
    }
  }
}

// At the end the cursor moves to the end of the text so AtEnd turns true; after an error it stays
// before the bad token. ReadToken uses this difference to report "Unexpected end of file" only for
// a real end.
bool Lexer::ScanNextToken(Scan& scan) {
  switch (ScanToken(scan)) {
    case ScanResult::kEnd:
      SetCursor(text + length);
      return false;
    case ScanResult::kError:
      return false;
    case ScanResult::kToken:
      break;
  }
  return true;
}

bool Lexer::NextToken(LexerToken& token) {
  Scan scan;
  if (!ScanNextToken(scan)) return false;
  Fill(token, scan);
  Commit(scan);
  return true;
}

bool Lexer::ReadToken(LexerToken& token) {
  if (NextToken(token)) return true;
  if (AtEnd()) Report(_("Unexpected end of file"));
  return false;
}

// Scans the next token and compares only as many units as it has against the start of expected.
// With expected "<=", the token "<" matches, while a token longer than expected never does.
// Without consume, or without a match, neither cursor nor line moves, so the same token is scanned
// again on the next call.
bool Lexer::Accept(const StringRef& expected, StringCompare mode, bool consume) {
  if (mode != StringCompare::kCaseSensitive && mode != StringCompare::kCaseInsensitive)
    Framework_FatalError(_("Unhandled String case"));
  Scan scan;
  if (!ScanNextToken(scan)) return false;
  if (scan.type == LexerTokenType::kQuoted) return false;
  int64 tokenLength = scan.rawEnd - scan.rawBegin;
  if (tokenLength == 0 || tokenLength > expected.Length()) return false;
  StringRef token(scan.rawBegin, int32(tokenLength));
  bool match = mode == StringCompare::kCaseSensitive
                   ? String::NCompare(token, expected, int32(tokenLength)) == 0
                   : String::INCompare(token, expected, int32(tokenLength)) == 0;
  if (match && consume) Commit(scan);
  return match;
}

// The report points at the cursor, which is still before the token that did not match.
bool Lexer::Expect(const StringRef& expected) {
  if (Accept(expected, StringCompare::kCaseSensitive, true)) return true;
  Report(Format(_("Expected '{0}'")) << expected);
  return false;
}

// When only blanks remain, the cursor jumps to the end so AtEnd holds; line is not advanced for
// the blanks passed over.
bool Lexer::HasMoreInput() {
  const tchar* end = text + length;
  for (const tchar* p = cursor; p < end; ++p)
    if (!IsBlank(*p)) return true;
  SetCursor(end);
  return false;
}

// Unlike HasMoreInput, this changes nothing, even when only blanks remain.
bool Lexer::NextUnitIs(tchar unit) const {
  const tchar* end = text + length;
  for (const tchar* p = cursor; p < end; ++p)
    if (!IsBlank(*p)) return *p == unit;
  return false;
}

// The first token is taken as the opening marker without comparing it to begin. Each later begin
// raises depth and each end lowers it; quoted tokens never count, since Is rejects them. For "{ a
// { b } } c" with "{" and "}", depth runs 1, 2, 1, 0 and out is "{ a { b } }". If the input ends
// or a scan fails first, the result is false and out is untouched.
bool Lexer::ReadSection(String& out, const StringRef& begin, const StringRef& end) {
  VX_ASSERT(!begin.IsEmpty(), "Invalid string");
  VX_ASSERT(!end.IsEmpty(), "Invalid string");
  LexerToken token;
  if (!ReadToken(token)) return false;
  const tchar* opening = token.start;
  int32 depth = 1;
  while (depth > 0) {
    if (!ReadToken(token)) return false;
    if (token.Is(begin)) {
      ++depth;
    } else if (token.Is(end)) {
      --depth;
    }
  }
  // ReadToken committed the closing marker, so the cursor sits just past it and the span includes
  // it.
  int64 sectionLength = cursor - opening;
  VX_ASSERT(sectionLength <= 0x7fffffff, "Number out of range");
  out.Assign(StringRef(opening, int32(sectionLength)));
  return true;
}

// Line feeds are counted on the way but added to line only once the stop is found, so on failure
// cursor and line are both unchanged.
bool Lexer::ReadUntil(tchar stop, StringRef& out) {
  const tchar* end = text + length;
  uint64 lineFeeds = 0;
  const tchar* p = cursor;
  while (p < end && *p != stop) {
    if (*p == u'\n') ++lineFeeds;
    ++p;
  }
  if (p >= end) return false;
  int64 passed = p - cursor;
  VX_ASSERT(passed <= 0x7fffffff, "Number out of range");
  out = StringRef(cursor, int32(passed));
  SetCursor(p);
  line += lineFeeds;
  return true;
}

void Lexer::Report(const StringRef& message) { ReportAt(cursor, message); }

// A silent lexer returns before touching lastErrorAt. Reports at the cursor always print; a report
// at any other position prints once, until a different position is reported.
void Lexer::ReportAt(const tchar* position, const StringRef& message) {
  if (options & LexerOptions::kSilent) return;
  // A scan error is found again each time Accept looks at the same spot.
  if (position != cursor) {
    if (position == lastErrorAt) return;
    lastErrorAt = position;
  }
  const tchar* end = text + length;
  // The report shows the whole line that holds position, bounded by line feeds or by the ends of
  // the input.
  const tchar* lineStart = position;
  while (lineStart > text && lineStart[-1] != u'\n') --lineStart;
  const tchar* lineEnd = position;
  while (lineEnd < end && *lineEnd != u'\n') ++lineEnd;
  // A scan may have passed line feeds the cursor has not: name the line the
  // error is on.
  uint64 errorLine = line;
  for (const tchar* p = cursor; p < position; ++p)
    if (*p == u'\n') ++errorLine;

  constexpr int64 kMaxShown = 0x7fffffff;
  int64 column = position - lineStart;
  int64 lineLength = lineEnd - lineStart;
  // An empty line, such as an error at the end of input right after a line feed, prints no source
  // line or caret. An error at the third unit of its line gives column 2, RepeatedChar(2) before
  // the caret, and "(3)" in the heading line.
  if (lineLength > 0 && lineLength < kMaxShown) {
    Output_Print(Format(_("{0}\n{1}^\n")) << StringRef(lineStart, int32(lineLength))
                                          << RepeatedChar(int32(column)));
  }
  Output_Print(Format(_("{0} Line {1} ({2}): {3}\n"))
               << name << errorLine << uint64(column + 1) << message);
}

// Only the first token is read. For a word or a string the rest is ignored, so "abc 12" classifies
// as a word. A number must leave the cursor exactly at the end, so even trailing blanks after it
// give false. kNegativeNumbers lets "-5" classify as a number of kind 0.
bool ClassifyString(const tchar* text, int64 length, LexerTokenType& type, int32& numberKind) {
  Lexer lexer(_("ClassifyString"), text, length,
              LexerOptions::kNegativeNumbers | LexerOptions::kSilent);
  LexerToken token;
  if (!lexer.NextToken(token)) return false;
  // A number must be the whole text: "12abc" is not a number.
  if (token.type == LexerTokenType::kNumber && !lexer.AtEnd()) return false;
  type = token.type;
  numberKind = token.numberKind;
  return true;
}
