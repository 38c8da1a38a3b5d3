#pragma once
// A whole file mapped read-only into memory. Opened by
// FS_Core::OpenFileBufferRead, owned by the caller until
// FS_Core::CloseFileBuffer.
#include "Core/Lib/Text/String.h"
#include "Core/Platform/File.h"
#include "Core/Platform/FileMapping.h"

struct FileBuffer {
  struct PlatformPart {
    Platform::FileHandle file = Platform::kInvalidFile;
    Platform::FileMapping fileView;  // empty for an empty file
  };

  const uint8* data = nullptr;  // null for an empty file
  uint64 size = 0;
  String name;  // resolved path
  PlatformPart platform;
};
