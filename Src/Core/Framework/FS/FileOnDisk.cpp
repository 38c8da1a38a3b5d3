/*
 * The default error reporters and File's read and write loops. Each loop splits a transfer into
 * system calls of at most kMaxTransfer bytes and advances a cursor by what each call moved. On a
 * failed call it stores the call's code as the thread's last error before calling the file's
 * reporter, and ReportFailedTransfer reads that code back before formatting anything.
 */
#include "Core/Framework/FS/FileOnDisk.h"

#include "Core/Framework/Assert.h"
#include "Core/Lib/Text/Format.h"

namespace {

// The most one system call is asked to move, so the loops behave the same on
// systems whose calls take a 32-bit count.
constexpr uint64 kMaxTransfer = 0xFFFFFFFFull;

void ReportFailedTransfer(const NarrowStringRef& pattern, const StringRef& fileName,
                          uint64 requestedSize) {
  // Formatting may touch errno; keep the failed call's code.
  uint32 code = uint32(Platform::LastErrorCode());
  NarrowFormat text(pattern);
  text << fileName << requestedSize;
  Framework_ReportWin32Error(code, text.Data());
}

}  // namespace

void File_ReportWriteError(const StringRef& fileName, uint64 requestedSize) {
  ReportFailedTransfer(_n("WriteFile({0}, {1} bytes)"), fileName, requestedSize);
}

void File_ReportReadError(const StringRef& fileName, uint64 requestedSize) {
  ReportFailedTransfer(_n("ReadFile({0}, {1} bytes)"), fileName, requestedSize);
}

uint64 File::Write(const void* buffer, uint64 sizeInBytes) {
  VX_ASSERT(GetMode() == StreamMode::kWrite, "Not in write mode");
  const uint8* cursor = static_cast<const uint8*>(buffer);
  uint64 totalWritten = 0;
  for (;;) {
    // A 5 GiB write goes out as one call of kMaxTransfer bytes, then one of the remaining bytes,
    // about 1 GiB.
    uint64 request = sizeInBytes - totalWritten;
    if (request > kMaxTransfer) request = kMaxTransfer;
    size_t written = 0;
    Platform::Error error = Platform::WriteFile(platform.file, cursor, size_t(request), written);
    if (error.Failed()) {
      Platform::SetLastErrorCode(error.code);
      onWriteError(name, request);
      return written;
    }
    cursor += written;
    totalWritten += written;
    // A call that moves fewer bytes than asked just leads to another call for the rest.
    if (totalWritten >= sizeInBytes) {
      VX_ASSERT(totalWritten == sizeInBytes, "Wrote more bytes than requested");
      break;
    }
  }
  return totalWritten;
}

uint64 File::Read(void* buffer, uint64 sizeInBytes) {
  VX_ASSERT(GetMode() == StreamMode::kRead, "Not in read mode");
  uint8* cursor = static_cast<uint8*>(buffer);
  uint64 totalRead = 0;
  // A zero-size read makes no system call and returns 0.
  while (totalRead < sizeInBytes) {
    uint64 request = sizeInBytes - totalRead;
    if (request > kMaxTransfer) request = kMaxTransfer;
    size_t got = 0;
    Platform::Error error = Platform::ReadFile(platform.file, cursor, size_t(request), got);
    if (error.Failed()) {
      Platform::SetLastErrorCode(error.code);
      onReadError(name, request);
      return got;
    }
    cursor += got;
    totalRead += got;
    // A call that returns fewer bytes than requested, including 0, means the end of the file and
    // ends the loop.
    if (totalRead >= sizeInBytes) {
      VX_ASSERT(totalRead == sizeInBytes, "Read more bytes than requested");
      break;
    }
    // The file ended early: hand back what there was.
    if (got < request) break;
  }
  return totalRead;
}
