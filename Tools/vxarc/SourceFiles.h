#pragma once
// The files that "vxarc create" packs: every file named on the command line
// and every file below every folder named there, each with its entry name.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Text/String.h"

struct SourceFile {
  String path;  // absolute
  String name;  // entry name, '/' separators
  uint64 size = 0;
};

// Appends the files of one command-line operand. A file is named by its file
// name; a folder's files by the folder's own name and their path below it
// (see ToolPath_StoredFolderName). Hidden files and folders are included;
// FIFOs, sockets and devices, symbolic links to folders or to them, and
// dangling links are skipped with a warning. False, with an error line, when
// the operand is no regular file or folder, or it or a folder below it cannot
// be read.
bool SourceFiles_Gather(const StringRef& operand, Array<SourceFile>& files);
