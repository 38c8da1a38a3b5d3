#pragma once
// Crash capture: when a program built on the framework crashes, a minidump
// and a JSON description of the crash are written to "CrashReports" below
// the base path, the log file is closed, and the reporter S3Dropvane is
// started with the three files and waited for. The files are deleted once
// the reporter reports success (exit code 0); otherwise they stay for a
// later "S3Dropvane -scanFolder".
//
// Programs without framework flag bit 1 only get the dump, and the system's
// handling follows; without bits 0 and 1 nothing is installed at all.
#include "Core/Lib/Text/String.h"

// Installs the crash handlers (Framework_Init, after the command line has
// been read): reads "-nocrashreports" and prepares everything the handlers
// need. Also turns an uncaught C++ exception into a captured crash.
void Crash_Install();

// "CrashReports/Crash_<revision>_<n>_<pid>.dmp" with the lowest n for which
// no such file exists yet.
String Crash_MakeDumpName(int64 processId);

// "Unhandled exception 0x{0}" with the exception code in lowercase
// hexadecimal, without leading zeros.
String Crash_Message(uint32 exceptionCode);

// Quotes an argument for a command line split by the rules of the Windows
// C runtime, so that quotes and backslashes in it arrive unchanged.
String Crash_QuoteArgument(const StringRef& argument);
