#pragma once
// Where the packer reads an entry's content from: windows of a file, never
// the whole file at once, so memory stays flat whatever the file's size.
// Tests hand the packer a source of their own to make a read fail at a
// chosen offset.
#include "Core/Lib/Text/String.h"

class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  // Fixed when the source is opened: a file that grows meanwhile is packed
  // up to this size, one that shrinks fails the read.
  virtual uint64 Size() const = 0;
  // Reads exactly `count` bytes at `offset`. Several threads may call it at
  // once. False, after printing why the system refused, when fewer bytes
  // came; the caller says which entry failed.
  virtual bool ReadAt(uint64 offset, uint8* buffer, uint64 count) = 0;
};

class ArchiveSourceOpener {
 public:
  virtual ~ArchiveSourceOpener() = default;
  // Null when the path cannot be opened: quiet, except for a path that is no
  // regular file, which gets a line saying so. The caller deletes the source
  // with VX_DELETE on the archive heap.
  virtual ArchiveSource* Open(const StringRef& path) = 0;
};

// The file system's sources: a path resolved against the base path like
// every other one, read through one handle.
ArchiveSourceOpener& Archive_FileSourceOpener();
