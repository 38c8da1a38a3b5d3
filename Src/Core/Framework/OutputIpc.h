#pragma once
// The output's IPC connection: records ("LOG\0", 32-bit little-endian length,
// payload) sent over TCP to a listening tool.
#include "Core/Lib/Text/StringRef.h"

// Connects the "OutputStream" stream; a failed connection leaves a stream
// that reports itself invalid, and records are then dropped.
void OutputIpc_Open(const StringRef& host, uint16 port);
void OutputIpc_Close();
// Sends one whole record under the IPC lock. False when there is no valid
// stream.
bool OutputIpc_Send(const char* channel, const void* data, int64 byteCount);
// Whether the IPC stream exists and is connected.
bool OutputIpc_IsValid();
