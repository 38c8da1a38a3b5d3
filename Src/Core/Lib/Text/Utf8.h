#pragma once
// The UTF-8 <-> UTF-16 codec behind the converters. Malformed input never
// stops a conversion: an unpaired surrogate, or each maximal invalid UTF-8
// subsequence, becomes U+FFFD, and nothing is read past the given count.
//
// Names the system gives (folder listings, the working directory, the
// executable's path) are bytes that need not be UTF-8, and may hold a
// backslash, which the framework reads as a path separator. They have a
// second, reversible form of their own, the "system name" form: valid UTF-8
// decodes as usual, while every byte of an ill-formed sequence, and every
// backslash, becomes the unpaired low surrogate U+DC00 + byte (the "surrogate
// escape" of Python's PEP 383). Encoding that form gives the very same bytes
// back, so a listed name addresses exactly its entry.
#include "Core/Lib/Types.h"

namespace Utf8 {

constexpr uint32 kReplacement = 0xFFFD;

// Bytes in the UTF-8 form of `count` UTF-16 code units.
int64 EncodedLength(const tchar* units, int32 count);
// Writes the UTF-8 form into `out`, which has room for EncodedLength() bytes;
// returns the number of bytes written. No terminator is added.
int64 Encode(const tchar* units, int32 count, char* out);

// UTF-16 code units in the decoded form of `count` UTF-8 bytes.
int64 DecodedLength(const char* bytes, int32 count);
// Writes the UTF-16 form into `out`, which has room for DecodedLength()
// units; returns the number of units written. No terminator is added.
int64 Decode(const char* bytes, int32 count, tchar* out);

// --- the system name form ---

// A backslash byte of a system name, which is no separator there.
constexpr tchar kEscapedBackslash = 0xDC5C;

// Whether the unit stands for one byte of a system name that is no part of
// valid UTF-8 (U+DC80..U+DCFF).
inline bool IsEscapedByte(tchar unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

int64 SystemNameDecodedLength(const char* bytes, int32 count);
int64 DecodeSystemName(const char* bytes, int32 count, tchar* out);
// The bytes again: kEscapedBackslash and the escaped bytes turn back into
// their byte, everything else is encoded as Encode does (so any other
// unpaired surrogate still becomes U+FFFD, never a byte of its choosing).
int64 SystemNameEncodedLength(const tchar* units, int32 count);
int64 EncodeSystemName(const tchar* units, int32 count, char* out);

}  // namespace Utf8
