#pragma once
// Splits a command line into an argument vector the way the Windows C
// runtime does, so a command line means the same on every platform.
#include <cstddef>

namespace Platform {

// Bytes of argument text and pointer slots that splitting `length` bytes of
// command line can need at most (terminators and the closing null included).
constexpr size_t SplitTextBytes(size_t length) { return 2 * length + 2; }
constexpr size_t SplitArgumentSlots(size_t length) { return length / 2 + 3; }

// Writes the arguments of `line` into `text` and points `argv` at them, with
// a null after the last. Returns the number of arguments. Leading white
// space before the program name is skipped.
int SplitCommandLine(const char* line, char* text, char** argv);

}  // namespace Platform
