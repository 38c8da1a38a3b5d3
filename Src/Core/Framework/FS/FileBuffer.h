#pragma once
// A whole file held read-only in memory. Opened by
// FS_Core::OpenFileBufferRead, owned by the caller until
// FS_Core::CloseFileBuffer. Large files are mapped; small ones are read into
// a block of the FS heap, since mapping and unmapping a few pages costs more
// than copying them (an unmap has to reach every core the process runs on).
#include "Core/Lib/Text/String.h"
#include "Core/Platform/File.h"
#include "Core/Platform/FileMapping.h"

struct FileBuffer {
  struct PlatformPart {
    Platform::FileHandle file = Platform::kInvalidFile;
    Platform::FileMapping fileView;  // empty for an empty or a small file
  };
  // Files below this size are read, not mapped.
  static constexpr uint64 kReadBelowSize = 256 * 1024;

  const uint8* data = nullptr;  // null for an empty file
  uint64 size = 0;
  String name;  // resolved path
  PlatformPart platform;
  uint8* readCopy = nullptr;  // a small file's bytes, owned
};
