// Reads the date texts the framework writes ("2013-04-05T08:09:00.000Z").
#include <ctime>

#include "Core/Lib/Text/Conversions.h"

namespace {

bool IsSpace(tchar ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }

// One decimal field: optional white space and sign, then digits. Leading zeros
// are plain decimal zeros ("08" is eight). False when no digit is there or the
// value does not fit an int.
bool ReadField(const tchar* data, int32 length, int32& index, int& out) {
  while (index < length && IsSpace(data[index])) ++index;
  bool negative = false;
  if (index < length && (data[index] == u'+' || data[index] == u'-'))
    negative = data[index++] == u'-';
  int32 start = index;
  int64 value = 0;
  for (; index < length && data[index] >= u'0' && data[index] <= u'9'; ++index) {
    value = value * 10 + (data[index] - u'0');
    if (value > INT32_MAX) return false;
  }
  if (index == start) return false;
  out = int(negative ? -value : value);
  return true;
}

bool ReadLiteral(const tchar* data, int32 length, int32& index, tchar expected) {
  if (index >= length || data[index] != expected) return false;
  ++index;
  return true;
}

}  // namespace

bool Text_ReadDate(const StringRef& text, int64& secondsSince1970) {
  const tchar* data = text.Data();
  int32 length = text.Length();
  int32 index = 0;
  int fields[6];
  static constexpr tchar kSeparators[5] = {u'-', u'-', u'T', u':', u':'};
  for (int32 field = 0; field < 6; ++field) {
    if (field > 0 && !ReadLiteral(data, length, index, kSeparators[field - 1])) return false;
    if (!ReadField(data, length, index, fields[field])) return false;
  }
  // The fraction and the 'Z' after the seconds are not checked.
  if (fields[0] < INT32_MIN + 1900) return false;

  std::tm calendar{};
  calendar.tm_year = fields[0] - 1900;
  calendar.tm_mon = fields[1] - 1;
  calendar.tm_mday = fields[2];
  calendar.tm_hour = fields[3];
  calendar.tm_min = fields[4];
  calendar.tm_sec = fields[5];
  // The fields are taken as the machine's local time, daylight saving as the
  // system knows it for that date.
  calendar.tm_isdst = -1;
  secondsSince1970 = int64(std::mktime(&calendar));
  return true;
}
