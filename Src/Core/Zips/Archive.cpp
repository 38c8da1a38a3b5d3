// Construction and destruction, shared by the writing and the reading side.
#include "Core/Zips/Archive.h"

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"

Archive::Archive() { verbose = GetBool(_("-verbose"), false); }

Archive::~Archive() {
  // Never finished: whatever was written must not look like an archive.
  if (IsValid()) Abandon(true);
  // A committed archive's file stays open, and locked, until now.
  CloseOutput();
  FS_Core::CloseFileBuffer(mappedFile);
  VX_DELETE(Mem::kHeapArchive, readBuffer);
}
