// Writing an archive: Create, AddFile and the commit or abandonment in Close.
#include "Core/Framework/Checkpoint.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/Stream_FileOnDisk.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Hash/MurmurHash3.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Framework/FS/SystemPath.h"
#include "Core/Lib/Text/Path.h"
#include "Core/Lib/Text/Utf8.h"
#include "Core/Platform/File.h"
#include "Core/Platform/FileLock.h"
#include "Core/Platform/Uuid.h"
#include "Core/Zips/Archive.h"
#include "Core/Platform/FileInfo.h"
#include "Core/Zips/ArchivePacker.h"
#include "Core/Zips/ArchiveSource.h"

namespace {

constexpr uint32 kScratchNameSeed = 100;

// An entry name with '/' as its only separator. A backslash is one in the
// framework's names and in archives; so is one that came from a listed
// file name, where it was no separator on the disk.
String WithSlashes(const StringRef& name) {
  String slashed(name);
  for (int32 i = 0; i < slashed.Length(); ++i)
    if (slashed[i] == u'\\' || slashed[i] == Utf8::kEscapedBackslash) slashed[i] = u'/';
  return slashed;
}

bool HoldsEscapedBytes(const StringRef& name) {
  for (int32 i = 0; i < name.Length(); ++i)
    if (Utf8::IsEscapedByte(name[i])) return true;
  return false;
}

// A stored name with a ".." component would lead a reader out of the folder
// it extracts into.
bool ClimbsOut(const StringRef& slashed) {
  int32 start = 0;
  for (int32 i = 0; i <= slashed.Length(); ++i) {
    if (i < slashed.Length() && slashed[i] != u'/') continue;
    if (i - start == 2 && slashed[start] == u'.' && slashed[start + 1] == u'.') return true;
    start = i + 1;
  }
  return false;
}

// Compressed size as a whole percentage of the content, 0 for no content.
int32 CompressionRatio(uint64 compressedSize, uint64 uncompressedSize) {
  if (uncompressedSize == 0) return 0;
  return int32(float(double(compressedSize) / double(uncompressedSize) * 100.0));
}

bool EndsWithSeparator(const StringRef& path) {
  int32 length = path.Length();
  return length > 0 && (path[length - 1] == u'/' || path[length - 1] == u'\\');
}

// Opens the partial file and holds a lock on it for as long as it is open:
// a later run that can take the lock knows the writer is gone and the file
// can go. Such a run may just have deleted the file this open created, before
// the lock was taken; the file is then made again.
File* OpenLockedPartial(const StringRef& partial) {
  for (int32 attempt = 0; attempt < 3; ++attempt) {
    File* opened = FS_Core::OpenFileWrite(partial);
    if (!opened) return nullptr;
    bool deleted = false;
    Platform::Error error = Platform::LockFile(opened->platform.file, Platform::FileLockKind::kExclusive);
    if (!error.Failed()) error = Platform::IsFileDeleted(opened->platform.file, deleted);
    if (error.Failed()) {
      Framework_ReportWin32Error(uint32(error.code), error.call);
      FS_Core::CloseFile(opened);
      return nullptr;
    }
    if (!deleted) return opened;
    FS_Core::CloseFile(opened);
  }
  Output_Error(Format(_("'{0}' was deleted as soon as it was created")) << partial);
  return nullptr;
}

}  // namespace

bool Archive::Create(const StringRef& path) {
  VX_ASSERT(!IsValid(), "already opened");
  VX_ASSERT(mappedFile == nullptr && entries.IsEmpty(), "An archive is created only once");

  // A path that can only name a folder fails here rather than at the commit,
  // after all the work of adding the files, and leaves nothing behind.
  if (path.IsEmpty() || EndsWithSeparator(path)) {
    Output_Print(Format(_("Creating archive {0}\n")) << path);
    if (path.IsEmpty()) Output_Error(_("cannot create an archive at an empty path"));
    else Output_Error(Format(_("cannot create an archive at '{0}': the path names a folder")) << path);
    return false;
  }
  // Written under a name no "*.vxarc" listing matches until the commit.
  String partial(path);
  partial += StringRef(kArchivePartialSuffix);
  File* opened = OpenLockedPartial(partial);
  Output_Print(Format(_("Creating archive {0}\n")) << path);
  if (!opened) return false;

  file = opened;
  dataStream = VX_NEW(Mem::kHeapFS, Stream_FileOnDisk, file, Endian::kLittle);
  partialPath = file->name;
  archivePath = partialPath;
  archivePath.StripTrailing(StringRef(kArchivePartialSuffix));
  // The path as the file system resolved it (base path, redirection): an
  // existing folder there could never be replaced by the archive.
  if (FS_Core::IsFolder(archivePath)) {
    Output_Error(Format(_("cannot create an archive at '{0}': '{1}' is a folder")) << path << archivePath);
    FS_Core::RemoveFile(partialPath, true);
    CloseOutput();
    partialPath.Clear();
    archivePath.Clear();
    return false;
  }

  char uuid[Platform::kUuidTextSize];
  Platform::Error error = Platform::CreateRandomUuid(uuid);
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "result");
    // Without a name of its own the scratch folder would be the shared
    // parent of every archive's scratch files.
    Abandon(false);
    return false;
  }
  scratchPath = String(Path::Combine(Path::Combine(FS_Core::GetTempFolder(), _("_scratch")),
                                     String(NarrowStringRef(uuid))));
  if (verbose) Output_Print(Format(_("Creating scratch path in {0}\n")) << scratchPath);
  Framework_Checkpoint("archive-created");
  return FS_Core::DeleteFolder(scratchPath);
}

// Names that differ only in letter case share a scratch file.
String Archive::ScratchFileFor(const StringRef& entryName) const {
  int32 length = entryName.Length();
  Array<uint8> bytes;
  bytes.Preallocate(2 * length);
  String slashed = WithSlashes(entryName);
  for (int32 i = 0; i < length; ++i) {
    tchar unit = Text_ToLower(slashed[i]);
    bytes.Add(uint8(unit & 0xff));
    bytes.Add(uint8(unit >> 8));
  }
  uint32 hash = 0;
  MurmurHash3_32(bytes.Data(), bytes.Count(), kScratchNameSeed, &hash);
  String fileName(Format(_("{0%08}")) << Format_Hex(hash));
  fileName += _(".vxarc");
  return String(Path::Combine(scratchPath, fileName));
}

// Two workers must never write one scratch file at the same time: the second
// one is refused here, whether or not the first has created the file yet.
bool Archive::ClaimScratchFile(const String& scratchFile) {
  std::lock_guard<std::mutex> guard(lock);
  if (claimedScratchFiles.Contains(scratchFile) || FS_Core::IsFile(scratchFile)) return false;
  claimedScratchFiles.Set(scratchFile, 1);
  return true;
}

bool Archive::IsScratchFileClaimed(const String& scratchFile) const {
  std::lock_guard<std::mutex> guard(lock);
  return claimedScratchFiles.Contains(scratchFile);
}

void Archive::ReleaseScratchFile(const String& scratchFile) {
  std::lock_guard<std::mutex> guard(lock);
  claimedScratchFiles.Remove(scratchFile);
}

bool Archive::CheckNewEntry(const StringRef& entryName, String& shownName, String& slashed,
                            String& scratchFile) const {
  if (!IsValid() || entryName.IsEmpty()) return false;
  // Names are shown as they were given; one read from a folder listing may
  // hold bytes that are no UTF-8, shown escaped.
  shownName = FS_ShownName(entryName);
  slashed = WithSlashes(entryName);
  // Checked in the stored form too: a file named "\x" or "..\x" on the
  // disk would otherwise become an entry "/x" or "../x", which an extractor
  // writes outside its folder.
  if (Path::IsPathRooted(entryName) || slashed[0] == u'/') {
    Output_Error(Format(_("storing an absolute path '{0}'")) << shownName);
    return false;
  }
  if (ClimbsOut(slashed)) {
    Output_Error(Format(_("'{0}' cannot be stored: its '..' would lead out of the archive"))
                 << shownName);
    return false;
  }
  if (HoldsEscapedBytes(entryName)) {
    // Entry names are UTF-8; a name that is not would be stored mangled, and
    // never found nor extracted under its own name.
    Output_Error(Format(_("'{0}' cannot be stored: the name is not UTF-8")) << shownName);
    return false;
  }
  if (entryName.Length() > kMaxNameLength) {
    Output_Error(Format(_("'{0}' is {1} characters too long"))
                 << shownName << (entryName.Length() - kMaxNameLength));
    return false;
  }
  // The scratch folder is this archive's own (a new UUID), so its files are
  // exactly the claimed ones: asking the claims spares a look at the disk
  // for every file added.
  scratchFile = ScratchFileFor(entryName);
  if (IsScratchFileClaimed(scratchFile)) {
    Output_Error(Format(_("'{0}' already exists")) << shownName);
    return false;
  }
  return true;
}

bool Archive::AddFile(const StringRef& sourcePath, const StringRef& entryName) {
  if (!IsValid() || entryName.IsEmpty()) return false;
  Array<ArchivePackItem> items;
  ArchivePackItem* item = items.AddSlot();
  item->source = sourcePath;
  item->name = entryName;
  // Only decides whether helpers are worth starting; the opened file's own
  // size is what is packed.
  Platform::PathInfo info;
  if (!Platform::QueryPathInfo(SystemPath(FS_Core::MakeAbsolutePath(sourcePath)).CStr(), info).Failed())
    item->size = info.size;
  return AddFiles(items);
}

bool Archive::AddFiles(const Array<ArchivePackItem>& items, ArchivePackObserver* observer) {
  if (!IsValid()) return false;
  if (items.IsEmpty()) return true;
  ArchivePacker packer(*this, sourceOpener ? *sourceOpener : Archive_FileSourceOpener(), observer);
  // One entry of one piece is deflated on the calling thread alone.
  bool oneTask = items.Count() == 1 && items[0].size <= kArchivePieceSize;
  return packer.Pack(items, oneTask ? 1 : Workers());
}

void Archive::AddEntry(ArchiveTOCEntry&& entry, const String& shownName) {
  bool inMemory = entry.memoryBlock != nullptr;
  uint64 size = entry.uncompressedSize;
  uint64 compressedSize = entry.compressedSize;
  std::lock_guard<std::mutex> guard(lock);
  *entries.AddSlot() = static_cast<ArchiveTOCEntry&&>(entry);
  int32 position = entries.Count() - 1;
  header.totalUncompressedSize += size;
  // A later entry of the same name is the one found by name.
  nameIndex.Set(entries[position].name, position);
  if (verbose) {
    Output_Print(Format(_("ARC:{0} {1} bytes ({2}%) {3}\n"))
                 << (inMemory ? _("MEM") : _("DSK")) << size
                 << CompressionRatio(compressedSize, size) << shownName);
  }
}

bool Archive::Close(bool commit) {
  if (!IsValid()) return false;
  if (!commit) {
    Abandon(false);
    return true;
  }
  return Commit();
}

// Header and table first, with every offset still unknown, so that the
// blocks land where they will stay; then the same bytes again with the real
// offsets. Only a complete archive, flushed to the device, gets its name, and
// the name is flushed too before the commit counts as done. The file stays
// open, and locked, until the archive is destroyed: whoever sends it may
// hold on to it that long.
bool Archive::Commit() {
  bool written = WriteTable() && WriteBlocks() && dataStream->Seek(0, SeekOrigin::kBegin) &&
                 WriteTable();
  if (written) {
    Platform::Error error = Platform::FlushFile(file->platform.file);
    if (error.Failed()) {
      Framework_ReportWin32Error(uint32(error.code), "FlushFileBuffers");
      written = false;
    }
  }
  if (!written) {
    Output_Error(Format(_("Failed to write archive {0}")) << archivePath);
    Abandon(false);
    return false;
  }
  Framework_Checkpoint("archive-written");

  // Renamed while still locked: a run clearing away unfinished archives
  // never takes a finished one for one.
  if (!FS_Core::RenameFile(partialPath, archivePath)) {
    Output_Error(Format(_("Failed to write archive {0}")) << archivePath);
    Abandon(false);
    return false;
  }
  VX_DELETE(Mem::kHeapFS, dataStream);
  dataStream = nullptr;
  claimedScratchFiles.Clear();
  bool committed = true;
  Platform::Error error = Platform::FlushFolder(SystemPath(FS_Core::GetParentFolder(archivePath)).CStr());
  if (error.Failed()) {
    Framework_ReportWin32Error(uint32(error.code), "FlushFileBuffers( folder )");
    committed = false;
  }
  Framework_Checkpoint("archive-committed");
  return FS_Core::DeleteFolder(scratchPath) && committed;
}

namespace {

// A large entry's block goes from its scratch file to the archive through
// one window, never mapped whole, so memory stays flat whatever its size.
bool CopyScratchFile(const ArchiveTOCEntry& entry, Stream& output) {
  constexpr uint64 kWindow = 1024 * 1024;
  ArchiveSource* scratch = Archive_FileSourceOpener().Open(entry.scratchPath);
  if (!scratch || scratch->Size() != entry.compressedSize) {
    Output_Error(Format(_("Failed to open scratch file '{0}'")) << entry.scratchPath);
    VX_DELETE(Mem::kHeapArchive, scratch);
    return false;
  }
  uint8* window = static_cast<uint8*>(Mem::Alloc(Mem::kHeapArchive, kWindow, 0, __FILE__, __LINE__));
  bool copied = true;
  for (uint64 done = 0; copied && done < entry.compressedSize; done += kWindow) {
    uint64 count = entry.compressedSize - done < kWindow ? entry.compressedSize - done : kWindow;
    copied = scratch->ReadAt(done, window, count) && output.Write(window, count) == count;
  }
  Mem::Free(Mem::kHeapArchive, window, __FILE__, __LINE__);
  VX_DELETE(Mem::kHeapArchive, scratch);
  return copied;
}

}  // namespace

// The header and table go to the file in one write: field by field they
// would cost five system calls per entry, twice over.
bool Archive::WriteTable() {
  Stream_Memory table(Endian::kLittle, _("table of contents"));
  if (!Archive_TransferTOC(table, header, properties, entries)) return false;
  uint64 size = uint64(table.Tell());
  return dataStream->Write(table.Data(), size) == size;
}

// Blocks follow each other without gaps, so every offset is the previous one
// plus its block's size. Small blocks are gathered into writes of about
// kBlockBatchSize bytes; a scratch file's block is copied through a window.
bool Archive::WriteBlocks() {
  uint64 nextOffset = uint64(dataStream->Tell());
  ByteBuffer batch(Mem::kHeapArchive);
  auto writeBatch = [this, &batch]() {
    uint64 size = batch.Size();
    bool copied = size == 0 || dataStream->Write(batch.Data(), size) == size;
    batch.Resize(0);
    return copied;
  };
  for (ArchiveTOCEntry& entry : entries) {
    VX_ASSERT(entry.blockOffset == ArchiveTOCEntry::InvalidBlockOffset,
              "Block offset is already assigned");
    entry.blockOffset = nextOffset;
    if (verbose) Output_Print(Format(_("STORE: {0}\n")) << entry.name);

    if (entry.memoryBlock) {
      uint32 size = entry.memoryBlock->Size();
      if (batch.Size() > 0 && uint64(batch.Size()) + size > kBlockBatchSize && !writeBatch())
        return false;
      if (size >= kBlockBatchSize) {
        if (dataStream->Write(entry.memoryBlock->Data(), size) != size) return false;
      } else {
        if (batch.Capacity() == 0) batch.Reserve(kBlockBatchSize);
        batch.Append(entry.memoryBlock->Data(), size);
      }
      entry.FreeMemoryBlock();
      nextOffset += size;
    } else {
      if (!writeBatch() || !CopyScratchFile(entry, *dataStream)) return false;
      nextOffset += entry.compressedSize;
    }
  }
  return writeBatch();
}

// Removes the partial file and the scratch files; the archive is no longer
// valid afterwards.
void Archive::Abandon(bool quiet) {
  FS_Core::DeleteFolder(scratchPath);
  // Removed while still locked, so no other run removes it first.
  FS_Core::RemoveFile(partialPath, quiet);
  CloseOutput();
  claimedScratchFiles.Clear();
  for (ArchiveTOCEntry& entry : entries) entry.FreeMemoryBlock();
}

void Archive::CloseOutput() {
  // The stream flushes on destruction, so it goes before the file.
  VX_DELETE(Mem::kHeapFS, dataStream);
  dataStream = nullptr;
  FS_Core::CloseFile(file);
  file = nullptr;
}
