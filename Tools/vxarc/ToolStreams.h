#pragma once
// The output streams that entries are inflated into: a file being extracted
// and a sink that only counts (for "vxarc test"). Both advance a progress
// line as bytes arrive.
#include "Core/Lib/Serialization/Stream.h"
#include "Core/Platform/ConfinedFile.h"

class ToolProgress;

class Stream_ExtractedFile : public Stream {
 public:
  // Writes to the temporary file of `file`, which the caller commits or
  // abandons afterwards.
  Stream_ExtractedFile(const StringRef& name, Platform::ConfinedFile& file, ToolProgress& progress);

  bool Seek(int64, SeekOrigin) override { return false; }
  int64 Tell() override { return int64(written); }
  bool IsValid() override { return file.file != Platform::kInvalidFile; }
  void Flush() override {}
  uint64 Read(void*, uint64) override { return 0; }
  // A failed write is reported and returns what was written before it.
  uint64 Write(const void* source, uint64 size) override;

 private:
  Platform::ConfinedFile& file;
  ToolProgress& progress;
  uint64 written = 0;
};

class Stream_Discard : public Stream {
 public:
  explicit Stream_Discard(ToolProgress& progress);

  bool Seek(int64, SeekOrigin) override { return false; }
  int64 Tell() override { return int64(written); }
  bool IsValid() override { return true; }
  void Flush() override {}
  uint64 Read(void*, uint64) override { return 0; }
  uint64 Write(const void*, uint64 size) override;

 private:
  ToolProgress& progress;
  uint64 written = 0;
};
