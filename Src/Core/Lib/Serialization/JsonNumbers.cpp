/*
 * Both readers scan digits with ReadMagnitude, which stops at the first character that is not a
 * digit of the base and reports when the value passes 64 bits instead of wrapping.
 * Json_ReadInteger clamps out-of-range hex values to the int64 limits and hands all other text to
 * the runtime conversion. Json_ReadMilliseconds fails instead.
 */
#include "Core/Lib/Serialization/JsonNumbers.h"

#include "Core/Lib/Text/Conversions.h"

namespace {

int32 DigitValue(tchar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // 99 exceeds every base used here, so any other character ends a run of digits.
  return 99;
}

// Reads digits of base from index on; false when the value passes 64 bits.
bool ReadMagnitude(const StringRef& text, int32 index, uint32 base, uint64& value) {
  value = 0;
  for (; index < text.Length(); ++index) {
    int32 digit = DigitValue(text[index]);
    if (digit >= int32(base)) break;
    // Checked before multiplying: value·base + digit overflows exactly when value exceeds (max −
    // digit) / base.
    if (value > (UINT64_MAX - uint64(digit)) / base) return false;
    value = value * base + uint64(digit);
  }
  return true;
}

bool IsHexPrefix(const StringRef& text, int32 at) {
  // At least one character must follow "0x", and only a lower-case x counts.
  return text.Length() >= at + 3 && text[at] == u'0' && text[at + 1] == u'x';
}

}  // namespace

int64 Json_ReadInteger(const StringRef& text) {
  int32 at = 0;
  while (at < text.Length() && (text[at] == u' ' || (text[at] >= 9 && text[at] <= 13))) ++at;
  bool negative = at < text.Length() && text[at] == u'-';
  if (negative) ++at;
  if (!IsHexPrefix(text, at)) return Text_ToInt64(text);
  uint64 magnitude;
  if (!ReadMagnitude(text, at + 2, 16, magnitude) || magnitude > uint64(INT64_MAX))
    return negative ? INT64_MIN : INT64_MAX;
  return negative ? -int64(magnitude) : int64(magnitude);
}

bool Json_ReadMilliseconds(const StringRef& text, int64& milliseconds) {
  uint64 magnitude;
  if (IsHexPrefix(text, 0)) {
    if (!ReadMagnitude(text, 2, 16, magnitude) || magnitude > uint64(INT64_MAX)) return false;
    milliseconds = int64(magnitude);
    return true;
  }
  int32 at = 0;
  bool negative = false;
  if (text.Length() > 0 && (text[0] == u'-' || text[0] == u'+')) {
    negative = text[0] == u'-';
    at = 1;
  }
  if (!ReadMagnitude(text, at, 10, magnitude)) return false;
  // A negative value may reach 2^63, whose negation is INT64_MIN.
  if (magnitude > (negative ? uint64(INT64_MAX) + 1 : uint64(INT64_MAX))) return false;
  milliseconds = negative ? int64(0 - magnitude) : int64(magnitude);
  return true;
}
