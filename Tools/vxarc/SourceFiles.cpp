#include "SourceFiles.h"

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/FileInfo.h"
#include "Core/Platform/Folder.h"
#include "Core/Platform/PathSeparator.h"
#include "ToolPaths.h"

namespace {

void ReportFailure(const Platform::Error& error, const StringRef& path) {
  Framework_ReportWin32Error(uint32(error.code), error.call);
  Output_Error(Format(_("cannot read '{0}'")) << FS_ShownName(path));
}

String Join(const StringRef& first, tchar separator, const StringRef& second) {
  String joined(first);
  if (!joined.IsEmpty()) joined.Append(separator);
  joined.Append(second);
  return joined;
}

void Skip(const StringRef& path, const StringRef& why) {
  Output_Warning(Format(_("skipping '{0}': {1}")) << FS_ShownName(path) << why);
}

// A listed entry that is no folder: packed when it is, or links to, a regular
// file; skipped with a warning otherwise.
void GatherEntry(const Platform::FolderListing& listing, const Platform::FolderEntry& entry,
                 const String& path, const String& entryName, Array<SourceFile>& files) {
  if (entry.kind == Platform::EntryKind::kOther) {
    Skip(path, _("not a regular file (a FIFO, socket or device)"));
    return;
  }
  // The listing never follows links; what a link points to is asked here,
  // of the listed folder by the entry's name.
  Platform::PathInfo info;
  Platform::Error infoError = Platform::QueryPathInfoIn(listing, entry.name, info);
  if (infoError.Failed()) {
    Skip(path, _("it cannot be read (a dangling link?)"));
  } else if (info.isFolder) {
    Skip(path, _("a symbolic link to a folder"));
  } else if (!info.isRegularFile) {
    Skip(path, _("a symbolic link to a FIFO, socket or device"));
  } else {
    SourceFile* file = files.AddSlot();
    file->path = path;
    file->name = entryName;
    file->size = info.size;
  }
}

bool GatherFolder(const String& folder, const String& prefix, Array<SourceFile>& files) {
  Platform::FolderListing listing;
  Platform::Error error = Platform::OpenFolderListing(SystemPath(folder).CStr(), "*", listing);
  if (error.Failed()) {
    ReportFailure(error, folder);
    return false;
  }

  bool gathered = true;
  Platform::FolderEntry entry;
  while (gathered && Platform::NextFolderEntry(listing, entry, error)) {
    // Whatever bytes the name holds, it leads back to exactly this entry.
    String name = FS_TextFromSystem(NarrowStringRef(entry.name));
    String path = Join(folder, Platform::kPathSeparator, name);
    String entryName = Join(prefix, u'/', name);
    if (entry.kind == Platform::EntryKind::kFolder) gathered = GatherFolder(path, entryName, files);
    else GatherEntry(listing, entry, path, entryName, files);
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
  Platform::PathInfo info;
  Platform::Error error = Platform::QueryPathInfo(SystemPath(path).CStr(), info);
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
    if (files.Count() == before)
      Output_Warning(Format(_("'{0}' holds no files")) << FS_ShownName(operand));
    return true;
  }
  if (!info.isRegularFile) {
    // Named on purpose, so not passed over quietly: reading it could block.
    Output_Error(Format(_("'{0}' is not a regular file (a FIFO, socket or device)"))
                 << FS_ShownName(operand));
    return false;
  }
  SourceFile* file = files.AddSlot();
  file->path = path;
  file->name = ToolPath_StoredFolderName(operand);
  file->size = info.size;
  return true;
}
