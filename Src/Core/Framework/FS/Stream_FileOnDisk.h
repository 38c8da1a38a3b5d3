#pragma once
// The byte stream over a file opened by the file-system layer. The stream
// borrows the File: create it after the open, destroy it before CloseFile.
// Destroying it pushes the file's data to the device; the file stays open.
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Lib/Serialization/Stream.h"

class Stream_FileOnDisk : public Stream {
 public:
  // Mode and name (cut to the stream's name capacity) come from the file.
  Stream_FileOnDisk(File* file, Endian endian);
  ~Stream_FileOnDisk() override;

  bool Seek(int64 offset, SeekOrigin origin) override;
  int64 Tell() override;
  bool IsValid() override;
  void Flush() override;
  uint64 Read(void* destination, uint64 size) override;
  uint64 Write(const void* source, uint64 size) override;

  File* GetFile() const { return file; }

 private:
  File* file;
};
