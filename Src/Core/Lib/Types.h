#pragma once
// Fixed-width integer names used throughout the framework.
#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

// One UTF-16 code unit: the framework's character type. wchar_t is 32 bits on
// some platforms, so it is never used for framework text.
typedef char16_t tchar;
