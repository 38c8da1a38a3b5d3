#pragma once
// Base64 text (RFC 4648 alphabet, "=" padding, no line breaks).
#include "Core/Lib/Text/String.h"

class Stream;

// Appends the Base64 text of the bytes to a write-mode stream. Only the low
// 32 bits of the length are used.
void Base64Encode(const void* data, uint64 length, Stream& out);
NarrowString Base64EncodeToString(const void* data, uint64 length);
// Encodes the string's bytes (its length, not a terminator, bounds them).
NarrowString Base64EncodeToString(const NarrowString& bytes);

// Appends the decoded bytes to a write-mode stream. Bytes outside the
// alphabet (line breaks, spaces, padding, anything else) are skipped, so any
// input decodes to something. Returns false when the text was not clean
// Base64: characters other than the alphabet, "=" and white space, or a lone
// trailing character whose bits cannot make a byte.
bool Base64Decode(const char* text, uint64 length, Stream& out);
