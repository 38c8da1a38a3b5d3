#pragma once
// Reading the integer texts of JSON and XML values. A number token may be
// decimal or hexadecimal ("0x1F"); neither reader ends the process on text
// that is too large, since the text comes from outside.
#include "Core/Lib/Text/StringRef.h"

// An integer text: hexadecimal after "0x" (or "-0x", leading blanks allowed),
// else decimal with the C runtime's rules; values beyond 64 bits give the
// nearest representable one.
int64 Json_ReadInteger(const StringRef& text);

// The milliseconds of a date: hexadecimal after a leading "0x", else decimal
// with an optional sign. False when the value does not fit a signed 64-bit
// integer.
bool Json_ReadMilliseconds(const StringRef& text, int64& milliseconds);
