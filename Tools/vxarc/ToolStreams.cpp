/*
 * Both streams pass each byte count they accept to the shared progress line and add it to their
 * own total, which Tell returns; only the extracted-file stream writes, through the platform call
 * on the confined file's handle.
 */
#include "ToolStreams.h"

#include "Core/Framework/Assert.h"
#include "ToolConsole.h"

Stream_ExtractedFile::Stream_ExtractedFile(const StringRef& name, Platform::ConfinedFile& file,
                                           ToolProgress& progress)
    : Stream(name, StreamMode::kWrite, Endian::kLittle), file(file), progress(progress) {}

uint64 Stream_ExtractedFile::Write(const void* source, uint64 size) {
  size_t done = 0;
  Platform::Error error = Platform::WriteFile(file.file, source, size_t(size), done);
  if (error.Failed()) Framework_ReportWin32Error(uint32(error.code), error.call);
  // Only the bytes actually written are counted, so after a failed write Tell and the progress
  // line still match the file.
  written += done;
  progress.Advance(done);
  return done;
}

Stream_Discard::Stream_Discard(ToolProgress& progress)
    : Stream(_("test"), StreamMode::kWrite, Endian::kLittle), progress(progress) {}

uint64 Stream_Discard::Write(const void*, uint64 size) {
  written += size;
  progress.Advance(size);
  return size;
}
