#include "Core/Lib/Text/Utf8.h"

namespace Utf8 {
namespace {

bool IsHighSurrogate(uint32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code point starting at units[index]; advances index past it.
uint32 NextFromUtf16(const tchar* units, int32 count, int32& index) {
  uint32 unit = units[index++];
  if (IsHighSurrogate(unit)) {
    if (index < count && IsLowSurrogate(units[index])) {
      uint32 low = units[index++];
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacement;
  }
  if (IsLowSurrogate(unit)) return kReplacement;
  return unit;
}

// The code point starting at bytes[index]; advances index past it. An
// ill-formed sequence yields U+FFFD and consumes only its maximal valid
// prefix (at least one byte), the way the Unicode standard recommends, so the
// byte that broke the sequence starts the next one.
uint32 NextFromUtf8(const uint8* bytes, int32 count, int32& index) {
  uint32 lead = bytes[index++];
  if (lead < 0x80) return lead;

  int32 trailCount;
  uint32 low = 0x80, high = 0xBF;  // the allowed range of the first trail byte
  uint32 value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trailCount = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trailCount = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trailCount = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;
  }

  for (int32 trail = 0; trail < trailCount; ++trail) {
    if (index >= count) return kReplacement;
    uint32 byte = bytes[index];
    if (byte < low || byte > high) return kReplacement;
    value = (value << 6) | (byte & 0x3F);
    ++index;
    low = 0x80;
    high = 0xBF;
  }
  return value;
}

int32 Utf8Size(uint32 codePoint) {
  if (codePoint < 0x80) return 1;
  if (codePoint < 0x800) return 2;
  if (codePoint < 0x10000) return 3;
  return 4;
}

}  // namespace

int64 EncodedLength(const tchar* units, int32 count) {
  int64 total = 0;
  for (int32 index = 0; index < count;) total += Utf8Size(NextFromUtf16(units, count, index));
  return total;
}

int64 Encode(const tchar* units, int32 count, char* out) {
  uint8* write = reinterpret_cast<uint8*>(out);
  for (int32 index = 0; index < count;) {
    uint32 cp = NextFromUtf16(units, count, index);
    switch (Utf8Size(cp)) {
      case 1:
        *write++ = uint8(cp);
        break;
      case 2:
        *write++ = uint8(0xC0 | (cp >> 6));
        *write++ = uint8(0x80 | (cp & 0x3F));
        break;
      case 3:
        *write++ = uint8(0xE0 | (cp >> 12));
        *write++ = uint8(0x80 | ((cp >> 6) & 0x3F));
        *write++ = uint8(0x80 | (cp & 0x3F));
        break;
      default:
        *write++ = uint8(0xF0 | (cp >> 18));
        *write++ = uint8(0x80 | ((cp >> 12) & 0x3F));
        *write++ = uint8(0x80 | ((cp >> 6) & 0x3F));
        *write++ = uint8(0x80 | (cp & 0x3F));
        break;
    }
  }
  return write - reinterpret_cast<uint8*>(out);
}

int64 DecodedLength(const char* bytes, int32 count) {
  const uint8* in = reinterpret_cast<const uint8*>(bytes);
  int64 total = 0;
  for (int32 index = 0; index < count;) total += NextFromUtf8(in, count, index) >= 0x10000 ? 2 : 1;
  return total;
}

int64 Decode(const char* bytes, int32 count, tchar* out) {
  const uint8* in = reinterpret_cast<const uint8*>(bytes);
  tchar* write = out;
  for (int32 index = 0; index < count;) {
    uint32 cp = NextFromUtf8(in, count, index);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *write++ = tchar(0xD800 + (cp >> 10));
      *write++ = tchar(0xDC00 + (cp & 0x3FF));
    } else {
      *write++ = tchar(cp);
    }
  }
  return write - out;
}

}  // namespace Utf8
