#pragma once
// Whole files mapped read-only into memory.
#include "Core/Platform/File.h"

namespace Platform {

struct FileMapping {
  const void* data = nullptr;
  uint64 size = 0;
  // The system's mapping object where it has one apart from the view;
  // kInvalidFile where the view is all there is.
  int64 handle = kInvalidFile;
};

// Maps the first `size` bytes of an open file (size > 0). The mapping stays
// valid after the file is closed.
Error MapFileReadOnly(FileHandle file, uint64 size, FileMapping& out);
Error UnmapFile(FileMapping& mapping);

}  // namespace Platform
