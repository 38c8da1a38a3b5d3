#include "SourceFiles.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/FileInfo.h"
#include "Core/Platform/Folder.h"
#include "Core/Platform/PathSeparator.h"
#include "ToolPaths.h"

namespace {

void ReportFailure(const Platform::Error& error, const StringRef& path) {
  Framework_ReportWin32Error(uint32(error.code), error.call);
  Output_Error(Format(_("cannot read '{0}'")) << path);
}

String Join(const StringRef& first, tchar separator, const StringRef& second) {
  String joined(first);
  if (!joined.IsEmpty()) joined.Append(separator);
  joined.Append(second);
  return joined;
}

bool GatherFolder(const String& folder, const String& prefix, Array<SourceFile>& files) {
  ToUtf8 folderUtf8(folder);
  Platform::FolderListing listing;
  Platform::Error error = Platform::OpenFolderListing(folderUtf8.Data(), "*", listing);
  if (error.Failed()) {
    ReportFailure(error, folder);
    return false;
  }

  bool gathered = true;
  Platform::FolderEntry entry;
  while (gathered && Platform::NextFolderEntry(listing, entry, error)) {
    String name{NarrowStringRef(entry.name)};
    String path = Join(folder, Platform::kPathSeparator, name);
    String entryName = Join(prefix, u'/', name);
    if (entry.isFolder) {
      gathered = GatherFolder(path, entryName, files);
      continue;
    }
    // The listing never follows links; what a link points to is asked here.
    ToUtf8 pathUtf8(path);
    Platform::PathInfo info;
    Platform::Error infoError = Platform::QueryPathInfo(pathUtf8.Data(), info);
    if (infoError.Failed()) {
      Output_Warning(Format(_("skipping '{0}': it cannot be read (a dangling link?)")) << path);
    } else if (info.isFolder) {
      Output_Warning(Format(_("skipping '{0}': a symbolic link to a folder")) << path);
    } else {
      SourceFile* file = files.AddSlot();
      file->path = path;
      file->name = entryName;
      file->size = info.size;
    }
  }
  if (gathered && error.Failed()) {
    ReportFailure(error, folder);
    gathered = false;
  }
  Platform::CloseFolderListing(listing);
  return gathered;
}

}  // namespace

bool SourceFiles_Gather(const StringRef& operand, Array<SourceFile>& files) {
  String path = ToolPath_Absolute(operand);
  ToUtf8 pathUtf8(path);
  Platform::PathInfo info;
  Platform::Error error = Platform::QueryPathInfo(pathUtf8.Data(), info);
  if (error.Failed()) {
    ReportFailure(error, operand);
    return false;
  }
  if (info.isFolder) {
    // No trailing separators: entry paths are joined to it.
    while (path.Length() > 1 && path[path.Length() - 1] == Platform::kPathSeparator)
      path.Resize(path.Length() - 1);
    int32 before = files.Count();
    if (!GatherFolder(path, ToolPath_StoredFolderName(operand), files)) return false;
    if (files.Count() == before) Output_Warning(Format(_("'{0}' holds no files")) << operand);
    return true;
  }
  SourceFile* file = files.AddSlot();
  file->path = path;
  file->name = ToolPath_StoredFolderName(operand);
  file->size = info.size;
  return true;
}
