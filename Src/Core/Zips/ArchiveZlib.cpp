/*
 * Routes zlib's internal allocations to the archive heap and turns zlib result codes into
 * printable names. A stream must pass through Archive_PrepareZStream before its deflateInit or
 * inflateInit call, so that both allocation hooks are in place when zlib first allocates.
 */
#include "Core/Zips/ArchiveZlib.h"

#include <cstring>

#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/Format.h"

namespace {

voidpf AllocateForZlib(voidpf, uInt count, uInt size) {
  // Both factors are widened to size_t before multiplying, so count times size cannot wrap in
  // zlib's 32-bit uInt.
  return Mem::Alloc(Mem::kHeapArchive, size_t(count) * size_t(size), 0, __FILE__, __LINE__);
}

void FreeForZlib(voidpf, voidpf block) {
  if (block) Mem::Free(Mem::kHeapArchive, block, __FILE__, __LINE__);
}

}  // namespace

String Archive_ZlibResultName(int32 result) {
  switch (result) {
    case Z_ERRNO: return String(_("Z_ERRNO"));
    case Z_STREAM_ERROR: return String(_("Z_STREAM_ERROR"));
    case Z_DATA_ERROR: return String(_("Z_DATA_ERROR"));
    case Z_MEM_ERROR: return String(_("Z_MEM_ERROR"));
    case Z_BUF_ERROR: return String(_("Z_BUF_ERROR"));
    case Z_VERSION_ERROR: return String(_("Z_VERSION_ERROR"));
    default: return String(Format(_("{0}")) << result);
  }
}

void Archive_PrepareZStream(z_stream& stream) {
  std::memset(&stream, 0, sizeof(stream));
  stream.zalloc = &AllocateForZlib;
  stream.zfree = &FreeForZlib;
  stream.opaque = nullptr;
}
