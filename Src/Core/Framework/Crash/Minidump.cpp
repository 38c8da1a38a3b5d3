#include "Core/Framework/Crash/Minidump.h"

// No writer in this build yet: the capture goes on without a dump.
bool Crash_WriteMinidump(int64, const CrashInfo&, const char*) { return false; }
