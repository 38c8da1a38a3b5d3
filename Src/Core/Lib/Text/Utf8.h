#pragma once
// The UTF-8 <-> UTF-16 codec behind the converters. Malformed input never
// stops a conversion: an unpaired surrogate, or each maximal invalid UTF-8
// subsequence, becomes U+FFFD, and nothing is read past the given count.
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

}  // namespace Utf8
