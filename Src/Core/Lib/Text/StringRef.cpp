/*
 * Measures zero-terminated narrow and UTF-16 text for views, reading null as length zero and
 * refusing lengths that overflow int32.
 */
#include "Core/Lib/Text/StringRef.h"

#include <cstring>

#include "Core/Lib/Text/Conversions.h"

int32 Text_MeasureLength(const char* text) {
  if (!text) return 0;
  return Text_CheckedInt32(uint64(std::strlen(text)));
}

int32 Text_MeasureLength(const tchar* text) {
  if (!text) return 0;
  const tchar* end = text;
  while (*end) ++end;
  return Text_CheckedInt32(int64(end - text));
}
