// Opening, closing, measuring and deleting single files.
#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/ErrorCodes.h"
#include "Core/Platform/FileInfo.h"

namespace {

// Reports the failure with the path in its shown form. A path that is no regular file also gets
// the extra line from FS_ReportNotRegularFile.
void Report(const Platform::Error& error, const NarrowStringRef& pattern, const StringRef& path) {
  NarrowFormat text(pattern);
  text << FS_ShownName(path);
  Framework_ReportWin32Error(uint32(error.code), text.Data());
  if (error.code == Platform::kErrorNotRegularFile) FS_ReportNotRegularFile(path);
}

// Prints only when the verbosity exceeds `level`: level 0 traces show from "-fsVerbose 1", level 1
// traces only from 2.
void Trace(int32 level, const StringRef& pattern, const StringRef& path) {
  if (FS_Core::GetVerbosity() <= level) return;
  Format text(pattern);
  text << path;
  Output_Print(text);
}

// Opens a resolved path and measures it; on failure everything is reported
// and nothing stays open.
File* OpenResolved(String&& name, StreamMode mode, bool append = false) {
  // Runs for reads too. CreateFolder ignores failures, so a missing file still fails in OpenFile
  // below.
  FS_Core::CreateFolder(FS_Core::GetParentFolder(name));

  Platform::FileHandle handle;
  Platform::FileOpenMode openMode =
      mode == StreamMode::kRead ? Platform::FileOpenMode::kRead
      : append                  ? Platform::FileOpenMode::kAppend
                                : Platform::FileOpenMode::kWrite;
  // The name is converted to the native form only here, at the system call.
  Platform::Error error = Platform::OpenFile(SystemPath(name).CStr(), openMode, handle);
  if (error.Failed()) {
    Report(error, _n("CreateFile('{0}')"), name);
    return nullptr;
  }
  uint64 size = 0;
  error = Platform::GetFileSize(handle, size);
  // A failed size query closes the handle again, so nothing leaks on the null return.
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "GetFileSizeInBytes GetFileSize");
    Platform::Error closeError = Platform::CloseFile(handle);
    if (closeError.Failed()) Framework_ReportWin32Error(uint32(closeError.code), "::CloseHandle( h )");
    return nullptr;
  }

  // Owned by the caller and freed by CloseFile from the same heap. The name is moved in, leaving
  // the argument empty.
  File* file = VX_NEW(Mem::kHeapFS, File);
  file->size = size;
  file->mode = mode;
  file->name = static_cast<String&&>(name);
  file->platform.file = handle;
  return file;
}

}  // namespace

namespace FS_Core {

bool IsFile(const StringRef& path) {
  // Files are regular files: a FIFO, socket or device is none to read.
  Platform::PathInfo info;
  return Platform::QueryPathInfo(SystemPath(MakeAbsolutePath(path)).CStr(), info).code == 0 &&
         info.isRegularFile;
}

bool IsFolder(const StringRef& path) {
  Platform::PathInfo info;
  return Platform::QueryPathInfo(SystemPath(MakeAbsolutePath(path)).CStr(), info).code == 0 &&
         info.isFolder;
}

bool RemoveFile(const StringRef& path, bool quiet) {
  // Rejected before resolution; otherwise an empty path would resolve to the base path itself.
  if (path.IsEmpty()) return false;
  String name = MakeAbsolutePath(path);
  Trace(0, _("RemoveFile({0})\n"), name);

  SystemPath systemPath(name);
  Platform::PathInfo info;
  // The entry itself: deleting a link must not make its target writable.
  if (!Platform::QueryEntryInfo(systemPath.CStr(), info).Failed() && info.isReadOnly) {
    Platform::Error error = Platform::SetPathReadOnly(systemPath.CStr(), false);
    // A failure here is reported but does not stop the erase.
    if (error.Failed())
      Framework_ReportWin32Error(
          uint32(error.code),
          "::SetFileAttributes( name.c_str(), dwAttrib & (~FILE_ATTRIBUTE_READONLY))");
  }
  Platform::Error error = Platform::EraseFile(systemPath.CStr());
  if (error.Failed()) {
    // `quiet` only suppresses the report; the result is false either way.
    if (!quiet) Report(error, _n("DeleteFile('{0}')"), name);
    return false;
  }
  return true;
}

bool RenameFile(const StringRef& from, const StringRef& to) {
  String source = MakeAbsolutePath(from);
  String target = MakeAbsolutePath(to);
  if (GetVerbosity() > 0) Output_Print(Format(_("RenameFile({0}, {1})\n")) << source << target);
  Platform::Error error = Platform::RenamePath(SystemPath(source).CStr(), SystemPath(target).CStr());
  if (error.Failed()) {
    NarrowFormat text(_n("MoveFileEx('{0}', '{1}')"));
    text << FS_ShownName(source) << FS_ShownName(target);
    Framework_ReportWin32Error(uint32(error.code), text.Data());
    return false;
  }
  return true;
}

File* OpenFileRead(const StringRef& path) {
  String name = MakeAbsolutePath(path);
  Trace(1, _("OpenFileRead({0})\n"), name);
  return OpenResolved(static_cast<String&&>(name), StreamMode::kRead);
}

File* OpenFileWrite(const StringRef& path) {
  String name = MakeAbsolutePath(path);
  StringRef from = GetRedirectFrom();
  StringRef to = GetRedirectTo();
  // The substitution runs on the absolute name and only when both settings are given. For example,
  // from "/data" and to "/tmp/data" turn "/data/a.log" into "/tmp/data/a.log".
  if (!from.IsEmpty() && !to.IsEmpty()) name.Replace(from, to);
  Trace(0, _("OpenFileWrite({0})\n"), name);
  return OpenResolved(static_cast<String&&>(name), StreamMode::kWrite);
}

File* OpenFileAppend(const StringRef& path) {
  String name = MakeAbsolutePath(path);
  StringRef from = GetRedirectFrom();
  StringRef to = GetRedirectTo();
  if (!from.IsEmpty() && !to.IsEmpty()) name.Replace(from, to);
  Trace(0, _("OpenFileAppend({0})\n"), name);
  // Appending is still StreamMode::kWrite; the flag only selects FileOpenMode::kAppend.
  return OpenResolved(static_cast<String&&>(name), StreamMode::kWrite, true);
}

void CloseFile(File* file) {
  if (!file) return;
  if (file->platform.file != Platform::kInvalidFile) {
    Platform::Error error = Platform::CloseFile(file->platform.file);
    if (error.Failed())
      Framework_ReportWin32Error(uint32(error.code), "CloseHandle( file->platform.file )");
    // Reset before the delete, so the memory never holds a live handle.
    file->platform.file = Platform::kInvalidFile;
  }
  // Freed even when closing failed.
  VX_DELETE(Mem::kHeapFS, file);
}

// Opens directly, without the parent-folder creation or redirect of OpenResolved. Any close error
// is ignored, so the result reflects only the open and the size query.
bool GetFileSizeInBytes(const StringRef& path, uint64& size) {
  String name = MakeAbsolutePath(path);
  Platform::FileHandle handle;
  Platform::Error error =
      Platform::OpenFile(SystemPath(name).CStr(), Platform::FileOpenMode::kRead, handle);
  if (error.Failed()) {
    Report(error, _n("GetFileSizeInBytes CreateFile({0})"), name);
    return false;
  }
  error = Platform::GetFileSize(handle, size);
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), "GetFileSizeInBytes GetFileSize");
  Platform::CloseFile(handle);
  return !error.Failed();
}

}  // namespace FS_Core
