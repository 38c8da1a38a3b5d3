// The digest of a file's contents: MD5 for the upload's Content-MD5 header,
// SHA-256 for a version-4 signature's payload hash.
#include "Core/Framework/Assert.h"
#include "Core/Framework/FS/FS_Core.h"
#include "Core/Framework/FS/FileBuffer.h"
#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/FS/FileReadAhead.h"
#include "Core/Lib/Hash/Hash.h"

namespace {

// Files up to this size are mapped and hashed in one piece; larger ones are
// read in pieces, so the address space needed stays bounded.
constexpr uint64 kMapLimit = 64ull * 1024 * 1024;
// The read piece: a fixed, small cost (two of them are in memory at once). An
// upload hashes its file first, and the memory it needs must not grow with
// the file (crash dumps reach gigabytes); larger pieces read no faster.
constexpr uint64 kHashPiece = 1024 * 1024;

bool HashMapped(const StringRef& path, Hash::Context& context) {
  FileBuffer* buffer = FS_Core::OpenFileBufferRead(path);
  if (!buffer) return false;
  Hash::Update(context, buffer->data, uint32(buffer->size));
  FS_Core::CloseFileBuffer(buffer);
  return true;
}

bool HashInPieces(const StringRef& path, uint64 fileSize, Hash::Context& context) {
  File* file = FS_Core::OpenFileRead(path);
  if (!file) return false;
  // Only a hint for the system's read-ahead: a refusal changes nothing.
  Platform::AdviseFileAccess(file->platform.file, Platform::FileAccessHint::kSequential);
  bool complete;
  {
    // The next piece is read while this one is hashed.
    FileReadAhead reader(file, fileSize, kHashPiece);
    uint64 remaining = fileSize;
    const uint8* piece = nullptr;
    uint64 got = 0;
    while (reader.Next(piece, got)) {
      Hash::Update(context, piece, uint32(got));
      remaining -= got;
      VX_ASSERT(remaining < fileSize, "Size underflowed");
    }
    // A file that shrank or failed mid-way must not pass as hashed: the
    // digest would describe bytes that were never read.
    complete = !reader.Failed() && remaining == 0;
  }
  FS_Core::CloseFile(file);
  return complete;
}

}  // namespace

namespace FS_Core {

bool HashFile(const StringRef& path, Hash::Digest& digest, Hash::Method method) {
  Hash::Context context;
  Hash::Begin(context, method);
  uint64 size = 0;
  if (!GetFileSizeInBytes(path, size)) return false;
  bool hashed = size <= kMapLimit ? HashMapped(path, context) : HashInPieces(path, size, context);
  if (!hashed) return false;
  Hash::Finish(context, digest);
  return true;
}

}  // namespace FS_Core
