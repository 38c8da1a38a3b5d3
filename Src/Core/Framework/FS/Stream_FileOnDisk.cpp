/*
 * Stream_FileOnDisk forwards a Stream's calls to a borrowed File. Reads and writes go through
 * File's loops, so their failures reach that file's reporters; seeks, Tell and flushes act on the
 * platform handle directly and report their own failures.
 */
#include "Core/Framework/FS/Stream_FileOnDisk.h"

#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Format.h"

Stream_FileOnDisk::Stream_FileOnDisk(File* file, Endian endian)
    : Stream(file->name, file->mode, endian), file(file) {}

// Skipped when the file has no handle.
Stream_FileOnDisk::~Stream_FileOnDisk() {
  // Best effort: the owner closes the file and learns of failures there.
  if (file->platform.file != Platform::kInvalidFile) Platform::FlushFile(file->platform.file);
}

bool Stream_FileOnDisk::Seek(int64 offset, SeekOrigin origin) {
  // Any origin outside the three known ones is a fatal error.
  Platform::SeekFrom from;
  switch (origin) {
    case SeekOrigin::kCurrent: from = Platform::SeekFrom::kCurrent; break;
    case SeekOrigin::kEnd: from = Platform::SeekFrom::kEnd; break;
    case SeekOrigin::kBegin: from = Platform::SeekFrom::kBegin; break;
    default: Framework_FatalError(_("Unhandled type"));
  }
  uint64 position = 0;
  Platform::Error error = Platform::SeekFile(file->platform.file, offset, from, position);
  if (error.Failed()) {
    NarrowFormat text(_n("SetFilePointerEx({0}, {1})"));
    text << offset << int32(origin);
    Framework_ReportWin32Error(uint32(error.code), text.Data());
    return false;
  }
  return true;
}

// A seek by zero from the current position yields the position; on failure the error is reported
// and 0 is returned, the same value as the start.
int64 Stream_FileOnDisk::Tell() {
  uint64 position = 0;
  Platform::Error error =
      Platform::SeekFile(file->platform.file, 0, Platform::SeekFrom::kCurrent, position);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "Tell() SetFilePointerEx");
    return 0;
  }
  return int64(position);
}

// Valid means only that the File has a handle.
bool Stream_FileOnDisk::IsValid() { return file->platform.file != Platform::kInvalidFile; }

// Any failure of this flush is neither checked nor reported.
void Stream_FileOnDisk::Flush() { Platform::FlushFile(file->platform.file); }

uint64 Stream_FileOnDisk::Read(void* destination, uint64 size) {
  return file->Read(destination, size);
}

uint64 Stream_FileOnDisk::Write(const void* source, uint64 size) {
  return file->Write(source, size);
}
