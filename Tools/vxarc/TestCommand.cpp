// vxarc test: inflates every entry (which checks each block's zlib checksum
// and its size against the table) and checks the layout the writer always
// produces: blocks in table order without gaps, the last one ending the file,
// and the header's total matching the entries.
#include <cstdio>

#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "LoadedArchive.h"
#include "ToolCommands.h"
#include "ToolConsole.h"
#include "ToolStreams.h"

namespace {

int32 CheckLayout(const Archive& archive, uint64 fileSize) {
  int32 problems = 0;
  uint64 total = 0;
  for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
    const ArchiveTOCEntry& entry = archive.GetEntry(i);
    total += entry.uncompressedSize;
    uint64 end = entry.blockOffset + entry.compressedSize;
    uint64 expectedEnd =
        i + 1 < archive.GetEntryCount() ? archive.GetEntry(i + 1).blockOffset : fileSize;
    if (end != expectedEnd) {
      Output_Error(Format(_("the block of '{0}' ends at {1}, the next part starts at {2}"))
                   << entry.name << end << expectedEnd);
      ++problems;
    }
  }
  if (total != archive.GetHeader().totalUncompressedSize) {
    Output_Error(Format(_("the header counts {0} bytes, the entries {1}"))
                 << archive.GetHeader().totalUncompressedSize << total);
    ++problems;
  }
  return problems;
}

}  // namespace

int32 ToolTest(const ToolOptions& options) {
  LoadedArchive archive;
  if (!archive.Load(options.archive)) return kToolFailure;
  uint64 fileSize = 0;
  if (!FS_Core::GetFileSizeInBytes(ToolPath_Absolute(options.archive), fileSize))
    return kToolFailure;

  int32 problems = CheckLayout(*archive, fileSize);
  ToolProgress progress("Testing", archive->GetHeader().totalUncompressedSize);
  for (int32 i = 0; i < archive->GetEntryCount(); ++i) {
    Stream_Discard sink(progress);
    if (!archive->ReadEntryAt(i, sink)) {
      Output_Error(Format(_("'{0}' is damaged")) << archive->GetEntry(i).name);
      ++problems;
    }
  }
  progress.Finish();

  ToUtf8 path(options.archive);
  NarrowString text(ToolConsole::Printable(path.Ref()));
  char line[96];
  if (problems == 0) {
    std::snprintf(line, sizeof(line), ": OK, %d entries, %llu bytes\n",
                  int(archive->GetEntryCount()),
                  (unsigned long long)archive->GetHeader().totalUncompressedSize);
    text.Append(line);
    ToolConsole::Out(text);
    return kToolSuccess;
  }
  std::snprintf(line, sizeof(line), ": %d problem%s found\n", int(problems), problems == 1 ? "" : "s");
  text.Append(line);
  ToolConsole::Err(text);
  return kToolFailure;
}
