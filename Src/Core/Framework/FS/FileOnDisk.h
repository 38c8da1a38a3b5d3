#pragma once
// An open file of the file-system layer, and the loops that move bytes between
// a buffer and it. Opened by FS_Core::OpenFileRead/OpenFileWrite, owned by the
// caller until FS_Core::CloseFile.
#include "Core/Lib/Serialization/Stream.h"
#include "Core/Lib/Text/String.h"
#include "Core/Platform/File.h"

// Called when a read or write fails, with the file's name and the size that
// was asked for; the system's error code is the thread's last error.
typedef void (*FileErrorReporter)(const StringRef& fileName, uint64 requestedSize);

// The standard reporters every opened file starts with: they print
// "WriteFile({0}, {1} bytes)" / "ReadFile({0}, {1} bytes)" as a failed
// system call.
void File_ReportWriteError(const StringRef& fileName, uint64 requestedSize);
void File_ReportReadError(const StringRef& fileName, uint64 requestedSize);

struct File {
  struct PlatformPart {
    Platform::FileHandle file = Platform::kInvalidFile;
  };

  uint64 size = 0;  // when opened; 0 for a file opened for writing
  StreamMode mode = StreamMode::kRead;
  String name;  // resolved (and, for writing, redirected) full path
  PlatformPart platform;
  FileErrorReporter onWriteError = File_ReportWriteError;
  FileErrorReporter onReadError = File_ReportReadError;

  StreamMode GetMode() const { return mode; }

  // Writes every byte or stops at the first failed call, which is reported
  // through onWriteError. Returns the count written. Write mode only.
  uint64 Write(const void* buffer, uint64 sizeInBytes);
  // Reads until sizeInBytes, the end of the file or a failed call (reported
  // through onReadError). Returns the count read. Read mode only.
  uint64 Read(void* buffer, uint64 sizeInBytes);
};
