#include "Core/Framework/OutputLogFile.h"

#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/FileLock.h"

namespace {

constexpr int32 kLogPathCapacity = 260;

// Guards the file, so that a line written while another thread closes the
// log never lands in whatever file reuses the handle.
std::mutex logMutex;
File* logFile = nullptr;
tchar logPath[kLogPathCapacity];

void CopyPath(const StringRef& path) {
  int32 count = path.Length() < kLogPathCapacity - 1 ? path.Length() : kLogPathCapacity - 1;
  for (int32 i = 0; i < count; ++i) logPath[i] = path[i];
  logPath[count] = 0;
}

// A failed log write is reported to every sink but the log itself, which is
// what failed (and whose lock the writer still holds).
void ReportLogWriteError(const StringRef& fileName, uint64 requestedSize) {
  OutputFlagsScope scope(Output_GetThreadFlags() & ~uint32(kOutputLogFile));
  File_ReportWriteError(fileName, requestedSize);
}

// Every process writing the log holds a shared lock on it. The first one
// starts it afresh; one that finds another already writing it appends, so
// neither cuts away the other's lines (every line is one write at the end).
void JoinLog(File* file) {
  Platform::FileHandle handle = file->platform.file;
  bool alone = false;
  Platform::Error error = Platform::TryLockFile(handle, Platform::FileLockKind::kExclusive, alone);
  // A device named as the log (/dev/null) has nothing to empty, and refuses.
  if (!error.Failed() && alone) Platform::SetFileSize(handle, 0);
  if (!error.Failed()) error = Platform::LockFile(handle, Platform::FileLockKind::kShared);
  // Without the lock the log still works; only the sharing is unguarded.
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), error.call);
}

}  // namespace

bool OutputLogFile_Open(const StringRef& name) {
  // The file-system layer resolves the name against the base path, creates
  // missing folders and reports a file that cannot be created. Opened to
  // append, and emptied only when no other process writes it (JoinLog).
  File* file = FS_Core::OpenFileAppend(name);
  if (file) JoinLog(file);
  std::lock_guard<std::mutex> lock(logMutex);
  if (file) {
    file->onWriteError = ReportLogWriteError;
    file->onReadError = File_ReportReadError;
    logFile = file;
  }
  CopyPath(file ? StringRef(file->name) : name);
  return file != nullptr;
}

void OutputLogFile_Close() {
  File* file;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    file = logFile;
    logFile = nullptr;
  }
  // Closed outside the lock: a failed close is printed, and printing must
  // not wait for the log it is closing.
  FS_Core::CloseFile(file);
}

bool OutputLogFile_IsOpen() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logFile != nullptr;
}

void OutputLogFile_Write(const char* utf8, size_t size) {
  std::lock_guard<std::mutex> lock(logMutex);
  if (!logFile || size == 0) return;
  // Each line reaches the disk before the next: a crash loses nothing printed.
  if (logFile->Write(utf8, size) == size) Platform::FlushFile(logFile->platform.file);
}

const tchar* OutputLogFile_GetPath() { return logPath; }
