#pragma once
// The framework's archive (".vxarc", layout in ArchiveFormat.h). One object
// either writes a new archive or reads an existing one, never both.
//
// Writing: Create, then AddFile/AddFolder from one thread (AddFile may also
// run on several threads at once), optionally set properties, then Close.
// Every file is deflated as it is added, into memory when small and into a
// scratch file under the temporary folder when large; the archive file itself
// is written only by a committing Close. Until then it lives under a
// temporary name (the path plus kArchivePartialSuffix) that no "*.vxarc"
// listing matches, and the commit renames it into place once every byte is on
// the device, so a half-written archive is never seen under its real name.
//
// Reading: Load (any readable stream holding the whole archive) or LoadFile
// (an archive on disk, mapped for as long as the object lives), then
// FindEntry/ReadEntry. Damaged archives are refused with an error line.
#include <mutex>

#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Containers/ByteBuffer.h"
#include "Core/Lib/Containers/Dictionary.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Text/String.h"
#include "Core/Zips/ArchiveFormat.h"

struct File;
struct FileBuffer;
class Stream;
class Stream_Memory;
class Stream_FileOnDisk;

// What Create appends to the archive path while the archive is being written.
inline constexpr tchar kArchivePartialSuffix[] = u".partial";

// Content larger than this is deflated in pieces of this size, on every
// worker at once; up to it an entry is deflated whole.
inline constexpr uint64 kArchivePieceSize = 1024 * 1024;

// One file for Archive::AddFiles.
struct ArchivePackItem {
  String source;     // path of the file
  String name;       // entry name, as for AddFile
  uint64 size = 0;   // as listed: orders the work; the content read decides
};

// Told about the work of AddFiles as it goes; called on the worker threads.
class ArchivePackObserver {
 public:
  virtual ~ArchivePackObserver() = default;
  // On each worker thread the packer starts, before it does anything.
  virtual void OnWorkerStart() {}
  // Content bytes deflated (thread-safe implementations only).
  virtual void OnBytesPacked(uint64 bytes) { (void)bytes; }
};

class ArchiveSourceOpener;

class Archive {
 public:
  // Sources from this size on are compressed into scratch files.
  static constexpr uint64 kScratchThreshold = 64ull * 1024 * 1024;
  // Longest entry name, in UTF-16 code units.
  static constexpr int32 kMaxNameLength = 192;
  // Compressed bytes move through buffers of this size.
  static constexpr uint32 kWorkBufferSize = 64 * 1024;
  // The commit writes small compressed blocks in batches of about this size.
  static constexpr uint32 kBlockBatchSize = 1024 * 1024;

  // Reads "-verbose" from the command line.
  Archive();
  // An archive still open for writing is abandoned: nothing stays on disk.
  ~Archive();
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // --- writing ---

  // Starts an archive at path (resolved and redirected by the file-system
  // layer; an existing archive there is replaced by the commit). Prints
  // "Creating archive {0}" whatever the outcome.
  bool Create(const StringRef& path);
  // Deflates the file at sourcePath into the entry entryName (relative, '/'
  // or '\' separators, at most kMaxNameLength code units). Safe to call from
  // several threads at once. Refusals print an error line.
  bool AddFile(const StringRef& sourcePath, const StringRef& entryName);
  // Adds every file under folder, named relative to basePath (or to folder
  // when basePath is empty), spread over the worker threads.
  bool AddFolder(const StringRef& folder, const StringRef& basePath);
  // Adds the files like AddFile, spread over the worker threads, a large
  // file's pieces over all of them. After the first refusal or failure
  // (and its error line) no further file is started; those under way are
  // finished and stay, and the result is false. observer may be null.
  bool AddFiles(const Array<ArchivePackItem>& items, ArchivePackObserver* observer = nullptr);
  // commit true: writes the header, table and blocks, flushes them to the
  // device and renames the file to the archive path; false when any of that
  // failed (nothing is then left at the archive path). commit false: removes
  // everything written so far and returns true. Either way the scratch
  // folder goes and the archive is no longer valid. An archive that is not
  // valid (failed Create) writes nothing and returns false.
  bool Close(bool commit);
  // Open for writing: between a successful Create and Close.
  bool IsValid() const { return dataStream != nullptr; }
  // AddFolder's thread count; 0 (the default) means one per logical
  // processor. Capped at what one thread group can wait for.
  void SetWorkerCount(int32 count) { workerCount = count; }
  // Where the content of added files is read from: the file system unless
  // set (tests hand in sources that fail on purpose). Not owned.
  void SetSourceOpener(ArchiveSourceOpener* opener) { sourceOpener = opener; }
  // The full path the archive appears at after a committing Close.
  const String& GetArchivePath() const { return archivePath; }
  // Where this archive's scratch files go.
  const String& GetScratchPath() const { return scratchPath; }

  // --- reading ---

  // Reads the header and table of the archive that fills the stream from
  // offset 0 (read mode). The stream is not kept. False, with an error line
  // and no entries, when the data are not a sound archive.
  bool Load(Stream& stream);
  // Maps the archive file and loads it; the mapping is kept for the
  // ReadEntry overloads without an input stream. Load drops it.
  bool LoadFile(const StringRef& path);
  // The position of the entry (ASCII case ignored, '\' read as '/'), or -1.
  // Of entries sharing a name, the last one is found.
  int32 FindEntry(const StringRef& name) const;
  // How closely reading holds a block to the form the writer gives it.
  enum class BlockCheck : int32 {
    // The block must inflate to the entry's size: all a reader needs.
    kContent,
    // Also exactly one zlib stream made at the default level (header bytes
    // 0x78 0x9C) that ends where the block ends: what the format demands.
    kExactForm
  };
  // Inflates an entry into output (write mode). input is a read window over
  // the whole archive that Load read. A missing name gives false silently;
  // damaged data or a size that does not match the table give false and an
  // error line, after writing at most the entry's size to output.
  bool ReadEntry(const StringRef& name, Stream_Memory& input, Stream& output);
  bool ReadEntryAt(int32 position, Stream_Memory& input, Stream& output,
                   BlockCheck check = BlockCheck::kContent);
  // The same from the file that LoadFile mapped.
  bool ReadEntry(const StringRef& name, Stream& output);
  bool ReadEntryAt(int32 position, Stream& output, BlockCheck check = BlockCheck::kContent);

  // --- both ---

  const ArchiveHeader& GetHeader() const { return header; }
  // Set members before a committing Close; read after Load.
  JsonDocument& GetProperties() { return properties; }
  const JsonDocument& GetProperties() const { return properties; }
  int32 GetEntryCount() const { return entries.Count(); }
  // After Load: the bytes of the header and table, where the first block
  // must start.
  uint64 GetTableSize() const { return tableSize; }
  // Entries in table order.
  const ArchiveTOCEntry& GetEntry(int32 position) const { return entries[position]; }

 private:
  friend class ArchivePacker;
  // Writing.
  // The checks of a new entry's name, with their error lines: false when it
  // cannot be stored. Gives the name as shown in messages, as stored (with
  // '/') and its scratch file.
  bool CheckNewEntry(const StringRef& entryName, String& shownName, String& slashedName,
                     String& scratchFile) const;
  // Puts a finished entry into the table.
  void AddEntry(ArchiveTOCEntry&& entry, const String& shownName);
  String ScratchFileFor(const StringRef& entryName) const;
  bool ClaimScratchFile(const String& scratchFile);
  bool IsScratchFileClaimed(const String& scratchFile) const;
  void ReleaseScratchFile(const String& scratchFile);
  bool Commit();
  bool WriteTable();
  bool WriteBlocks();
  void Abandon(bool quiet);
  void CloseOutput();
  int32 Workers() const;
  // Reading.
  void ResetForLoad();
  bool LoadTable(Stream& stream);
  void IndexEntries();

  ArchiveHeader header;
  JsonDocument properties;
  Array<ArchiveTOCEntry> entries;
  // Entry name (UTF-8, ASCII case ignored) to its latest position.
  Dictionary<NarrowString, int32> nameIndex;

  String archivePath;  // where the committed archive goes
  String partialPath;  // what is written until then
  String scratchPath;  // folder of this archive's scratch files
  File* file = nullptr;
  Stream_FileOnDisk* dataStream = nullptr;  // on the FS heap, over file
  bool verbose = false;
  int32 workerCount = 0;
  ArchiveSourceOpener* sourceOpener = nullptr;
  // Guards entries, nameIndex, header.totalUncompressedSize, the scratch
  // claims and the verbose trace of an addition.
  mutable std::mutex lock;
  // Scratch files being written or holding an entry's block.
  Dictionary<String, int32> claimedScratchFiles;

  FileBuffer* mappedFile = nullptr;  // LoadFile's archive
  ByteBuffer* readBuffer = nullptr;  // inflate output, made on first use
  uint64 tableSize = 0;              // Load's header and table
};
