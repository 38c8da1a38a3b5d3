#include "Core/Zips/ArchiveDeflate.h"

#include <mutex>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Framework/Output.h"
#include "Core/Lib/Text/Format.h"
#include "Core/Zips/ArchiveZlib.h"

#if VX_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

constexpr int kLevel = 6;  // zlib's default level, which its header names
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
// zlib counts in 32 bits: the most one call is given.
constexpr uint64 kMaxCall = 1u << 30;
// A sync flush ends a piece with an empty stored block (5 bytes) after up
// to a byte of pending bits.
constexpr uint64 kFlushMarkerRoom = 16;
#if VX_HAVE_LIBDEFLATE
// Whole entries from this size on are deflated by libdeflate.
constexpr uint64 kLibdeflateFrom = 4096;
// Where the inflating that finds a piece's end writes (and forgets).
constexpr uint32 kCheckBufferSize = 64 * 1024;
#endif

void ReportInit(int32 result, const StringRef& entryName) {
  Output_Error(Format(_("deflateInit failed with '{0}' for {1}"))
               << Archive_ZlibResultName(result) << entryName);
}

void ReportDeflate(int32 result, const StringRef& entryName) {
  Output_Error(Format(_("deflate failed with {0} for {1}")) << Archive_ZlibResultName(result) << entryName);
}

// Feeds size bytes and then the flush, giving zlib its input in calls it can
// count; out has room for capacity bytes.
int Run(z_stream& zs, const uint8* data, uint64 size, int flush, uint8* out, uint64 capacity,
        uint64& produced) {
  zs.next_out = out;
  uint64 left = size;
  const uint8* next = data;
  uint64 room = capacity;
  int result = Z_OK;
  for (;;) {
    if (zs.avail_in == 0) {
      uint64 take = left < kMaxCall ? left : kMaxCall;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = uInt(take);
      next += take;
      left -= take;
    }
    // Only the call that holds the last of the input flushes.
    bool final = left == 0;
    zs.avail_out = uInt(room < kMaxCall ? room : kMaxCall);
    uint8* before = zs.next_out;
    result = deflate(&zs, final ? flush : Z_NO_FLUSH);
    room -= uint64(zs.next_out - before);
    if (result != Z_OK) break;
    // A sync flush is complete once zlib leaves output room unused.
    if (final && flush == Z_SYNC_FLUSH && zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  produced = uint64(zs.next_out - out);
  return result;
}

#if VX_HAVE_LIBDEFLATE
void* AllocateForLibdeflate(size_t size) {
  return Mem::Alloc(Mem::kHeapArchive, size, 0, __FILE__, __LINE__);
}
void FreeForLibdeflate(void* block) {
  if (block) Mem::Free(Mem::kHeapArchive, block, __FILE__, __LINE__);
}
#endif

}  // namespace

ArchiveDeflater::ArchiveDeflater() = default;

ArchiveDeflater::~ArchiveDeflater() {
  for (z_stream_s* stream : {raw, whole}) {
    if (!stream) continue;
    deflateEnd(stream);
    VX_DELETE(Mem::kHeapArchive, stream);
  }
  if (check) {
    inflateEnd(check);
    VX_DELETE(Mem::kHeapArchive, check);
  }
  if (checkBuffer) Mem::Free(Mem::kHeapArchive, checkBuffer, __FILE__, __LINE__);
#if VX_HAVE_LIBDEFLATE
  if (fast) libdeflate_free_compressor(fast);
#endif
}

uint64 ArchiveDeflater::WholeBound(uint64 size) {
  // zlib's own bound for the default settings, with room for its header and
  // trailer; libdeflate's is smaller.
  return size + (size >> 12) + (size >> 14) + (size >> 25) + 13 + 6 + 64;
}

uint64 ArchiveDeflater::PieceBound(uint64 size) { return WholeBound(size) + kFlushMarkerRoom; }

bool ArchiveDeflater::PrepareRaw(const StringRef& entryName) {
  if (raw) return deflateReset(raw) == Z_OK;
  raw = VX_NEW(Mem::kHeapArchive, z_stream_s);
  Archive_PrepareZStream(*raw);
  int result = deflateInit2(raw, kLevel, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (result == Z_OK) return true;
  VX_DELETE(Mem::kHeapArchive, raw);
  raw = nullptr;
  ReportInit(result, entryName);
  return false;
}

bool ArchiveDeflater::PrepareWhole(const StringRef& entryName) {
  if (whole) return deflateReset(whole) == Z_OK;
  whole = VX_NEW(Mem::kHeapArchive, z_stream_s);
  Archive_PrepareZStream(*whole);
  int result = deflateInit(whole, Z_DEFAULT_COMPRESSION);
  if (result == Z_OK) return true;
  VX_DELETE(Mem::kHeapArchive, whole);
  whole = nullptr;
  ReportInit(result, entryName);
  return false;
}

bool ArchiveDeflater::DeflateWhole(const uint8* data, uint64 size, uint8* out, uint64& produced,
                                   const StringRef& entryName) {
  produced = 0;
#if VX_HAVE_LIBDEFLATE
  // Tiny entries stay with zlib: libdeflate saves no time on them and its
  // blocks come out a few bytes longer (its empty one is 11 bytes, where the
  // format's is zlib's 8).
  if (size >= kLibdeflateFrom) return DeflateWithLibdeflate(data, size, out, produced, entryName);
#endif
  if (!PrepareWhole(entryName)) return false;
  int result = Run(*whole, data, size, Z_FINISH, out, WholeBound(size), produced);
  if (result != Z_STREAM_END) {
    ReportDeflate(result, entryName);
    return false;
  }
  return true;
}

#if VX_HAVE_LIBDEFLATE
bool ArchiveDeflater::DeflateWithLibdeflate(const uint8* data, uint64 size, uint8* out, uint64& produced,
                                            const StringRef& entryName) {
  static std::once_flag allocatorSet;
  std::call_once(allocatorSet,
                 [] { libdeflate_set_memory_allocator(&AllocateForLibdeflate, &FreeForLibdeflate); });
  if (!fast) fast = libdeflate_alloc_compressor(kLevel);
  if (!fast) {
    ReportInit(Z_MEM_ERROR, entryName);
    return false;
  }
  produced = libdeflate_zlib_compress(fast, data, size_t(size), out, size_t(WholeBound(size)));
  if (produced == 0) {
    ReportDeflate(Z_BUF_ERROR, entryName);
    return false;
  }
  return true;
}
#endif

bool ArchiveDeflater::DeflatePiece(const uint8* dictionary, uint32 dictionarySize, const uint8* data,
                                   uint64 size, bool last, uint8* out, uint64& produced,
                                   const StringRef& entryName) {
  produced = 0;
#if VX_HAVE_LIBDEFLATE
  return LibdeflatePiece(data, size, last, out, produced, entryName);
#endif
  if (!PrepareRaw(entryName)) return false;
  if (dictionarySize > 0) {
    int result = deflateSetDictionary(raw, dictionary, dictionarySize);
    if (result != Z_OK) {
      ReportDeflate(result, entryName);
      return false;
    }
  }
  int result = Run(*raw, data, size, last ? Z_FINISH : Z_SYNC_FLUSH, out, PieceBound(size), produced);
  if (result != (last ? Z_STREAM_END : Z_OK)) {
    ReportDeflate(result, entryName);
    return false;
  }
  return true;
}

#if VX_HAVE_LIBDEFLATE
// libdeflate ends its data with a final block at some bit. A piece that is
// not the last must not: the final block's flag is cleared and an empty
// stored block brings the end to a byte boundary, as a sync flush would.
// Where the final block starts and where the data end is learnt by
// inflating the piece block by block (far cheaper than deflating it).
bool ArchiveDeflater::LibdeflatePiece(const uint8* data, uint64 size, bool last, uint8* out,
                                      uint64& produced, const StringRef& entryName) {
  if (!PrepareFast(entryName)) return false;
  size_t made = libdeflate_deflate_compress(fast, data, size_t(size), out, size_t(PieceBound(size)));
  if (made == 0) {
    ReportDeflate(Z_BUF_ERROR, entryName);
    return false;
  }
  if (last) {
    produced = made;
    return true;
  }
  if (!check) {
    check = VX_NEW(Mem::kHeapArchive, z_stream_s);
    Archive_PrepareZStream(*check);
    if (inflateInit2(check, -kWindowBits) != Z_OK) {
      VX_DELETE(Mem::kHeapArchive, check);
      check = nullptr;
      ReportDeflate(Z_MEM_ERROR, entryName);
      return false;
    }
    checkBuffer = static_cast<uint8*>(Mem::Alloc(Mem::kHeapArchive, kCheckBufferSize, 0, __FILE__, __LINE__));
  } else if (inflateReset(check) != Z_OK) {
    ReportDeflate(Z_STREAM_ERROR, entryName);
    return false;
  }
  check->next_in = out;
  check->avail_in = uInt(made);
  uint64 blockStart = 0;  // bit where the block being decoded began
  uint64 finalStart = ~uint64(0);
  uint64 finalEnd = ~uint64(0);
  int result = Z_OK;
  while (result == Z_OK) {
    check->next_out = checkBuffer;
    check->avail_out = kCheckBufferSize;
    result = inflate(check, Z_BLOCK);
    if (result != Z_OK && result != Z_STREAM_END) break;
    // The low bits count what inflate took in but has not used yet.
    uint64 bit = uint64(made - check->avail_in) * 8 - uint64(check->data_type & 63);
    if ((check->data_type & 128) && !(check->data_type & 64)) blockStart = bit;
    if ((check->data_type & 64) && finalStart == ~uint64(0)) finalStart = blockStart;
    // At the final block's end-of-block code; by Z_STREAM_END inflate has
    // dropped the padding bits after it.
    if ((check->data_type & 128) && (check->data_type & 64)) finalEnd = bit;
    if (result == Z_STREAM_END) {
      uint64 end = finalEnd != ~uint64(0) ? finalEnd : bit;
      if (finalStart == ~uint64(0)) finalStart = blockStart;
      out[finalStart / 8] = uint8(out[finalStart / 8] & ~(1u << (finalStart % 8)));
      // Clear what follows the end, then a stored block's three zero bits,
      // then the byte boundary and its lengths 0 and ~0.
      uint64 endByte = end / 8;
      if (end % 8) out[endByte] = uint8(out[endByte] & ((1u << (end % 8)) - 1));
      uint64 aligned = (end + 3 + 7) / 8;
      for (uint64 i = (end + 7) / 8; i < aligned; ++i) out[i] = 0;
      out[aligned] = 0x00;
      out[aligned + 1] = 0x00;
      out[aligned + 2] = 0xFF;
      out[aligned + 3] = 0xFF;
      produced = aligned + 4;
      return true;
    }
  }
  ReportDeflate(result == Z_OK ? Z_DATA_ERROR : result, entryName);
  return false;
}

bool ArchiveDeflater::PrepareFast(const StringRef& entryName) {
  static std::once_flag allocatorSet;
  std::call_once(allocatorSet,
                 [] { libdeflate_set_memory_allocator(&AllocateForLibdeflate, &FreeForLibdeflate); });
  if (!fast) fast = libdeflate_alloc_compressor(kLevel);
  if (!fast) ReportInit(Z_MEM_ERROR, entryName);
  return fast != nullptr;
}
#endif

uint32 Archive_Adler32(uint32 adler, const uint8* data, uint64 size) {
  while (size > 0) {
    uint64 take = size < kMaxCall ? size : kMaxCall;
    adler = uint32(adler32(adler, data, uInt(take)));
    data += take;
    size -= take;
  }
  return adler;
}

uint32 Archive_Adler32Combine(uint32 first, uint32 second, uint64 secondSize) {
  return uint32(adler32_combine64(first, second, z_off64_t(secondSize)));
}

void Archive_PutZlibTrailer(uint32 adler, uint8* out) {
  out[0] = uint8(adler >> 24);
  out[1] = uint8(adler >> 16);
  out[2] = uint8(adler >> 8);
  out[3] = uint8(adler);
}
