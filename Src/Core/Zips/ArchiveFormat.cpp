#include "Core/Zips/ArchiveFormat.h"

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/JsonDocument.h"
#include "Core/Lib/Serialization/Stream.h"
#include "Core/Lib/Text/Format.h"

ArchiveTOCEntry& ArchiveTOCEntry::operator=(ArchiveTOCEntry&& other) noexcept {
  if (this == &other) return *this;
  FreeMemoryBlock();
  name = static_cast<NarrowString&&>(other.name);
  scratchPath = static_cast<String&&>(other.scratchPath);
  memoryBlock = other.memoryBlock;
  other.memoryBlock = nullptr;
  blockOffset = other.blockOffset;
  compressedSize = other.compressedSize;
  uncompressedSize = other.uncompressedSize;
  return *this;
}

void ArchiveTOCEntry::FreeMemoryBlock() {
  VX_DELETE(Mem::kHeapArchive, memoryBlock);
  memoryBlock = nullptr;
}

namespace {

// Deflate cannot do better than 1032 output bytes per input byte (a 258-byte
// match in two bits), so a table entry claiming more than that is damaged.
// Checking it keeps a bogus size from turning into a huge output buffer.
constexpr uint64 kMaxInflateRatio = 1032;

// One pass over the header and table in either direction. Reading keeps
// count of the bytes consumed so that every length from the file is checked
// against what is actually there before it is used.
class TOCTransfer {
 public:
  explicit TOCTransfer(Stream& stream)
      : stream(stream), reading(stream.GetMode() == StreamMode::kRead) {}

  bool IsReading() const { return reading; }
  uint64 Position() const { return position; }
  uint64 Size() const { return size; }

  // Reading: measures the stream and starts at its beginning.
  bool Begin() {
    if (!reading) return true;
    if (!stream.Seek(0, SeekOrigin::kEnd)) return false;
    int64 end = stream.Tell();
    if (end < 0 || !stream.Seek(0, SeekOrigin::kBegin)) return false;
    size = uint64(end);
    return true;
  }

  // Whether `count` more bytes are there to read; prints why not.
  bool Need(uint64 count, const StringRef& what) {
    if (!reading || count <= size - position) return true;
    Fail(Format(_("{0} needs {1} bytes at offset {2}, {3} left")) << what << count << position
                                                                     << (size - position));
    return false;
  }

  void Fail(const StringRef& reason) {
    Output_Error(Format(_("'{0}' is not a valid archive: {1}")) << stream.GetName() << reason);
  }

  bool Value(uint32& value, const StringRef& what) { return Bytes(&value, sizeof(value), what); }
  bool Value(uint64& value, const StringRef& what) { return Bytes(&value, sizeof(value), what); }

  bool Bytes(void* data, uint64 count, const StringRef& what) {
    if (!Need(count, what)) return false;
    bool moved = reading ? stream.ReadElements(data, 1, count) : stream.WriteElements(data, 1, count);
    if (!moved) return false;
    position += count;
    return true;
  }

 private:
  Stream& stream;
  bool reading;
  uint64 size = 0;
  uint64 position = 0;
};

bool TransferHeader(TOCTransfer& transfer, ArchiveHeader& header) {
  if (!transfer.Value(header.magic, _("the header"))) return false;
  if (transfer.IsReading() && header.magic != kArchiveMagic) {
    transfer.Fail(Format(_("unknown magic 0x{0%08}")) << Format_Hex(header.magic));
    return false;
  }
  if (!transfer.Value(header.version, _("the header"))) return false;
  if (transfer.IsReading() && header.version != kArchiveVersion) {
    transfer.Fail(Format(_("unsupported version {0}")) << header.version);
    return false;
  }
  return transfer.Value(header.totalUncompressedSize, _("the header")) &&
         transfer.Value(header.reserved0, _("the header")) &&
         transfer.Value(header.reserved1, _("the header"));
}

bool TransferProperties(TOCTransfer& transfer, JsonDocument& properties) {
  if (!transfer.IsReading()) {
    String text = properties.ToString(JsonWriteOptions::Compact());
    ToUtf8 utf8(text);
    uint32 length = uint32(utf8.Length());
    return transfer.Value(length, _("the property length")) &&
           transfer.Bytes(const_cast<char*>(utf8.Data()), length, _("the property text"));
  }

  uint32 length = 0;
  if (!transfer.Value(length, _("the property length"))) return false;
  if (!transfer.Need(length, _("the property text"))) return false;
  if (length == 0) return true;
  if (length > uint32(INT32_MAX - 1)) {
    transfer.Fail(Format(_("property length {0} out of range")) << length);
    return false;
  }
  NarrowString text;
  text.Resize(int32(length));
  if (!transfer.Bytes(text.Data(), length, _("the property text"))) return false;
  FromUtf8 wide(text.ToRef());
  if (!properties.Parse(wide.Data(), wide.Length())) {
    transfer.Fail(_("the property text is not a JSON object"));
    return false;
  }
  return true;
}

bool TransferEntry(TOCTransfer& transfer, ArchiveTOCEntry& entry) {
  uint32 nameLength = uint32(entry.name.Length());
  if (!transfer.Value(nameLength, _("an entry's name length"))) return false;
  if (transfer.IsReading()) {
    // The three 64-bit fields follow the name.
    if (!transfer.Need(uint64(nameLength) + 24, _("an entry"))) return false;
    if (nameLength > uint32(INT32_MAX - 1)) {
      transfer.Fail(Format(_("name length {0} out of range")) << nameLength);
      return false;
    }
    entry.name.Resize(int32(nameLength));
  }
  return transfer.Bytes(entry.name.Data(), nameLength, _("an entry's name")) &&
         transfer.Value(entry.blockOffset, _("an entry")) &&
         transfer.Value(entry.compressedSize, _("an entry")) &&
         transfer.Value(entry.uncompressedSize, _("an entry"));
}

bool TransferEntries(TOCTransfer& transfer, Array<ArchiveTOCEntry>& entries) {
  uint32 count = uint32(entries.Count());
  if (!transfer.Value(count, _("the entry count"))) return false;
  if (transfer.IsReading()) {
    // Checked before the table is allocated: a bogus count must not become a
    // huge allocation.
    if (!transfer.Need(uint64(count) * kArchiveTOCEntryFixedSize, _("the entry table")))
      return false;
    entries.Clear();
    entries.Preallocate(int32(count));
    for (uint32 i = 0; i < count; ++i) entries.AddSlot();
  }
  for (ArchiveTOCEntry& entry : entries)
    if (!TransferEntry(transfer, entry)) return false;
  return true;
}

// Every block must lie between the end of the table and the end of the data,
// and claim no more content than its compressed size can hold.
bool CheckBlocks(TOCTransfer& transfer, const Array<ArchiveTOCEntry>& entries) {
  uint64 first = transfer.Position();
  uint64 size = transfer.Size();
  for (const ArchiveTOCEntry& entry : entries) {
    if (entry.blockOffset < first || entry.blockOffset > size ||
        entry.compressedSize > size - entry.blockOffset) {
      transfer.Fail(Format(_("the block of '{0}' ({1} bytes at offset {2}) lies outside the data"))
                    << entry.name << entry.compressedSize << entry.blockOffset);
      return false;
    }
    if (entry.uncompressedSize > (entry.compressedSize + 1) * kMaxInflateRatio) {
      transfer.Fail(Format(_("'{0}' claims {1} bytes from a block of {2}"))
                    << entry.name << entry.uncompressedSize << entry.compressedSize);
      return false;
    }
  }
  return true;
}

}  // namespace

bool Archive_TransferTOC(Stream& stream, ArchiveHeader& header, JsonDocument& properties,
                         Array<ArchiveTOCEntry>& entries) {
  TOCTransfer transfer(stream);
  bool transferred = transfer.Begin() && TransferHeader(transfer, header) &&
                     TransferProperties(transfer, properties) &&
                     TransferEntries(transfer, entries);
  if (transfer.IsReading()) {
    if (transferred) transferred = CheckBlocks(transfer, entries);
    if (!transferred) entries.Clear();
  }
  return transferred;
}
