#pragma once
// The running process: its executable, identity and exit. (The working
// folder is Folder.h's CurrentFolder.)
#include "Core/Platform/PlatformError.h"

namespace Platform {

// Full path of the running executable, UTF-8, zero-terminated. A path longer
// than the buffer is cut to fit.
Error ExecutablePath(char* buffer, size_t size);
uint32 CurrentProcessId();
// Value of an environment variable, UTF-8. False when it is not set or does
// not fit the buffer.
bool ReadEnvironment(const char* name, char* buffer, size_t size);
// Value of an environment variable, UTF-8, however long; null when it is not
// set. Valid until the environment is changed.
const char* GetEnvironment(const char* name);
// Flushes the C runtime's streams and ends the process at once with `code`,
// without running static destructors or exit handlers.
[[noreturn]] void ExitProcess(int32 code);
// Stops the whole process where it stands until another process resumes or
// ends it (SIGSTOP; a waiting parent sees it stopped).
void SuspendProcess();

}  // namespace Platform
