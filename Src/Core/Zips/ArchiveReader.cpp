// Reading an archive: the table from a stream or a mapped file, and entries
// inflated straight from the memory that holds the archive.
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Zips/Archive.h"
#include "Core/Zips/ArchiveZlib.h"

namespace {

// Compressed input goes to zlib in pieces of at most this many bytes.
constexpr uint64 kInflateChunk = 64 * 1024;
constexpr uint32 kReadBufferGranularity = 256 * 1024;

}  // namespace

void Archive::ResetForLoad() {
  VX_ASSERT(!IsValid(), "Archive is open for writing");
  entries.Clear();
  nameIndex.Clear();
  properties.Clear();
  header = ArchiveHeader();
  tableSize = 0;
  FS_Core::CloseFileBuffer(mappedFile);
  mappedFile = nullptr;
}

void Archive::IndexEntries() {
  // Of entries sharing a name, the later one is found.
  for (int32 i = 0; i < entries.Count(); ++i) nameIndex.Set(entries[i].name, i);
}

bool Archive::Load(Stream& stream) {
  ResetForLoad();
  return LoadTable(stream);
}

bool Archive::LoadTable(Stream& stream) {
  VX_ASSERT(stream.GetMode() == StreamMode::kRead, "Archive::Load needs a read stream");
  if (!Archive_TransferTOC(stream, header, properties, entries)) {
    properties.Clear();
    return false;
  }
  tableSize = uint64(stream.Tell());
  IndexEntries();
  return true;
}

bool Archive::LoadFile(const StringRef& path) {
  ResetForLoad();
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(path);
  if (!buffer) {
    Output_Error(Format(_("Failed to open '{0}'")) << path);
    return false;
  }
  Stream_Memory input(buffer->name, buffer->data, buffer->data + buffer->size);
  if (!LoadTable(input)) {
    FS_Core::CloseFileBuffer(buffer);
    return false;
  }
  // Entries are read from the mapping for as long as the archive lives.
  mappedFile = buffer;
  return true;
}

int32 Archive::FindEntry(const StringRef& name) const {
  ToUtf8 utf8(name);
  NarrowString key(utf8.Ref());
  for (int32 i = 0; i < key.Length(); ++i)
    if (key[i] == '\\') key[i] = '/';
  const Dictionary<NarrowString, int32>::Entry* found = nameIndex.Find(key);
  return found ? found->value : -1;
}

bool Archive::ReadEntry(const StringRef& name, Stream_Memory& input, Stream& output) {
  int32 position = FindEntry(name);
  return position >= 0 && ReadEntryAt(position, input, output);
}

bool Archive::ReadEntry(const StringRef& name, Stream& output) {
  int32 position = FindEntry(name);
  return position >= 0 && ReadEntryAt(position, output);
}

bool Archive::ReadEntryAt(int32 position, Stream& output, BlockCheck check) {
  if (!mappedFile) return false;
  Stream_Memory input(mappedFile->name, mappedFile->data, mappedFile->data + mappedFile->size);
  return ReadEntryAt(position, input, output, check);
}

bool Archive::ReadEntryAt(int32 position, Stream_Memory& input, Stream& output, BlockCheck check) {
  if (position < 0 || position >= entries.Count()) return false;
  const ArchiveTOCEntry& entry = entries[position];
  // The caller's window need not be the data the table came from.
  uint64 available = input.Capacity();
  if (entry.blockOffset > available || entry.compressedSize > available - entry.blockOffset) {
    Output_Error(Format(_("the block of '{0}' lies outside '{1}'")) << entry.name << input.GetName());
    return false;
  }
  if (check == BlockCheck::kExactForm) {
    // zlib's header for its default level; any other level, a preset
    // dictionary or another method is not what the writer makes.
    const uint8* block = input.Data() + entry.blockOffset;
    if (entry.compressedSize < 2 || block[0] != 0x78 || block[1] != 0x9C) {
      Output_Error(Format(_("the block of '{0}' is not a zlib stream at the default level")) << entry.name);
      return false;
    }
  }
  if (!readBuffer) {
    readBuffer = VX_NEW(Mem::kHeapArchive, ByteBuffer, Mem::kHeapArchive);
    readBuffer->SetGranularity(kReadBufferGranularity);
    readBuffer->Resize(kWorkBufferSize);
  }

  z_stream zs;
  Archive_PrepareZStream(zs);
  int result = inflateInit(&zs);
  if (result != Z_OK) {
    Output_Error(Format(_("inflateInit failed with {0} for {1}"))
                 << Archive_ZlibResultName(result) << entry.name);
    return false;
  }

  // Counted here: zlib's own totals are 32 bits on some platforms.
  uint64 consumed = 0;
  uint64 produced = 0;
  bool failed = false;
  for (;;) {
    uint64 remaining = entry.compressedSize - consumed;
    uint32 chunk = uint32(remaining < kInflateChunk ? remaining : kInflateChunk);
    input.Seek(int64(entry.blockOffset + consumed), SeekOrigin::kBegin);
    zs.next_in = input.Data() + input.Tell();
    zs.avail_in = chunk;
    zs.next_out = readBuffer->Data();
    zs.avail_out = readBuffer->Size();
    result = inflate(&zs, chunk == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) {
      Output_Error(Format(_("inflate failed with {0} for {1}"))
                   << Archive_ZlibResultName(result) << entry.name);
      failed = true;
      break;
    }
    consumed += chunk - zs.avail_in;
    uint32 got = readBuffer->Size() - zs.avail_out;
    if (got > entry.uncompressedSize - produced) {
      Output_Error(Format(_("'{0}' inflates to more than its {1} bytes"))
                   << entry.name << entry.uncompressedSize);
      failed = true;
      break;
    }
    if (output.Write(readBuffer->Data(), got) != got) {
      failed = true;
      break;
    }
    produced += got;
    if (result == Z_STREAM_END) break;
  }

  int endResult = inflateEnd(&zs);
  if (endResult != Z_OK) {
    Output_Error(Format(_("inflate failed with {0} for {1}"))
                 << Archive_ZlibResultName(endResult) << entry.name);
    return false;
  }
  if (failed) return false;
  if (produced != entry.uncompressedSize) {
    Output_Error(Format(_("'{0}' inflates to {1} bytes, not {2}"))
                 << entry.name << produced << entry.uncompressedSize);
    return false;
  }
  // Bytes after the stream's end inside the block: a reader never looks at
  // them, but the block is then not the single stream the format stores.
  if (check == BlockCheck::kExactForm && consumed != entry.compressedSize) {
    Output_Error(Format(_("the block of '{0}' holds {1} bytes after its zlib stream"))
                 << entry.name << (entry.compressedSize - consumed));
    return false;
  }
  return true;
}
