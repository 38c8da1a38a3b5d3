#pragma once
// Everything the framework prints goes through here: console, a per-thread
// hook, the debugger, the UTF-8 log file and IPC records to a TCP listener.
#include "Core/Lib/Text/String.h"

enum OutputFlags : uint32 {
  kOutputConsole = 1,
  kOutputDebugger = 2,
  kOutputIpc = 4,
  kOutputLogFile = 8,
  kOutputAll = 15,
  // What code that itself writes to a sink narrows its thread to.
  kOutputLocalOnly = kOutputConsole | kOutputDebugger
};

typedef void (*OutputHook)(const StringRef& text, uint32 hookData);

void Output_Init(int32 argc, const tchar* const* argv);
void Output_Shutdown();
bool Output_IsInitialized();

// Local sinks only; the text is written unchanged.
void Output_Write(const StringRef& text);
// The console alone, whatever the thread's flags (help listings, prompts).
void Output_WriteConsole(const StringRef& text);
// Local sinks plus the "LOG" IPC channel. Callers supply their own line ends.
void Output_Print(const StringRef& text);
// "## ERROR: " + text + "\n"
void Output_Error(const StringRef& text);
// "# warning: " + text + "\n"
void Output_Warning(const StringRef& text);
bool Output_SendIpc(const char* channel, const void* data, int64 byteCount);
void Output_CloseLogFile();
// Full path of the log file (empty when none); read by the crash capture.
const tchar* Output_GetLogPath();

uint32 Output_GetThreadFlags();
void Output_SetThreadFlags(uint32 flags);
void Output_SetThreadHook(OutputHook hook, uint32 hookData);
// The calling thread's hook, so that threads working for it can print where
// it does.
void Output_GetThreadHook(OutputHook& hook, uint32& hookData);

// Narrows the calling thread's sinks for a scope and restores them after.
class OutputFlagsScope {
 public:
  explicit OutputFlagsScope(uint32 flags) : saved(Output_GetThreadFlags()) {
    Output_SetThreadFlags(flags);
  }
  ~OutputFlagsScope() { Output_SetThreadFlags(saved); }
  OutputFlagsScope(const OutputFlagsScope&) = delete;
  OutputFlagsScope& operator=(const OutputFlagsScope&) = delete;

 private:
  uint32 saved;
};
