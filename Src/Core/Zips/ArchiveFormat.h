#pragma once
// The bytes of a ".vxarc" archive. Everything is little-endian and unaligned:
//
//   header   magic "raxv", version 1, total uncompressed size, two reserved
//            64-bit zeros, the property document as UTF-8 JSON text (32-bit
//            length first), the 32-bit entry count
//   table    per entry: 32-bit name length, UTF-8 name with '/' separators,
//            64-bit block offset, compressed size, uncompressed size
//   blocks   one complete zlib stream per entry, in table order, no gaps
//
// The writer and the reader move the header and table through one routine,
// so the two directions cannot drift apart.
#include "Core/Lib/Containers/Array.h"
#include "Core/Lib/Containers/ByteBuffer.h"
#include "Core/Lib/Text/String.h"

class Stream;
class JsonDocument;

// "raxv" read as one little-endian 32-bit integer.
constexpr uint32 kArchiveMagic = 0x76786172u;
constexpr uint32 kArchiveVersion = 1;
// magic, version, total size and the two reserved fields, before the
// property length.
constexpr uint64 kArchiveFixedHeaderSize = 32;
// A table entry without its name: the name length and three 64-bit fields.
constexpr uint64 kArchiveTOCEntryFixedSize = 4 + 3 * 8;

struct ArchiveHeader {
  uint32 magic = kArchiveMagic;
  uint32 version = kArchiveVersion;
  uint64 totalUncompressedSize = 0;
  uint64 reserved0 = 0;
  uint64 reserved1 = 0;
};

// One table-of-contents entry. Only name, blockOffset, compressedSize and
// uncompressedSize reach the file; the rest is the writer's bookkeeping until
// the commit.
struct ArchiveTOCEntry {
  static constexpr uint64 InvalidBlockOffset = ~uint64(0);
  // Tables live on the archive heap.
  static constexpr int32 kArrayHeap = Mem::kHeapArchive;

  NarrowString name;  // UTF-8, '/' separators
  // The file holding a large entry's compressed block while writing.
  String scratchPath;
  // A small entry's compressed block while writing (owned), or null.
  ByteBuffer* memoryBlock = nullptr;
  uint64 blockOffset = InvalidBlockOffset;
  uint64 compressedSize = 0;
  uint64 uncompressedSize = 0;

  ArchiveTOCEntry() = default;
  ArchiveTOCEntry(ArchiveTOCEntry&& other) noexcept { *this = static_cast<ArchiveTOCEntry&&>(other); }
  ArchiveTOCEntry& operator=(ArchiveTOCEntry&& other) noexcept;
  ArchiveTOCEntry(const ArchiveTOCEntry&) = delete;
  ArchiveTOCEntry& operator=(const ArchiveTOCEntry&) = delete;
  ~ArchiveTOCEntry() { FreeMemoryBlock(); }

  void FreeMemoryBlock();
};

// Moves the header, the property document and the table between the stream
// and the arguments: written when the stream is in write mode, read in read
// mode. Writing starts at the stream's position; reading starts at offset 0,
// checks every length and count against the bytes the stream holds before
// reading or allocating anything, refuses a wrong magic or version, and
// refuses entries whose blocks do not lie inside the stream. False
// when a transfer fails or the data are not an archive (the reason is printed
// as an error line); a failed read leaves the table empty.
bool Archive_TransferTOC(Stream& stream, ArchiveHeader& header, JsonDocument& properties,
                         Array<ArchiveTOCEntry>& entries);
