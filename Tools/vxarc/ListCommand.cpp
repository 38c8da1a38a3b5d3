// vxarc list: the table of contents with sizes and ratios, then the
// properties.
#include <cstdio>

#include "Core/Lib/Serialization/Stream_Memory.h"
#include "LoadedArchive.h"
#include "ToolCommands.h"
#include "ToolConsole.h"

namespace {

// Results are gathered and written in large pieces, not line by line.
constexpr int32 kOutputChunk = 64 * 1024;

double Ratio(uint64 compressed, uint64 size) {
  return size ? double(compressed) * 100.0 / double(size) : 0.0;
}

void AppendRow(NarrowString& text, uint64 size, uint64 compressed, const NarrowStringRef& name) {
  char numbers[96];
  std::snprintf(numbers, sizeof(numbers), "%14llu %14llu %6.1f%%  ", (unsigned long long)size,
                (unsigned long long)compressed, Ratio(compressed, size));
  text.Append(numbers);
  text.Append(name);
  text.Append('\n');
}

void Flush(NarrowString& text, bool force) {
  if (text.Length() < kOutputChunk && !force) return;
  ToolConsole::Out(text);
  text.Resize(0);
}

void AppendProperties(NarrowString& text, const JsonDocument& properties) {
  if (properties.IsEmpty()) {
    text.Append("Properties: none\n");
    return;
  }
  text.Append("Properties:\n");
  for (int32 i = 0; i < properties.Count(); ++i) {
    Stream_Memory value(Endian::kLittle, _("property"));
    Json_WriteValue(value, properties.ValueAt(i), JsonWriteOptions::Compact(), false);
    ToUtf8 key(properties.KeyAt(i));
    text.Append("  ");
    text.Append(ToolConsole::Printable(key.Ref()));
    text.Append(": ");
    text.Append(ToolConsole::Printable(
        NarrowStringRef(reinterpret_cast<const char*>(value.Data()), int32(value.Tell()))));
    text.Append('\n');
  }
}

}  // namespace

int32 ToolList(const ToolOptions& options) {
  LoadedArchive archive;
  if (!archive.Load(options.archive)) return kToolFailure;

  NarrowString text;
  text.Append("          Size     Compressed  Ratio  Name\n");
  uint64 totalSize = 0;
  uint64 totalCompressed = 0;
  for (int32 i = 0; i < archive->GetEntryCount(); ++i) {
    const ArchiveTOCEntry& entry = archive->GetEntry(i);
    AppendRow(text, entry.uncompressedSize, entry.compressedSize, ToolConsole::Printable(entry.name));
    totalSize += entry.uncompressedSize;
    totalCompressed += entry.compressedSize;
    Flush(text, false);
  }
  text.Append("-------------- -------------- ------  ----\n");
  char count[32];
  std::snprintf(count, sizeof(count), "%d %s", int(archive->GetEntryCount()),
                archive->GetEntryCount() == 1 ? "entry" : "entries");
  AppendRow(text, totalSize, totalCompressed, NarrowStringRef(count));
  AppendProperties(text, archive->GetProperties());
  Flush(text, true);
  return kToolSuccess;
}
