#pragma once
// An uncaught C++ exception ends in std::terminate; the handler installed
// here logs what was thrown and aborts, so the crash capture sees it.

void Crash_InstallTerminateHandler();
// Whether the process is aborting because of an uncaught exception.
bool Crash_InUncaughtException();
