#include "Core/Lib/Text/Utf8.h"

namespace Utf8 {
namespace {

// What NextFromUtf8 gives for an ill-formed sequence.
constexpr uint32 kIllFormed = 0xFFFFFFFF;
constexpr uint32 kEscapeBase = 0xDC00;

bool IsHighSurrogate(uint32 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSurrogate(uint32 value) { return value >= 0xD800 && value <= 0xDFFF; }

// The code point starting at units[index]; advances index past it. An
// unpaired surrogate comes back as itself: callers decide what it stands for.
uint32 NextFromUtf16(const tchar* units, int32 count, int32& index) {
  uint32 unit = units[index++];
  if (IsHighSurrogate(unit) && index < count && IsLowSurrogate(units[index])) {
    uint32 low = units[index++];
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  return unit;
}

// The code point starting at bytes[index]; advances index past it. An
// ill-formed sequence yields kIllFormed and consumes only its maximal valid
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
    return kIllFormed;
  }

  for (int32 trail = 0; trail < trailCount; ++trail) {
    if (index >= count) return kIllFormed;
    uint32 byte = bytes[index];
    if (byte < low || byte > high) return kIllFormed;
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

// Writes one code point as UTF-8, or only counts its bytes when write is null.
int64 Put(uint32 cp, uint8*& write) {
  int32 size = Utf8Size(cp);
  if (!write) return size;
  switch (size) {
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
  return size;
}

// One walk for both forms; out null only counts the bytes.
int64 EncodeUnits(const tchar* units, int32 count, bool systemName, char* out) {
  uint8* write = reinterpret_cast<uint8*>(out);
  int64 total = 0;
  for (int32 index = 0; index < count;) {
    uint32 cp = NextFromUtf16(units, count, index);
    if (systemName && (cp == kEscapedBackslash || IsEscapedByte(tchar(cp)))) {
      if (write) *write++ = uint8(cp - kEscapeBase);
      ++total;
      continue;
    }
    total += Put(IsSurrogate(cp) ? kReplacement : cp, write);
  }
  return total;
}

// One walk for both forms; out null only counts the units.
int64 DecodeBytes(const char* bytes, int32 count, bool systemName, tchar* out) {
  const uint8* in = reinterpret_cast<const uint8*>(bytes);
  tchar* write = out;
  int64 total = 0;
  for (int32 index = 0; index < count;) {
    int32 start = index;
    uint32 cp = NextFromUtf8(in, count, index);
    if (systemName && (cp == kIllFormed || cp == '\\')) {
      for (int32 i = start; i < index; ++i) {
        if (write) *write++ = tchar(kEscapeBase + in[i]);
        ++total;
      }
      continue;
    }
    if (cp == kIllFormed) cp = kReplacement;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      if (write) {
        *write++ = tchar(0xD800 + (cp >> 10));
        *write++ = tchar(0xDC00 + (cp & 0x3FF));
      }
      total += 2;
    } else {
      if (write) *write++ = tchar(cp);
      ++total;
    }
  }
  return total;
}

}  // namespace

int64 EncodedLength(const tchar* units, int32 count) {
  return EncodeUnits(units, count, false, nullptr);
}
int64 Encode(const tchar* units, int32 count, char* out) {
  return EncodeUnits(units, count, false, out);
}
int64 DecodedLength(const char* bytes, int32 count) {
  return DecodeBytes(bytes, count, false, nullptr);
}
int64 Decode(const char* bytes, int32 count, tchar* out) {
  return DecodeBytes(bytes, count, false, out);
}

int64 SystemNameEncodedLength(const tchar* units, int32 count) {
  return EncodeUnits(units, count, true, nullptr);
}
int64 EncodeSystemName(const tchar* units, int32 count, char* out) {
  return EncodeUnits(units, count, true, out);
}
int64 SystemNameDecodedLength(const char* bytes, int32 count) {
  return DecodeBytes(bytes, count, true, nullptr);
}
int64 DecodeSystemName(const char* bytes, int32 count, tchar* out) {
  return DecodeBytes(bytes, count, true, out);
}

}  // namespace Utf8
