#pragma once
// The output's log file: UTF-8 lines, each written and flushed at once, so a
// crash loses nothing that was printed before it.
#include "Core/Lib/Text/StringRef.h"

// Opens the log afresh (an existing one is replaced); a relative name is
// taken from the working folder. When it cannot be opened, logging to disk
// stays off. The log path is the full name either way.
bool OutputLogFile_Open(const StringRef& name);
void OutputLogFile_Close();
bool OutputLogFile_IsOpen();
// Writes the bytes and flushes; failures are reported without the log sink.
void OutputLogFile_Write(const char* utf8, size_t size);
// Full path of the log file; empty before a log was opened.
const tchar* OutputLogFile_GetPath();
