#pragma once
// Writing a file inside a folder tree without ever leaving it: what an
// archive extractor needs when the names come from someone else. The walk
// from the root opens one folder at a time and never follows a symbolic link,
// so a link planted in the tree cannot redirect the write. The content goes to
// a fresh temporary file beside the target and is renamed into place on
// commit: an existing file, link or hard link at the target is replaced, never
// written through, and a failed write leaves nothing half-done behind.
#include "Core/Platform/File.h"

namespace Platform {

constexpr size_t kConfinedNameCapacity = 1024;

struct ConfinedFile {
  FileHandle file = kInvalidFile;    // the temporary file, open for writing
  FileHandle folder = kInvalidFile;  // the folder that holds it
  char temporaryName[64] = {0};
  char finalName[kConfinedNameCapacity] = {0};
};

// Creates a temporary file for relativePath (UTF-8, '/' separators) below
// the folder root, making missing folders on the way. Fails with the system's
// "invalid argument" code for a rooted path or an empty, "." or ".."
// component, and with the system's code for a component that is a symbolic
// link or not a folder.
Error CreateConfinedFile(const char* root, const char* relativePath, ConfinedFile& out);
// Closes the temporary file and renames it to its final name.
Error CommitConfinedFile(ConfinedFile& file);
// Closes and removes the temporary file.
void AbandonConfinedFile(ConfinedFile& file);

}  // namespace Platform
