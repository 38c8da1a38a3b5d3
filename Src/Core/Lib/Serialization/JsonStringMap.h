#pragma once
// The string map: a brace-delimited list of "key: value" pairs whose values
// are single tokens or bracketed sections kept as raw text, for example
//   { name: "crash", tags: [a, b], detail: { line: 12 } }
// A map whose values are maps again turns into a nested JSON document.
#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Serialization/JsonValue.h"

typedef Dictionary<String, String> StringMap;

// Reads the map into out (keys match without regard to case; a repeated key
// keeps its last value). Errors are reported as "StringToString" with line
// and column; false on the first.
bool Json_ReadStringMap(const tchar* text, int64 length, StringMap& out);
inline bool Json_ReadStringMap(const StringRef& text, StringMap& out) {
  return Json_ReadStringMap(text.Data(), text.Length(), out);
}

// A kDocument value with one member per entry, in order: values in braces are
// read as maps again and become nested documents, all others strings. False
// (reported) when a nested map does not read.
bool Json_DocumentFromStringMap(const StringMap& map, JsonValue& document);
