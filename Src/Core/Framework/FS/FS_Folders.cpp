// Creating, listing and removing folders, and the temporary folder.
#include <algorithm>

#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Platform/FileInfo.h"
#include "Core/Platform/Folder.h"

namespace {

struct ListedEntry {
  String name;
  bool isFolder = false;
};

String JoinName(const StringRef& folder, const StringRef& name) {
  String full(folder);
  if (!full.IsEmpty() && !FS_IsSeparator(full[full.Length() - 1])) full += Platform::kPathSeparator;
  full += name;
  return full;
}

// The matching entries of one folder, sorted by name so that listings do not
// depend on the order in which the system happens to keep them.
bool ReadFolder(const String& folder, const StringRef& pattern, Array<ListedEntry>& entries) {
  ToUtf8 narrowPattern(pattern);
  Platform::FolderListing listing;
  if (Platform::OpenFolderListing(SystemPath(folder).CStr(), narrowPattern.Data(), listing).Failed())
    return false;
  Platform::FolderEntry found;
  Platform::Error error;
  while (Platform::NextFolderEntry(listing, found, error)) {
    ListedEntry entry;
    entry.name.AppendConverted(NarrowStringRef(found.name));
    entry.isFolder = found.isFolder;
    entries.Add(entry);
  }
  // A listing that breaks off keeps what it found so far.
  Platform::Error closeError = Platform::CloseFolderListing(listing);
  if (closeError.Failed()) Framework_ReportWin32Error(uint32(closeError.code), "FindClose( find )");
  std::sort(entries.begin(), entries.end(), [](const ListedEntry& a, const ListedEntry& b) {
    return String::Compare(a.name, b.name) < 0;
  });
  return true;
}

void ListResolved(const String& folder, const StringRef& pattern, Array<String>& list,
                  uint32 flags) {
  Array<ListedEntry> entries;
  if (!ReadFolder(folder, pattern, entries)) return;
  for (const ListedEntry& entry : entries) {
    String full = JoinName(folder, entry.name);
    if (!entry.isFolder) {
      list.Add(full);
      continue;
    }
    // Dot-named folders (".git", ".cache") are somebody else's business.
    if (entry.name[0] == u'.') continue;
    if (flags & kRecursive) ListResolved(full, pattern, list, flags);
    if (flags & kFolders) list.Add(full);
  }
}

}  // namespace

namespace FS_Core {

void CreateFolder(const StringRef& path) {
  if (path.IsEmpty()) return;
  CreateFolder(GetParentFolder(path));
  // Already there (or a root): fine, that is what was asked for.
  Platform::MakeFolder(SystemPath(path).CStr());
}

void GetFileList(const StringRef& folder, const StringRef& pattern, Array<String>& list,
                 uint32 flags) {
  String resolved = MakeAbsolutePath(folder);
  if (GetVerbosity() > 0) Output_Print(Format(_("GetFileList({0})\n")) << resolved);
  int32 length = resolved.Length();
  if (length > 1 && FS_IsSeparator(resolved[length - 1])) resolved.Resize(length - 1);
  ListResolved(resolved, pattern, list, flags);
}

bool DeleteFolder(const StringRef& folder) {
  if (folder.IsEmpty()) return false;
  String resolved = MakeAbsolutePath(folder);
  SystemPath systemPath(resolved);
  // The entry itself, not what it points to: a link to a folder is no
  // folder to empty, or the emptying would reach outside the given path.
  Platform::PathInfo info;
  if (Platform::QueryEntryInfo(systemPath.CStr(), info).Failed()) return true;
  if (!info.isFolder) {
    NarrowFormat text(_n("{0} is not a folder"));
    text << resolved;
    Framework_ReportWin32Error(0, text.Data());
    return false;
  }

  Array<String> files;
  GetFileList(resolved, _("*.*"), files, kRecursive);
  for (const String& file : files)
    if (!RemoveFile(file, false)) return false;

  // Every sub-folder comes after its own contents, so children go first.
  Array<String> folders;
  GetFileList(resolved, _("*"), folders, kRecursive | kFolders);
  folders.Add(resolved);
  for (const String& path : folders) {
    Platform::Error error = Platform::RemoveFolder(SystemPath(path).CStr());
    if (error.Failed()) {
      NarrowFormat text(_n("RemoveDirectory('{0}')"));
      text << path;
      Framework_ReportWin32Error(uint32(error.code), text.Data());
      return false;
    }
  }
  return true;
}

String GetTempFolder() {
  char buffer[1024];
  Platform::Error error = Platform::TempFolder(buffer, sizeof(buffer));
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "result");
    return String();
  }
  String folder;
  folder.AppendConverted(NarrowStringRef(buffer));
  if (folder.IsEmpty() || !FS_IsSeparator(folder[folder.Length() - 1]))
    folder += Platform::kPathSeparator;
  return folder;
}

}  // namespace FS_Core
