#pragma once
// The compressors of one packing worker. Every block is one zlib stream at
// the default level (header 0x78 0x9C). An entry small enough is deflated
// whole. A larger one is deflated in pieces, each ended on a byte boundary
// (all but the last), so the pieces, joined behind one zlib header and
// followed by the Adler-32 of the whole content, form one stream that any
// inflater reads in one go. With libdeflate a piece is deflated on its own
// and its final block turned into an ordinary one; with zlib alone it is
// primed with the 32 KiB of content before it and ended by a sync flush.
#include "Core/Lib/Text/String.h"

struct z_stream_s;
struct libdeflate_compressor;

// deflate's window: how much content before a piece primes it.
constexpr uint32 kArchiveDictionarySize = 32 * 1024;
// The zlib header of the default level with a 32 KiB window.
constexpr uint8 kArchiveZlibHeader[2] = {0x78, 0x9C};
constexpr uint32 kArchiveZlibTrailerSize = 4;

class ArchiveDeflater {
 public:
  ArchiveDeflater();
  ~ArchiveDeflater();
  ArchiveDeflater(const ArchiveDeflater&) = delete;
  ArchiveDeflater& operator=(const ArchiveDeflater&) = delete;

  // Room a whole stream of `size` bytes of content may need.
  static uint64 WholeBound(uint64 size);
  // Room one piece of `size` bytes may need (no header, no trailer).
  static uint64 PieceBound(uint64 size);

  // A complete zlib stream of the content into out (at least WholeBound).
  // False after an error line naming the entry.
  bool DeflateWhole(const uint8* data, uint64 size, uint8* out, uint64& produced,
                    const StringRef& entryName);
  // One piece: raw deflate data of `size` bytes at data (zlib alone primes
  // it with the `dictionarySize` bytes before), ended on a byte boundary
  // unless it is the last piece, which ends the deflate data. out holds at
  // least PieceBound(size).
  bool DeflatePiece(const uint8* dictionary, uint32 dictionarySize, const uint8* data, uint64 size,
                    bool last, uint8* out, uint64& produced, const StringRef& entryName);

 private:
  bool PrepareRaw(const StringRef& entryName);
  bool PrepareWhole(const StringRef& entryName);
  bool DeflateWithLibdeflate(const uint8* data, uint64 size, uint8* out, uint64& produced,
                             const StringRef& entryName);

  bool LibdeflatePiece(const uint8* data, uint64 size, bool last, uint8* out, uint64& produced,
                       const StringRef& entryName);
  bool PrepareFast(const StringRef& entryName);

  z_stream_s* raw = nullptr;    // pieces, made on first use
  z_stream_s* check = nullptr;  // finds where libdeflate's pieces end
  uint8* checkBuffer = nullptr;
  z_stream_s* whole = nullptr;  // whole entries without libdeflate
  libdeflate_compressor* fast = nullptr;
};

// Adler-32 of content, and of two pieces joined (the second `secondSize`
// bytes long).
uint32 Archive_Adler32(uint32 adler, const uint8* data, uint64 size);
uint32 Archive_Adler32Combine(uint32 first, uint32 second, uint64 secondSize);
// The zlib trailer: the Adler-32 in big-endian order.
void Archive_PutZlibTrailer(uint32 adler, uint8* out);
