#pragma once
// What a path names, and the operations on a file by its path rather than an
// open handle. Paths are UTF-8 with the native separator.
#include "Core/Platform/PlatformError.h"

namespace Platform {

struct FolderListing;

struct PathInfo {
  bool isFolder = false;
  // A regular file: not a folder, link, FIFO, socket or device.
  bool isRegularFile = false;
  // Nobody may write to it (no write permission bit at all).
  bool isReadOnly = false;
  uint64 size = 0;
};

// Fails (with the system's "no such file" code) when nothing is at the path.
// A symbolic link reports what it points to.
Error QueryPathInfo(const char* path, PathInfo& info);
// The same for an entry of an open folder listing, by its name in that
// folder: the system does not walk the whole path again for every file.
Error QueryPathInfoIn(const FolderListing& listing, const char* name, PathInfo& info);
// The same for the directory entry itself: a symbolic link reports the link,
// whose own permissions say nothing about its target.
Error QueryEntryInfo(const char* path, PathInfo& info);
// Gives the owner write permission back (readOnly false) or takes every
// write permission away (true); the other permission bits stay.
Error SetPathReadOnly(const char* path, bool readOnly);
// Deletes a file (or a symbolic link itself, never its target).
Error EraseFile(const char* path);
// Renames a file or folder, replacing an existing file at `to`.
Error RenamePath(const char* from, const char* to);

}  // namespace Platform
