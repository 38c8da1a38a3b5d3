#pragma once
// The process's standard streams.
#include "Core/Platform/PlatformError.h"

namespace Platform {

enum class StdStream : int32 { kInput = 0, kOutput = 1, kError = 2 };

// Writes UTF-8 bytes to standard output or standard error, with one system
// call for the whole text where the system allows it.
Error WriteStd(StdStream stream, const char* text, size_t size);
// Reads one byte from standard input. False at end of input or on error.
bool ReadStdChar(char& out);
// Whether the stream is connected to a terminal.
bool IsTerminal(StdStream stream);

}  // namespace Platform
