#pragma once
// Open files: the handful of operations every layer above needs. Paths are
// UTF-8 and already resolved by the caller.
#include "Core/Platform/PlatformError.h"

namespace Platform {

typedef int64 FileHandle;
constexpr FileHandle kInvalidFile = -1;

enum class FileOpenMode : int32 {
  kRead,       // existing regular file, read only (anything else is refused)
  kWrite,      // created afresh (truncated), write only; others may read it
  kReadWrite,  // existing file or created, read and write, not truncated
  kAppend      // created when missing, every write goes to the end
};

enum class SeekFrom : int32 { kBegin, kCurrent, kEnd };

// kRead refuses a folder (the folder code) and a FIFO, socket or device
// (kErrorNotRegularFile, ErrorCodes.h) without blocking on it.
Error OpenFile(const char* path, FileOpenMode mode, FileHandle& out);
// Reads/writes until `size` bytes are done, end of file or an error.
Error ReadFile(FileHandle file, void* buffer, size_t size, size_t& done);
Error WriteFile(FileHandle file, const void* buffer, size_t size, size_t& done);
// Pushes written data to the device.
Error FlushFile(FileHandle file);
Error CloseFile(FileHandle file);

// Moves the file position; `position` receives the new one.
Error SeekFile(FileHandle file, int64 offset, SeekFrom from, uint64& position);
Error GetFileSize(FileHandle file, uint64& size);
// Cuts the file to `size` bytes, or extends it with zeros.
Error SetFileSize(FileHandle file, uint64 size);

enum class FileAccessHint : int32 {
  kSequential,  // read front to back once: the system may read further ahead
  kDropCached   // written data goes to the device and the file's pages leave
                // the system's cache, so the next read comes from the device
};
// Tells the system how the file will be used. The advice changes speed only,
// never results; a system without such advice does nothing.
Error AdviseFileAccess(FileHandle file, FileAccessHint hint);

}  // namespace Platform
