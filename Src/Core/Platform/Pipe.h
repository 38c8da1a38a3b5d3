#pragma once
// Anonymous pipes: one-way byte channels between a process and its children.
#include "Core/Platform/PlatformError.h"

namespace Platform {

typedef int64 PipeHandle;
constexpr PipeHandle kInvalidPipe = -1;

// Neither end is handed to child processes unless a start names it
// explicitly (see ChildProcess.h).
Error CreatePipe(PipeHandle& readEnd, PipeHandle& writeEnd);
// Reads what is there, up to `size` bytes, waiting for at least one byte.
// `done` is 0 once every writer has closed its end.
Error ReadPipe(PipeHandle pipe, void* buffer, size_t size, size_t& done);
Error ClosePipe(PipeHandle pipe);

}  // namespace Platform
