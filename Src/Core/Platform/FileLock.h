#pragma once
// Advisory locks on whole open files, respected by every process of this
// program: a writer holds one while its file is incomplete, a sender while it
// sends. A lock belongs to the handle it was taken on: closing the handle
// releases it, and so does the end of the process, however it ends, so a lock
// that can be taken means that its last holder is gone.
#include "Core/Platform/File.h"

namespace Platform {

enum class FileLockKind : int32 { kShared, kExclusive };

// Takes the lock without waiting; `taken` is false (and no error) when another
// handle holds a lock that conflicts. A handle that holds a lock already
// changes its kind.
Error TryLockFile(FileHandle file, FileLockKind kind, bool& taken);
// The same, waiting until the lock can be taken.
Error LockFile(FileHandle file, FileLockKind kind);
// True once the open file has no name left in any folder (it was deleted
// while open).
Error IsFileDeleted(FileHandle file, bool& deleted);
// Pushes a folder's entries (files created, renamed or removed in it) to the
// device, as FlushFile does for a file's bytes.
Error FlushFolder(const char* path);

}  // namespace Platform
