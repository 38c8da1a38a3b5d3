#pragma once
// Folders: create, remove, list, and the process's well-known folders. Paths
// are UTF-8 with the native separator.
#include "Core/Platform/PlatformError.h"

namespace Platform {

// Creates one folder; its parent must exist.
Error MakeFolder(const char* path);
// Removes one empty folder.
Error RemoveFolder(const char* path);

// The system's folder for temporary files, without a trailing separator.
Error TempFolder(char* buffer, size_t size);
// The process's working directory.
Error CurrentFolder(char* buffer, size_t size);

// Lists the names in a folder that match a wildcard pattern: '*' any run of
// characters, '?' one character, "[...]" a set; "*.*" matches every name,
// with or without a dot. "." and ".." are never returned.
struct FolderListing {
  void* handle = nullptr;
  const char* pattern = nullptr;  // borrowed: must outlive the listing
};

// What a listed entry is. Links are never followed: a link is a kLink
// whatever it points to (or does not).
enum class EntryKind : int32 {
  kFile,    // a regular file
  kFolder,
  kLink,
  kOther    // a FIFO, socket or device: nothing to read as a file
};

struct FolderEntry {
  char name[1024];  // the bytes as the system gives them, zero-terminated
  EntryKind kind;
};

Error OpenFolderListing(const char* folder, const char* pattern, FolderListing& out);
// False at the end of the listing (error Ok) or on a failure (error set).
bool NextFolderEntry(FolderListing& listing, FolderEntry& entry, Error& error);
Error CloseFolderListing(FolderListing& listing);

}  // namespace Platform
