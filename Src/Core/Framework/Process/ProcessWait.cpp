#include <atomic>
#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Framework/Process/Process.h"
#include "Core/Framework/Thread/Thread.h"
#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Text/Format.h"

namespace {

constexpr size_t kReadChunk = 8192;

// Stop requests for output readers, by process id: a waiter that could not
// end its child asks the reader to give up after its next read.
std::mutex gStopLock;
Dictionary<uint32, bool> gStopRequests;

// Takes back a stop request; true when there was one. The registry lives
// until the process exits, after the memory system has stopped, so it gives
// its storage back whenever it becomes empty. Called under gStopLock.
bool TakeStopRequest(uint32 processId) {
  if (!gStopRequests.Remove(processId)) return false;
  if (gStopRequests.IsEmpty()) gStopRequests.Clear();
  return true;
}

void ReportIfFailed(const Platform::Error& error, const char* context) {
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), context);
}

// A program that loses its children's exit codes loses every one of them:
// one line says so, rather than two error lines per child.
void ReportLostExitCode() {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  Output_Error(Format(_("the exit codes of child processes cannot be read, because {0}; they stay "
                        "unknown (reported once)"))
               << NarrowStringRef(Platform::ChildExitStatusLossCause()));
}

// Appends with a step that grows with the text, so long outputs are not
// copied over and over.
void AppendOutput(NarrowString& output, const char* bytes, size_t count) {
  int32 needed = output.Length() + int32(count) + 1;
  int32 capacity = output.Capacity() < 0 ? -output.Capacity() : output.Capacity();
  if (needed > capacity) {
    output.SetGranularity(output.Length() > int32(kReadChunk) ? output.Length() : int32(kReadChunk));
  }
  output.Append(NarrowStringRef(bytes, int32(count)));
}

uint32 ReadProcessOutput(void* argument) {
  ProcessHandle& handle = *static_cast<ProcessHandle*>(argument);
  char buffer[kReadChunk];
  for (;;) {
    size_t done = 0;
    Platform::Error error = Platform::ReadPipe(handle.stdoutReadHandle, buffer, sizeof(buffer), done);
    std::lock_guard<std::mutex> hold(gStopLock);
    if (TakeStopRequest(handle.pi.processId)) return 0;
    if (error.Failed() || done == 0) return 0;
    AppendOutput(*handle.output, buffer, done);
    if (!handle.terminateMarker.IsEmpty() &&
        EndsWith<char>(handle.terminateMarker.ToRef(), handle.output->ToRef())) {
      if (Platform::TerminateChildProcess(handle.pi).Failed()) {
        Format message(_("Couldn't terminate process {0}\n"));
        message << handle.pi.processId;
        Output_Print(message);
      }
      return 0;
    }
  }
}

}  // namespace

void Process_Wait(ProcessHandle& handle, int32& exitCode) {
  VX_ASSERT(handle.IsValid(), "Invalid process handle");

  ThreadData reader;
  if (handle.output && handle.stdoutReadHandle != Platform::kInvalidPipe) {
    NarrowFormat name(_n("ReadProcess {0}"));
    name << handle.pi.processId;
    Thread_Create(name.Data(), ReadProcessOutput, kThreadPriorityNormal, &handle, reader);
    Thread_Resume(reader);
  }

  Platform::Error waited = Platform::WaitChildProcess(handle.pi);
  int32 code = exitCode;
  Platform::Error read = waited;
  if (Platform::ChildExitStatusLost(waited)) {
    ReportLostExitCode();
  } else {
    ReportIfFailed(waited, "::WaitForSingleObject( handle.pi.hProcess, timeOut )");
    read = Platform::ChildExitCode(handle.pi, code);
    if (Platform::ChildExitStatusLost(read)) ReportLostExitCode();
    else ReportIfFailed(read, "::GetExitCodeProcess( handle.pi.hProcess, &code )");
  }
  if (!read.Failed()) exitCode = code;

  if (!read.Failed() && code == Platform::kStillActive) {
    if (!Process_Terminate(handle) && reader.handle) {
      std::lock_guard<std::mutex> hold(gStopLock);
      gStopRequests.Set(handle.pi.processId, true);
    }
  }
  // The reader appends to the output that Process_Close frees, so it must
  // have ended before this returns, whichever way the child went.
  if (reader.handle) {
    if (Platform::WaitThread(reader.handle).Failed()) {
      Framework_FatalError(_("::WaitForSingleObject( threadData.handle, INFINITE )"));
    }
    ReportIfFailed(Platform::CloseThread(reader.handle), "::CloseHandle( threadData.handle )");
    // A request the reader never saw must not stop a later child that gets
    // the same id.
    std::lock_guard<std::mutex> hold(gStopLock);
    TakeStopRequest(handle.pi.processId);
  }
}
