#pragma once
// Writes JSON documents as UTF-8 text to any stream, pretty (tabs and line
// feeds) or compact, with the MongoDB shell form "new Date(ms)" for dates, so
// the parser reads the output back.
#include "Core/Lib/Types.h"

class Stream;
class JsonDocument;
class JsonValue;

struct JsonWriteOptions {
  static constexpr int32 kCompact = 0;
  static constexpr int32 kPretty = 1;

  int32 format = kCompact;  // kPretty, anything else is compact
  int32 depth = 0;          // current nesting depth
  // Whether an opening brace is indented to the depth, and whether the
  // outermost closing brace ends with a line feed.
  bool indentOpen = true;

  static JsonWriteOptions Pretty() { return JsonWriteOptions{kPretty, 0, true}; }
  static JsonWriteOptions Compact() { return JsonWriteOptions{kCompact, 0, true}; }
};

// inArray tells a value or document that it is an element of an array. Both
// return whether the stream took every byte.
bool Json_WriteDocument(Stream& stream, const JsonDocument& document, JsonWriteOptions options,
                        bool inArray);
bool Json_WriteValue(Stream& stream, const JsonValue& value, JsonWriteOptions options,
                     bool inArray);
