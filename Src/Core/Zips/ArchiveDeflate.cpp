#include "Core/Zips/ArchiveDeflate.h"

#include "Core/Framework/FS/FileOnDisk.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Containers/ByteBuffer.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Zips/Archive.h"
#include "Core/Zips/ArchiveZlib.h"

namespace {

// zlib counts its input in 32 bits, so larger sources are fed in pieces.
constexpr uint64 kMaxInputPiece = 1u << 30;

class WorkBuffer {
 public:
  WorkBuffer()
      : bytes(static_cast<uint8*>(
            Mem::Alloc(Mem::kHeapArchive, Archive::kWorkBufferSize, 0, __FILE__, __LINE__))) {}
  ~WorkBuffer() { Mem::Free(Mem::kHeapArchive, bytes, __FILE__, __LINE__); }
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  uint8* bytes;
};

}  // namespace

bool Archive_Deflate(const uint8* data, uint64 size, const StringRef& entryName, ByteBuffer* memory,
                     File* file, uint64& compressedSize) {
  compressedSize = 0;
  z_stream zs;
  Archive_PrepareZStream(zs);
  int result = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
  if (result != Z_OK) {
    Output_Error(Format(_("deflateInit failed with '{0}' for {1}"))
                 << Archive_ZlibResultName(result) << entryName);
    return false;
  }

  WorkBuffer work;
  const uint8* next = data;
  uint64 left = size;
  bool deflated = true;
  do {
    if (zs.avail_in == 0 && left > 0) {
      uint64 piece = left < kMaxInputPiece ? left : kMaxInputPiece;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = uInt(piece);
      next += piece;
      left -= piece;
    }
    int flush = (zs.avail_in == 0 && left == 0) ? Z_FINISH : Z_NO_FLUSH;
    zs.next_out = work.bytes;
    zs.avail_out = Archive::kWorkBufferSize;
    result = deflate(&zs, flush);
    if (result != Z_OK && result != Z_STREAM_END) {
      Output_Error(Format(_("deflate failed with {0} for {1}"))
                   << Archive_ZlibResultName(result) << entryName);
      deflated = false;
      break;
    }
    uint32 produced = Archive::kWorkBufferSize - zs.avail_out;
    if (memory) {
      memory->Append(work.bytes, produced);
    } else if (file->Write(work.bytes, produced) != produced) {
      deflated = false;
      break;
    }
    compressedSize += produced;
  } while (result != Z_STREAM_END);

  int endResult = deflateEnd(&zs);
  // After a failed step zlib always complains that the stream ended early;
  // the step's own error has been printed already.
  if (deflated && endResult != Z_OK) {
    Output_Error(Format(_("deflateEnd failed with {0} for {1}"))
                 << Archive_ZlibResultName(endResult) << entryName);
    deflated = false;
  }
  return deflated;
}
