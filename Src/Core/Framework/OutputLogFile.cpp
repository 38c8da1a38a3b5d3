#include "Core/Framework/OutputLogFile.h"

#include <mutex>

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/File.h"
#include "Core/Platform/PathSeparator.h"
#include "Core/Platform/Process.h"

namespace {

constexpr int32 kLogPathCapacity = 260;
constexpr size_t kDirectoryCapacity = 4096;

// Guards the handle, so that a line written while another thread closes the
// log never lands in whatever file reuses the handle.
std::mutex logMutex;
Platform::FileHandle logFile = Platform::kInvalidFile;
tchar logPath[kLogPathCapacity];

// Rooted as path texts are everywhere in the framework: a separator or a
// drive colon in one of the first two places.
bool IsRooted(const StringRef& path) {
  for (int32 i = 0; i < 2 && i < path.Length(); ++i) {
    tchar ch = path[i];
    if (ch == _c('\\') || ch == _c('/') || ch == _c(':')) return true;
  }
  return false;
}

// A relative name is taken from the working folder, the default base path.
void ResolvePath(const StringRef& name, ScratchString& full) {
  if (!IsRooted(name)) {
    char directory[kDirectoryCapacity];
    if (!Platform::CurrentDirectory(directory, sizeof(directory)).Failed()) {
      full.Append(NarrowStringRef(directory));
      if (full.Length() > 0 && full[full.Length() - 1] != Platform::kPathSeparator)
        full.Append(Platform::kPathSeparator);
    }
  }
  full.Append(name);
  for (int32 i = 0; i < full.Length(); ++i)
    if (full[i] == Platform::kOtherPathSeparator) full[i] = Platform::kPathSeparator;
}

void CopyPath(const StringRef& path) {
  int32 count = path.Length() < kLogPathCapacity - 1 ? path.Length() : kLogPathCapacity - 1;
  for (int32 i = 0; i < count; ++i) logPath[i] = path[i];
  logPath[count] = 0;
}

// Reports a failed log operation to every sink but the log itself, which is
// what failed.
void ReportWithoutLog(int32 code, const char* context) {
  OutputFlagsScope scope(Output_GetThreadFlags() & ~uint32(kOutputLogFile));
  Framework_ReportWin32Error(uint32(code), context);
}

}  // namespace

bool OutputLogFile_Open(const StringRef& name) {
  ScratchString full;
  ResolvePath(name, full);
  // A log in a folder of its own ("logs\\run.log") gets that folder.
  FS_Core::CreateFolder(FS_Core::GetParentFolder(full));
  ToUtf8 path(full);
  Platform::FileHandle handle = Platform::kInvalidFile;
  Platform::Error error = Platform::OpenFile(path.Data(), Platform::FileOpenMode::kWrite, handle);
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (!error.Failed()) logFile = handle;
    CopyPath(error.Failed() ? name : StringRef(full));
  }
  if (error.Failed()) {
    NarrowFormat context(_n("{0}({1})"));
    context << error.call << path.Ref();
    ReportWithoutLog(error.code, context.Data());
    return false;
  }
  return true;
}

void OutputLogFile_Close() {
  Platform::Error error;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile == Platform::kInvalidFile) return;
    error = Platform::CloseFile(logFile);
    logFile = Platform::kInvalidFile;
  }
  if (error.Failed()) ReportWithoutLog(error.code, "CloseHandle( file->platform.file )");
}

bool OutputLogFile_IsOpen() {
  std::lock_guard<std::mutex> lock(logMutex);
  return logFile != Platform::kInvalidFile;
}

void OutputLogFile_Write(const char* utf8, size_t size) {
  Platform::Error error;
  {
    std::lock_guard<std::mutex> lock(logMutex);
    if (logFile == Platform::kInvalidFile || size == 0) return;
    size_t done = 0;
    error = Platform::WriteFile(logFile, utf8, size, done);
    // Each line reaches the disk before the next: a crash loses nothing printed.
    if (!error.Failed()) Platform::FlushFile(logFile);
  }
  if (error.Failed()) {
    ToUtf8 path{StringRef(logPath)};
    NarrowFormat context(_n("WriteFile({0}, {1} bytes)"));
    context << path.Ref() << uint64(size);
    ReportWithoutLog(error.code, context.Data());
  }
}

const tchar* OutputLogFile_GetPath() { return logPath; }
