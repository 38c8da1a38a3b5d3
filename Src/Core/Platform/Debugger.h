#pragma once
// The attached debugger, if any: detection, breaking in and its text channel.
#include "Core/Lib/Types.h"

namespace Platform {

bool IsDebuggerAttached();
// Stops in the attached debugger; does nothing when none is attached, so a
// program that is not being debugged is never ended by it.
void BreakIntoDebugger();
// Hands UTF-8 text to the attached debugger's output channel; writes nothing
// when no debugger is attached.
void WriteDebuggerText(const char* text, size_t size);

}  // namespace Platform
