/*
 * Keeps the table of an archive linked into the executable and inflates single entries from its
 * bytes on demand. Open parses the table from a memory stream over the resource. ReadBytes and
 * Read then open a fresh stream over the same bytes for each entry. So data and size must stay set
 * while archive is non-null, and Release clears all three together.
 */
#include "Core/Zips/ResourceBundle.h"

#include "Core/Framework/Framework.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Containers/ByteBuffer.h"
#include "Core/Lib/Serialization/Stream_Memory.h"
#include "Core/Zips/Archive.h"

namespace {

constexpr uint32 kReadGranularity = 1024;

}  // namespace

bool ResourceBundle::Open(const StringRef& type) {
  // Drops any earlier bundle first, so a failed Open leaves the object closed rather than holding
  // the previous table.
  Release();
  uint32 resourceSize = 0;
  const void* resource = Framework_LoadResource(_("BUNDLE"), type, resourceSize);
  if (!resource) return false;

  Archive* loaded = VX_NEW(Mem::kHeapArchive, Archive);
  const uint8* bytes = static_cast<const uint8*>(resource);
  Stream_Memory input(_("ResourceBundle"), bytes, bytes + resourceSize, Endian::kLittle);
  if (!loaded->Load(input)) {
    VX_DELETE(Mem::kHeapArchive, loaded);
    return false;
  }
  // The members are set only after Load succeeds, so IsOpen never reports a table that failed to
  // load.
  data = bytes;
  size = resourceSize;
  archive = loaded;
  return true;
}

bool ResourceBundle::ReadBytes(const StringRef& name, ByteBuffer& buffer) {
  if (!archive) return false;
  int32 position = archive->FindEntry(name);
  if (position < 0) return false;

  uint64 contentSize = archive->GetEntry(position).uncompressedSize;
  // Whole entries are read into one buffer, which counts in 32 bits.
  if (contentSize > UINT32_MAX) {
    Output_Error(_("Number out of range"));
    return false;
  }
  buffer.Resize(uint32(contentSize));
  Stream_Memory input(_("bundle"), data, data + size, Endian::kLittle);
  Stream_Memory output(name, buffer.Data(), buffer.Data() + buffer.Size(), StreamMode::kWrite,
                       Endian::kLittle);
  return archive->ReadEntryAt(position, input, output);
}

NarrowString ResourceBundle::Read(const StringRef& name) {
  ByteBuffer buffer;
  buffer.SetGranularity(kReadGranularity);
  NarrowString text;
  // The size check keeps the int32 length passed to NarrowStringRef from turning negative.
  if (ReadBytes(name, buffer) && buffer.Size() <= uint32(INT32_MAX - 1))
    text.Append(NarrowStringRef(reinterpret_cast<const char*>(buffer.Data()), int32(buffer.Size())));
  return text;
}

void ResourceBundle::Release() {
  VX_DELETE(Mem::kHeapArchive, archive);
  archive = nullptr;
  data = nullptr;
  size = 0;
}
