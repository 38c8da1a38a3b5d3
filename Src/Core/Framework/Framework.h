#pragma once
// Framework start-up and shutdown, and the small process-wide services beside
// them: flags, executable paths, report settings, the internal-build test,
// version information, resources and the millisecond clock.
#include "Core/Framework/CommandLine.h"
#include "Core/Framework/ReportSettings.h"
#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Text/String.h"

// Framework flags, given to Framework_PreInit.
enum FrameworkFlags : uint32 {
  kFrameworkCallstackSymbols = 1,  // resolve call stacks to symbols
  kFrameworkCrashReporting = 2,    // full crash reports with the reporter
  kFrameworkNoAutoHelp = 4         // no help listing when started without arguments
};

// Keeps the flags, the executable's path and the report settings. Allocates
// nothing, so it may run before the memory system.
void Framework_PreInit(const tchar* const* argv, int32 argc, uint32 flags);
// Starts the subsystems in order and fills the command-line store.
void Framework_Init(const tchar* const* argv, int32 argc);
// Stops the subsystems in the reverse order of their dependencies.
void Framework_Shutdown();

uint32 Framework_GetFlags();
// Set by "-help" (and by a start without arguments unless kFrameworkNoAutoHelp):
// each subsystem's start-up then prints its options.
bool Framework_IsHelpRequested();
// "-unattended": no dialog may wait for a person.
bool Framework_IsUnattended();
// For programs and test runners that know nobody is watching before
// Framework_Init has read "-unattended".
void Framework_SetUnattended(bool value);

// Full path of the running executable and its folder (no trailing separator).
const tchar* Framework_GetExecutablePath();
const tchar* Framework_GetExecutableDir();

// Whether this is a run inside the development environment: "-runAsExternal"
// and "-runAsInternal" decide, else the marker file "quillfeninternal.txt".
bool Framework_IsInternalBuild();
// Prints every command-line option as "name = value".
void Framework_PrintOptions();

// The executable's version strings ("ProductName", "FileVersion", ...).
Dictionary<String, String> Framework_GetVersionInfo();
// The bytes of a resource linked into the executable, or null (with an error
// line) when there is none. The memory belongs to the executable image.
const void* Framework_LoadResource(const StringRef& name, const StringRef& type, uint32& size);

// Milliseconds since the first call (which returns 0), on a monotonic clock.
uint64 Framework_GetElapsedMS();
