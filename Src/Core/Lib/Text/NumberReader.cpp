// Text to number, with the C runtime's reading rules: leading white space, an
// optional sign, then digits up to the first unit that is not one. Nothing
// here depends on the process locale.
#include <charconv>
#include <cmath>

#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Lib/Text/String.h"

namespace {

bool IsSpace(tchar ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }

int32 DigitValue(tchar ch) {
  if (ch >= u'0' && ch <= u'9') return ch - u'0';
  if (ch >= u'a' && ch <= u'z') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'Z') return ch - u'A' + 10;
  return 99;
}

// Reads white space and a sign starting at index; true for '-'.
bool ReadSign(const tchar* data, int32 length, int32& index) {
  while (index < length && IsSpace(data[index])) ++index;
  if (index < length && (data[index] == u'+' || data[index] == u'-')) return data[index++] == u'-';
  return false;
}

// Digits of `base` from index on; saturates at the all-ones value.
uint64 ReadMagnitude(const tchar* data, int32 length, int32& index, uint32 base, bool& overflow) {
  uint64 value = 0;
  overflow = false;
  for (; index < length; ++index) {
    uint32 digit = uint32(DigitValue(data[index]));
    if (digit >= base) break;
    if (value > (UINT64_MAX - digit) / base) overflow = true;
    if (!overflow) value = value * base + digit;
  }
  return overflow ? UINT64_MAX : value;
}

[[noreturn]] void FailIntegerRange(const char* file, int32 line, const char* condition) {
  Framework_BreakIfDebugging();
  Framework_AssertFailed(0, file, line, condition, _("Integer conversion out of range"));
}

bool IsNumberUnit(tchar ch) {
  return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
         ch == u'.' || ch == u'+' || ch == u'-';
}

// Where the value of a mantissa-and-exponent text lies in powers of ten,
// roughly; tells an overflow from an underflow when the reader gives up.
int64 DecimalMagnitude(const char* text, const char* end) {
  int64 magnitude = 0;
  const char* p = text;
  while (p < end && *p == '0') ++p;
  bool integerDigits = false;
  while (p < end && *p >= '0' && *p <= '9') {
    integerDigits = true;
    ++magnitude;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    if (!integerDigits)
      while (p < end && *p == '0') {
        --magnitude;
        ++p;
      }
    while (p < end && *p >= '0' && *p <= '9') ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int64 exponent = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
      ++p;
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

}  // namespace

int64 Text_ToInt64(const StringRef& text) {
  const tchar* data = text.Data();
  int32 length = text.Length();
  int32 index = 0;
  bool negative = ReadSign(data, length, index);
  bool overflow;
  uint64 magnitude = ReadMagnitude(data, length, index, 10, overflow);
  // Out-of-range texts give the nearest representable value.
  if (negative) return magnitude > uint64(INT64_MAX) ? INT64_MIN : -int64(magnitude);
  return magnitude > uint64(INT64_MAX) ? INT64_MAX : int64(magnitude);
}

int32 Text_ToInt32(const StringRef& text) {
  int64 i = Text_ToInt64(text);
  if (i < INT32_MIN || i > INT32_MAX) [[unlikely]]
    FailIntegerRange(__FILE__, __LINE__, "i >= (-2147483647i32 - 1) && i <= 2147483647i32");
  return int32(i);
}

uint64 Text_ToUInt64(const StringRef& text) {
  const tchar* data = text.Data();
  int32 length = text.Length();
  // Only a lower-case "0x" at the very start selects hexadecimal.
  uint32 base = (length >= 3 && data[0] == u'0' && data[1] == u'x') ? 16 : 10;
  int32 index = 0;
  bool negative = ReadSign(data, length, index);
  if (base == 16) index += 2;
  bool overflow;
  uint64 i = ReadMagnitude(data, length, index, base, overflow);
  if (negative && !overflow) i = 0 - i;
  if (!(i < UINT64_MAX)) [[unlikely]]
    FailIntegerRange(__FILE__, __LINE__, "i < 0xffffffffffffffffui64");
  return i;
}

double Text_ToDouble(const StringRef& text) {
  const tchar* data = text.Data();
  int32 length = text.Length();
  int32 index = 0;
  bool negative = ReadSign(data, length, index);

  // The reader works on 8-bit text: take the run of units a number can be
  // made of, and let it stop where the number ends.
  ScratchNarrowString digits;
  for (; index < length && IsNumberUnit(data[index]); ++index) digits.Append(char(data[index]));
  const char* first = digits.Data();
  const char* last = first + digits.Length();
  if (first == last || *first == '+' || *first == '-') return 0.0;

  double value = 0.0;
  std::from_chars_result read = std::from_chars(first, last, value, std::chars_format::general);
  if (read.ec == std::errc::result_out_of_range)
    value = DecimalMagnitude(first, last) > 0 ? HUGE_VAL : 0.0;
  else if (read.ec != std::errc())
    value = 0.0;
  return negative ? -value : value;
}
