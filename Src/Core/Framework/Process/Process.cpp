/*
 * Starts, ends and releases child processes through the Platform child-process layer, reporting
 * failed platform calls with a context string. Process_Start builds a command line with the path
 * in quotes and can set up a pipe for the child's output. When the start fails, it undoes that
 * setup with ForgetOutput so the handle stays empty. Process_Close releases the process and the
 * same output state. Process_Run chains start, Process_Wait and close.
 */
#include "Core/Framework/Process/Process.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"

namespace {

// Command lines can be long (many attachments); grow in big steps.
constexpr int32 kCommandLineGranularity = 32768;

void ReportIfFailed(const Platform::Error& error, const char* context) {
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), context);
}

// Gives back what a start that failed had set up, so the handle is empty.
void ForgetOutput(ProcessHandle& handle) {
  if (handle.stdoutReadHandle != Platform::kInvalidPipe) {
    Platform::ClosePipe(handle.stdoutReadHandle);
    handle.stdoutReadHandle = Platform::kInvalidPipe;
  }
  VX_DELETE(Mem::kHeapTool, handle.output);
  handle.output = nullptr;
}

}  // namespace

bool Process_Start(uint32 flags, const StringRef& arguments, const StringRef& executablePath,
                   const StringRef& workingFolder, ProcessHandle& handle) {
  VX_ASSERT(!handle.IsValid(), "Process already running");

  String commandLine;
  commandLine.SetGranularity(kCommandLineGranularity);
  if (!executablePath.IsEmpty()) {
    String path(executablePath);
    path.StripQuotes();
    commandLine.Append(_c('"'));
    commandLine.Append(path);
    commandLine.Append(_c('"'));
  }
  // The separating space is added only after a path, so an empty path leaves the arguments as the
  // whole command line.
  if (!commandLine.IsEmpty()) commandLine.Append(_c(' '));
  commandLine.Append(arguments);

  Platform::ChildProcessOptions options;
  options.inheritHandles = (flags & kProcessInheritHandles) != 0;
  options.noWindow = (flags & kProcessNoWindow) != 0;
  options.keepExitStatus = (flags & kProcessKeepExitCode) != 0;
  Platform::PipeHandle writeHandle = Platform::kInvalidPipe;
  if (flags & kProcessCaptureOutput) {
    // The read end stays in the handle for the output reader, and the write end becomes the
    // child's standard output.
    ReportIfFailed(Platform::CreatePipe(handle.stdoutReadHandle, writeHandle),
                   "CreatePipe( &handle.stdoutReadHandle, &writeHandle, &saAttr, 0 )");
    options.standardOutput = writeHandle;
    // The output string exists only when capturing; Process_Wait starts a reader only when it and
    // the read end are both set.
    handle.output = VX_NEW(Mem::kHeapTool, NarrowString);
  }

  // These UTF-8 copies must outlive StartChildProcess, because options holds only pointers to
  // their data.
  ToUtf8 line(commandLine);
  ToUtf8 folder(workingFolder);
  options.commandLine = line.Data();
  options.workingFolder = folder.Data();
  Platform::Error started = Platform::StartChildProcess(options, handle.pi);
  if (started.Failed()) {
    Framework_ReportWin32Error(uint32(started.code), "createProcessResult");
    Format message(_("Executing {0} {1}\n"));
    message << commandLine << flags;
    Output_Print(message);
  }

  // The child has its own copy; ours would keep the reader from ever seeing
  // the end of the output.
  if (writeHandle != Platform::kInvalidPipe) {
    ReportIfFailed(Platform::ClosePipe(writeHandle), "CloseHandle( writeHandle )");
  }
  // Runs after the write end is closed. It frees the read end and the output buffer only when the
  // start failed.
  if (started.Failed()) ForgetOutput(handle);
  return !started.Failed();
}

bool Process_Terminate(ProcessHandle& handle) {
  VX_ASSERT(handle.IsValid(), "Invalid process handle");
  Platform::Error error = Platform::TerminateChildProcess(handle.pi);
  ReportIfFailed(error, "terminateProcessResult");
  return !error.Failed();
}

void Process_Close(ProcessHandle& handle) {
  VX_ASSERT(handle.IsValid(), "Invalid process handle");
  ReportIfFailed(Platform::CloseChildProcess(handle.pi), "CloseHandle( handle.pi.hProcess )");
  ForgetOutput(handle);
}

bool Process_Run(const ProcessDesc& description, int32& exitCode) {
  // Set before the start, so a child that never starts leaves exitCode at 1.
  exitCode = 1;
  ProcessHandle handle;
  if (!Process_Start(description.flags, description.arguments, description.executablePath,
                     description.workingFolder, handle)) {
    return false;
  }
  Process_Wait(handle, exitCode);
  Process_Close(handle);
  return true;
}
