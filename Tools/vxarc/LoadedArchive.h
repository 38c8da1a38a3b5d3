#pragma once
// An archive file opened for reading by one vxarc command, freed with it.
#include "Core/Zips/Archive.h"
#include "ToolPaths.h"

class LoadedArchive {
 public:
  LoadedArchive() : archive(VX_NEW(Mem::kHeapArchive, Archive)) {}
  ~LoadedArchive() { VX_DELETE(Mem::kHeapArchive, archive); }
  LoadedArchive(const LoadedArchive&) = delete;
  LoadedArchive& operator=(const LoadedArchive&) = delete;

  // Maps the file and reads its table; false, with an error line, when the
  // file cannot be read or is not a sound archive.
  bool Load(const StringRef& path) { return archive->LoadFile(ToolPath_Absolute(path)); }
  Archive& operator*() const { return *archive; }
  Archive* operator->() const { return archive; }

 private:
  Archive* archive;
};
