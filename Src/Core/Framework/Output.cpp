/*
 * Routes text to these sinks: the console, a per-thread hook, the debugger, the log file and IPC.
 * Each thread's sink flags and hook live in thread-local state, so one thread can narrow its
 * output without touching the others. Output_Init reads the command-line options once and opens
 * the log file. It also opens the IPC connection when a host and a nonzero port were given.
 * Output_Shutdown closes both and expects Output_Init to have run. Output_Write converts to UTF-8
 * once for the local sinks, Output_Print adds an IPC "LOG" record, and Output_Error and
 * Output_Warning build a prefixed line before printing it.
 */
#include "Core/Framework/Output.h"

#include <atomic>

#include "Core/Framework/Framework.h"
#include "Core/Framework/OutputIpc.h"
#include "Core/Framework/OutputLogFile.h"
#include "Core/Lib/Text/Conversions.h"
#include "Core/Platform/Console.h"
#include "Core/Platform/Debugger.h"

namespace {

// With these defaults, a thread that never set anything writes to every sink and has no hook.
struct ThreadOutput {
  uint32 flags = kOutputAll;
  OutputHook hook = nullptr;
  uint32 hookData = 0;
};
thread_local ThreadOutput threadOutput;

std::atomic<bool> initialized{false};

constexpr uint16 kDefaultIpcPort = 27897;
constexpr int32 kIpcTextCapacity = 256;

// Kept for tools that tell several programs apart; nothing here reads them.
tchar ipcPrefix[kIpcTextCapacity];
int32 progressId = 0;

// Copies at most capacity - 1 characters and always terminates. For example, capacity 256 and a
// 300-character text keep 255 characters and put 0 at index 255.
void CopyCut(tchar* target, int32 capacity, const StringRef& text) {
  int32 count = text.Length() < capacity - 1 ? text.Length() : capacity - 1;
  for (int32 i = 0; i < count; ++i) target[i] = text[i];
  target[count] = 0;
}

bool IsOption(const tchar* argument, const StringRef& name) {
  return String::ICompare(StringRef(argument), name) == 0;
}

void PrintHelp() {
  Output_WriteConsole(
      _("IPC:\n"
        "  -noLogToDisk = disable writing console output to $basepath$\\output.log\n"
        "  -logFile = fileName of the logFile, default is output.log\n"
        "  -host = name of host for IPC\n"
        "  -port = name of port for IPC\n"
        "  -ipcPrefix = unique prefix for IPC data\n"
        "  -progressId = unique numeric id used for IPC progress updates\n"
        "\n"));
}

}  // namespace

void Output_Init(int32 argc, const tchar* const* argv) {
  VX_ASSERT(!initialized.load(), "Already initialized");
  if (Framework_IsHelpRequested()) PrintHelp();

  StringRef logName = _("output.log");
  bool logToDisk = true;
  tchar host[kIpcTextCapacity] = {0};
  uint16 port = kDefaultIpcPort;
  ipcPrefix[0] = 0;
  progressId = 0;

  for (int32 i = 1; i < argc; ++i) {
    const tchar* argument = argv[i];
    // hasValue is true only when another argument follows, so the value options below never read
    // past argv. -noLogToDisk is tested first because it takes no value.
    bool hasValue = i + 1 < argc;
    if (IsOption(argument, _("-noLogToDisk"))) {
      logToDisk = false;
    } else if (!hasValue) {
      // An option that needs a value and comes last is ignored.
    } else if (IsOption(argument, _("-logFile"))) {
      logName = StringRef(argv[++i]);
    } else if (IsOption(argument, _("-host"))) {
      CopyCut(host, kIpcTextCapacity, StringRef(argv[++i]));
    } else if (IsOption(argument, _("-port"))) {
      int64 value = Text_ToInt64(StringRef(argv[++i]));
      // Values outside 0..65535 trip the assert. A port of 0 passes it but keeps IPC closed (see
      // the open below).
      VX_ASSERT(value >= 0 && value <= 65535, "Integer conversion out of range");
      port = uint16(value);
    } else if (IsOption(argument, _("-ipcPrefix"))) {
      CopyCut(ipcPrefix, kIpcTextCapacity, StringRef(argv[++i]));
    } else if (IsOption(argument, _("-progressId"))) {
      progressId = Text_ToInt32(StringRef(argv[++i]));
    }
  }

  if (logToDisk) OutputLogFile_Open(logName);
  // IPC opens only when -host was given and the port is nonzero. Without -port, the default port
  // applies.
  if (host[0] != 0 && port != 0) OutputIpc_Open(StringRef(host), port);
  initialized.store(true);
}

void Output_Shutdown() {
  VX_ASSERT(initialized.load(), "Not initialized");
  OutputLogFile_Close();
  OutputIpc_Close();
  initialized.store(false);
}

bool Output_IsInitialized() { return initialized.load(); }

void Output_WriteConsole(const StringRef& text) {
  ToUtf8 utf8(text);
  Platform::WriteStd(Platform::StdStream::kOutput, utf8.Data(), size_t(utf8.Length()));
}

void Output_Write(const StringRef& text) {
  ThreadOutput& state = threadOutput;
  uint32 flags = state.flags;
  // One conversion serves the console, the debugger and the log file.
  ToUtf8 utf8(text);
  if (flags & kOutputConsole)
    Platform::WriteStd(Platform::StdStream::kOutput, utf8.Data(), size_t(utf8.Length()));
  // The hook gets the original tchar text, not the UTF-8 copy.
  if (state.hook) state.hook(text, state.hookData);
  if (flags & kOutputDebugger) Platform::WriteDebuggerText(utf8.Data(), size_t(utf8.Length()));
  if (flags & kOutputLogFile) OutputLogFile_Write(utf8.Data(), size_t(utf8.Length()));
}

bool Output_SendIpc(const char* channel, const void* data, int64 byteCount) {
  if (!(threadOutput.flags & kOutputIpc)) return false;
  return OutputIpc_Send(channel, data, byteCount);
}

void Output_Print(const StringRef& text) {
  Output_Write(text);
  // The byte count is length times sizeof(tchar), so the IPC payload is the raw tchar text, not
  // UTF-8.
  Output_SendIpc("LOG", text.Data(), int64(text.Length()) * int64(sizeof(tchar)));
}

namespace {
// Built without the format engine, so that an error inside it can still be
// reported.
void PrintPrefixed(const StringRef& prefix, const StringRef& text) {
  ScratchString line(prefix);
  line.Append(text);
  line.Append(_c('\n'));
  Output_Print(line);
}
}  // namespace

void Output_Error(const StringRef& text) { PrintPrefixed(_("## ERROR: "), text); }
void Output_Warning(const StringRef& text) { PrintPrefixed(_("# warning: "), text); }

void Output_CloseLogFile() {
  if (!OutputLogFile_IsOpen()) return;
  // Printed before the close, so this is the last line the log receives.
  Output_Print(_("Closing logfile by request"));
  OutputLogFile_Close();
}

const tchar* Output_GetLogPath() { return OutputLogFile_GetPath(); }

uint32 Output_GetThreadFlags() { return threadOutput.flags; }
void Output_SetThreadFlags(uint32 flags) { threadOutput.flags = flags; }
void Output_SetThreadHook(OutputHook hook, uint32 hookData) {
  threadOutput.hook = hook;
  threadOutput.hookData = hookData;
}
void Output_GetThreadHook(OutputHook& hook, uint32& hookData) {
  hook = threadOutput.hook;
  hookData = threadOutput.hookData;
}
