#pragma once
// The output's log file: UTF-8 lines, each written and flushed at once, so a
// crash loses nothing that was printed before it.
#include "Core/Lib/Text/StringRef.h"

// Opens the log afresh (an earlier one is emptied) through the file-system
// layer: a relative name is taken from the base path. While another process
// writes the same log, its lines are kept and this one's follow them. When it cannot be
// opened, logging to disk stays off. The log path is then the name as given.
bool OutputLogFile_Open(const StringRef& name);
void OutputLogFile_Close();
bool OutputLogFile_IsOpen();
// Writes the bytes and flushes; failures are reported without the log sink.
void OutputLogFile_Write(const char* utf8, size_t size);
// Full path of the log file; empty before a log was opened.
const tchar* OutputLogFile_GetPath();
