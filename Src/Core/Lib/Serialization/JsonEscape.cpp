#include "Core/Lib/Serialization/JsonEscape.h"

namespace {

// Each code unit written as a backslash escape, with its letter. Both
// directions read the same table, so they cannot drift apart.
struct EscapePair {
  tchar unit;
  tchar letter;
};
constexpr EscapePair kEscapes[] = {
    {u'\b', u'b'}, {u'\t', u't'}, {u'\n', u'n'},  {u'\f', u'f'},
    {u'\r', u'r'}, {u'"', u'"'},  {u'/', u'/'},   {u'\\', u'\\'},
};

// The letter of a control character's escape, or 0.
tchar EscapeLetter(tchar c) {
  for (const EscapePair& pair : kEscapes)
    if (pair.unit == c) return pair.letter;
  return 0;
}

// The code unit an escape stands for, or 0 for an unknown escape.
tchar UnescapedUnit(tchar letter) {
  for (const EscapePair& pair : kEscapes)
    if (pair.letter == letter) return pair.unit;
  return 0;
}

void AppendEscaped(tchar c, String& out) {
  tchar letter = EscapeLetter(c);
  if (letter) {
    tchar pair[2] = {u'\\', letter};
    out.Append(StringRef(pair, 2));
  } else {
    out.Append(c);
  }
}

}  // namespace

void Json_Escape(const StringRef& text, String& out, bool escapeSlash) {
  out.Reserve(out.Length() + text.Length() + 2);
  for (tchar c : text) {
    if (c == u'/' && !escapeSlash) {
      out.Append(c);
    } else {
      AppendEscaped(c, out);
    }
  }
}

void Json_NormalizeEscaped(const StringRef& escaped, String& out) {
  const tchar* p = escaped.begin();
  const tchar* end = escaped.end();
  out.Reserve(out.Length() + int32(end - p) + 2);
  while (p < end) {
    if (*p == u'\\' && p + 1 < end && UnescapedUnit(p[1])) {
      out.Append(StringRef(p, 2));
      p += 2;
    } else {
      AppendEscaped(*p++, out);
    }
  }
}

bool Json_Unescape(const StringRef& escaped, String& out) {
  const tchar* p = escaped.begin();
  const tchar* end = escaped.end();
  bool clean = true;
  out.Reserve(out.Length() + int32(end - p));
  while (p < end) {
    tchar c = *p++;
    if (c != u'\\') {
      out.Append(c);
      continue;
    }
    if (p >= end) return false;
    tchar unit = UnescapedUnit(*p);
    if (!unit) {
      clean = false;
      unit = *p;
    }
    out.Append(unit);
    ++p;
  }
  return clean;
}
