/*
 * Opens a file as a FileBuffer and frees one. OpenFileBufferRead resolves the path, opens and
 * measures the file, then builds one of three forms: an empty file gets a buffer with no data and
 * no handle, a file below kReadBelowSize is read into an owned heap block in readCopy, and a
 * larger one is mapped read-only with its handle kept in the buffer. CloseFileBuffer undoes each
 * part only if it is set, so a buffer from any branch can be passed to it.
 */
#include "Core/Framework/FS/FileBuffer.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ErrorCodes.h"

namespace FS_Core {

FileBuffer* OpenFileBufferRead(const StringRef& path) {
  String name = MakeAbsolutePath(path);
  if (GetVerbosity() > 1) Output_Print(Format(_("OpenFileBufferRead({0})\n")) << name);

  // Callers say in their own words that a file could not be opened; only
  // why a path that is there is no file to read is said here.
  Platform::FileHandle handle;
  Platform::Error openError =
      Platform::OpenFile(SystemPath(name).CStr(), Platform::FileOpenMode::kRead, handle);
  if (openError.Failed()) {
    // Only this one cause is reported; any other open failure returns null silently and is left to
    // the caller.
    if (openError.code == Platform::kErrorNotRegularFile) FS_ReportNotRegularFile(name);
    return nullptr;
  }
  uint64 size = 0;
  // The handle is closed here so a failed measurement leaks nothing; no report is made.
  if (Platform::GetFileSize(handle, size).Failed()) {
    Platform::CloseFile(handle);
    return nullptr;
  }

  FileBuffer* buffer = VX_NEW(Mem::kHeapFS, FileBuffer);
  buffer->name = static_cast<String&&>(name);
  // The caller gets data null and size 0, and CloseFileBuffer finds nothing to unmap, free or
  // close.
  if (size == 0) {
    // Nothing to map: an empty file has no view at all.
    Platform::CloseFile(handle);
    return buffer;
  }
  // With the 256 KiB limit, a 100 KiB file is copied into the heap, while a 300 KiB file is
  // mapped.
  if (size < FileBuffer::kReadBelowSize) {
    buffer->readCopy = static_cast<uint8*>(Mem::Alloc(Mem::kHeapFS, size_t(size), 0, __FILE__, __LINE__));
    size_t got = 0;
    Platform::Error error = Platform::ReadFile(handle, buffer->readCopy, size_t(size), got);
    Platform::CloseFile(handle);
    // The handle is already closed at this point, so only the copy and the buffer are released.
    if (error.Failed()) {
      NarrowFormat text(_n("ReadFile({0}, {1} bytes)"));
      text << FS_ShownName(path) << size;
      Framework_ReportWin32Error(uint32(error.code), text.Data());
      Mem::Free(Mem::kHeapFS, buffer->readCopy, __FILE__, __LINE__);
      VX_DELETE(Mem::kHeapFS, buffer);
      return nullptr;
    }
    // A file cut short since it was measured holds what was there to read.
    buffer->data = buffer->readCopy;
    // The size is what the read returned, which may be below the measured size.
    buffer->size = got;
    return buffer;
  }
  // The name was moved into the buffer, so failures here report the path as it was given.
  Platform::Error error = Platform::MapFileReadOnly(handle, size, buffer->platform.fileView);
  if (error.Failed()) {
    NarrowFormat text(_n("MapViewOfFile('{0}')"));
    text << FS_ShownName(path);
    Framework_ReportWin32Error(uint32(error.code), text.Data());
    Platform::CloseFile(handle);
    VX_DELETE(Mem::kHeapFS, buffer);
    return nullptr;
  }
  // The handle stays open while the view exists; CloseFileBuffer unmaps first and closes it after.
  buffer->platform.file = handle;
  buffer->data = static_cast<const uint8*>(buffer->platform.fileView.data);
  buffer->size = size;
  return buffer;
}

// Accepts null. Unmaps, frees the copy, closes the handle, then deletes the buffer.
void CloseFileBuffer(FileBuffer* buffer) {
  if (!buffer) return;
  if (buffer->platform.fileView.data) {
    Platform::Error error = Platform::UnmapFile(buffer->platform.fileView);
    if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), "::UnmapViewOfFile( file->data )");
  }
  if (buffer->readCopy) Mem::Free(Mem::kHeapFS, buffer->readCopy, __FILE__, __LINE__);
  if (buffer->platform.file != Platform::kInvalidFile) {
    Platform::Error error = Platform::CloseFile(buffer->platform.file);
    if (error.Failed())
      Framework_ReportWin32Error(uint32(error.code), "::CloseHandle( file->platform.file )");
  }
  VX_DELETE(Mem::kHeapFS, buffer);
}

}  // namespace FS_Core
