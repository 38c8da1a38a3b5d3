// vxarc test: inflates every entry (which checks each block's zlib checksum
// and its size against the table), checks that every block is exactly one
// zlib stream at the default level that fills the block, and checks the
// layout the writer always produces: blocks in table order without gaps, the
// last one ending the file, and the header's total matching the entries.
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
  // The first block starts right after the table, each next one where the
  // one before ends, and the last one ends the file; with no entries the
  // table ends it.
  uint64 expectedStart = archive.GetTableSize();
  for (int32 i = 0; i < archive.GetEntryCount(); ++i) {
    const ArchiveTOCEntry& entry = archive.GetEntry(i);
    total += entry.uncompressedSize;
    if (entry.blockOffset != expectedStart) {
      Output_Error(Format(_("the block of '{0}' starts at {1}, the part before it ends at {2}"))
                   << entry.name << entry.blockOffset << expectedStart);
      ++problems;
    }
    expectedStart = entry.blockOffset + entry.compressedSize;
  }
  if (expectedStart != fileSize) {
    Output_Error(Format(_("the archive's data end at {0}, the file at {1}"))
                 << expectedStart << fileSize);
    ++problems;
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
    if (!archive->ReadEntryAt(i, sink, Archive::BlockCheck::kExactForm)) {
      Output_Error(Format(_("'{0}' is damaged")) << archive->GetEntry(i).name);
      ++problems;
    }
  }
  progress.Finish();

  ToUtf8 path(options.archive, TextForm::kSystemName);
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
