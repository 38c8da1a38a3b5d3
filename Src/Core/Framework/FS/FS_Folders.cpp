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
  Platform::EntryKind kind = Platform::EntryKind::kFile;
};

String JoinName(const StringRef& folder, const StringRef& name) {
  String full(folder);
  if (!full.IsEmpty() && !FS_IsSeparator(full[full.Length() - 1])) full += Platform::kPathSeparator;
  full += name;
  return full;
}

// The matching entries of one folder, sorted by name so that listings do not
// depend on the order in which the system happens to keep them. Names are
// taken in the system name form: whatever bytes they hold, they lead back to
// exactly their entry.
bool ReadFolder(const String& folder, const StringRef& pattern, Array<ListedEntry>& entries) {
  ToUtf8 narrowPattern(pattern, TextForm::kSystemName);
  Platform::FolderListing listing;
  if (Platform::OpenFolderListing(SystemPath(folder).CStr(), narrowPattern.Data(), listing).Failed())
    return false;
  Platform::FolderEntry found;
  Platform::Error error;
  while (Platform::NextFolderEntry(listing, found, error)) {
    ListedEntry entry;
    entry.name = FS_TextFromSystem(NarrowStringRef(found.name));
    entry.kind = found.kind;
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

// withSpecialEntries: FIFOs, sockets and devices are listed too (to be
// deleted); otherwise they are skipped with a warning, since nothing that
// lists files wants to read them.
void ListResolved(const String& folder, const StringRef& pattern, Array<String>& list,
                  uint32 flags, bool withSpecialEntries) {
  Array<ListedEntry> entries;
  if (!ReadFolder(folder, pattern, entries)) return;
  for (const ListedEntry& entry : entries) {
    String full = JoinName(folder, entry.name);
    switch (entry.kind) {
      case Platform::EntryKind::kFile:
      // A link is an entry of its own, never followed: a listing stays inside
      // its tree, and deleting the tree deletes the link, not its target.
      case Platform::EntryKind::kLink:
        list.Add(full);
        break;
      case Platform::EntryKind::kOther:
        if (withSpecialEntries) {
          list.Add(full);
        } else {
          Output_Warning(Format(_("skipping '{0}': not a regular file (a FIFO, socket or device)"))
                         << FS_ShownName(full));
        }
        break;
      case Platform::EntryKind::kFolder:
        // Dot-named folders (".git", ".cache") are somebody else's business.
        if (entry.name[0] == u'.') break;
        if (flags & kRecursive) ListResolved(full, pattern, list, flags, withSpecialEntries);
        if (flags & kFolders) list.Add(full);
        break;
    }
  }
}

void ListFolder(const StringRef& folder, const StringRef& pattern, Array<String>& list,
                uint32 flags, bool withSpecialEntries) {
  String resolved = FS_Core::MakeAbsolutePath(folder);
  if (FS_Core::GetVerbosity() > 0) Output_Print(Format(_("GetFileList({0})\n")) << resolved);
  int32 length = resolved.Length();
  if (length > 1 && FS_IsSeparator(resolved[length - 1])) resolved.Resize(length - 1);
  ListResolved(resolved, pattern, list, flags, withSpecialEntries);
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
  ListFolder(folder, pattern, list, flags, false);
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
    text << FS_ShownName(resolved);
    Framework_ReportWin32Error(0, text.Data());
    return false;
  }

  // FIFOs, sockets and devices go too: removing one never opens it.
  Array<String> files;
  ListFolder(resolved, _("*.*"), files, kRecursive, true);
  for (const String& file : files)
    if (!RemoveFile(file, false)) return false;

  // Every sub-folder comes after its own contents, so children go first.
  Array<String> folders;
  ListFolder(resolved, _("*"), folders, kRecursive | kFolders, false);
  folders.Add(resolved);
  for (const String& path : folders) {
    Platform::Error error = Platform::RemoveFolder(SystemPath(path).CStr());
    if (error.Failed()) {
      NarrowFormat text(_n("RemoveDirectory('{0}')"));
      text << FS_ShownName(path);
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
  String folder = FS_TextFromSystem(NarrowStringRef(buffer));
  if (folder.IsEmpty() || !FS_IsSeparator(folder[folder.Length() - 1]))
    folder += Platform::kPathSeparator;
  return folder;
}

}  // namespace FS_Core
