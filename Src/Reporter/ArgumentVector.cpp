/*
 * Converts the process's 8-bit arguments into one block of NUL-terminated UTF-16 texts, with a
 * pointer table ending in null. The constructor sizes the block from byte counts and then has
 * Utf8ToUtf16Lenient decode each argument into it. That function writes U+FFFD for each byte that
 * does not start a well-formed UTF-8 sequence and moves on by one byte.
 */
#include "Reporter/ArgumentVector.h"

#include <cstring>

namespace {

constexpr tchar kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence starting at bytes[0] and its code point,
// or 0 when the bytes there do not form one (overlong forms, surrogates and
// values above U+10FFFF included).
size_t DecodeSequence(const unsigned char* bytes, size_t available, uint32& codePoint) {
  unsigned char lead = bytes[0];
  size_t length;
  uint32 minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, codePoint = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, codePoint = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (available < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(bytes[i])) return 0;
    codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
  }
  // Rejects overlong forms: C0 AF decodes to 0x2F, which is below the two-byte minimum 0x80, so
  // the result is 0 and the caller emits U+FFFD for C0.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

}  // namespace

size_t Utf8ToUtf16Lenient(const char* text, size_t size, tchar* out) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t written = 0;
  size_t at = 0;
  while (at < size) {
    uint32 codePoint = 0;
    size_t length = DecodeSequence(bytes + at, size - at, codePoint);
    if (length == 0) {
      out[written++] = kReplacement;
      at += 1;
    } else if (codePoint >= 0x10000) {
      // A code point above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
      // giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
      codePoint -= 0x10000;
      out[written++] = tchar(0xD800 + (codePoint >> 10));
      out[written++] = tchar(0xDC00 + (codePoint & 0x3FF));
      at += length;
    } else {
      out[written++] = tchar(codePoint);
      at += length;
    }
  }
  return written;
}

ArgumentVector::ArgumentVector(int argc, const char* const* argv) {
  // A negative argc counts as no arguments.
  count = argc > 0 ? int32(argc) : 0;
  size_t units = 0;
  // Each input byte yields at most one UTF-16 unit (a four-byte sequence yields two, an invalid
  // byte one), so strlen plus one for the terminator bounds what each argument writes.
  for (int32 i = 0; i < count; ++i) units += std::strlen(argv[i]) + 1;
  text.reset(new tchar[units > 0 ? units : 1]);
  values.reset(new const tchar*[size_t(count) + 1]);
  tchar* at = text.get();
  for (int32 i = 0; i < count; ++i) {
    values[i] = at;
    at += Utf8ToUtf16Lenient(argv[i], std::strlen(argv[i]), at);
    *at++ = 0;
  }
  values[count] = nullptr;
}
