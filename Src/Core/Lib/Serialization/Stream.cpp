/*
 * Implements the shared part of every stream: it keeps a fixed-size copy of the name, the mode and
 * the byte order, and it moves typed elements through the subclass's Read and Write. Little-endian
 * data and single bytes pass through unchanged. Big-endian writes copy chunks into a stack buffer
 * to reverse each element's bytes there, while big-endian reads reverse the bytes in place after a
 * full read.
 */
#include "Core/Lib/Serialization/Stream.h"

#include <cstring>

#include "Core/Framework/Assert.h"

namespace {

// Big-endian elements are reversed through this much stack at a time.
constexpr uint32 kSwapBufferSize = 4096;

void ReverseBytes(uint8* bytes, uint32 size) {
  // Swaps bytes from both ends towards the middle; callers only pass sizes above 1.
  for (uint32 i = 0, j = size - 1; i < j; ++i, --j) {
    uint8 t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
}

}  // namespace

Stream::Stream(const StringRef& streamName, StreamMode streamMode, Endian streamEndian)
    : endian(streamEndian), mode(streamMode) {
  int32 length = streamName.Length();
  // A longer name is cut off: 200 code units keep the first 127, with the terminator in the last
  // slot.
  if (length > kNameCapacity - 1) length = kNameCapacity - 1;
  if (length > 0) std::memcpy(name, streamName.Data(), size_t(length) * sizeof(tchar));
  name[length] = 0;
}

Stream::~Stream() = default;

// Identity is pointer equality; subclasses may override it.
bool Stream::IsSame(const Stream* other) const { return this == other; }

bool Stream::WriteElements(const void* source, uint32 elementSize, uint64 count) {
  VX_ASSERT(mode == StreamMode::kWrite, "");
  uint64 total = uint64(elementSize) * count;
  if (endian == Endian::kLittle) return Write(source, total) == total;
  if (endian != Endian::kBig) Framework_FatalError(_("Unknown endian value"));
  // Single bytes have no order to reverse, which also covers WriteText.
  if (elementSize <= 1) return Write(source, total) == total;

  // perChunk must be at least 1, or the loop below would never advance.
  VX_ASSERT(elementSize <= kSwapBufferSize, "Element size out of range");
  // Reverse as many whole elements as fit the scratch buffer per write.
  uint8 scratch[kSwapBufferSize];
  const uint8* from = static_cast<const uint8*>(source);
  uint64 perChunk = kSwapBufferSize / elementSize;
  while (count > 0) {
    // With 4-byte elements and a count of 3000, perChunk is 1024, so writes go out as 4096, 4096
    // and 3808 bytes.
    uint64 n = count < perChunk ? count : perChunk;
    uint64 bytes = n * elementSize;
    std::memcpy(scratch, from, size_t(bytes));
    for (uint64 i = 0; i < n; ++i) ReverseBytes(scratch + i * elementSize, elementSize);
    // A short chunk fails the call, but chunks written before it stay in the stream.
    if (Write(scratch, bytes) != bytes) return false;
    from += bytes;
    count -= n;
  }
  return true;
}

bool Stream::ReadElements(void* destination, uint32 elementSize, uint64 count) {
  VX_ASSERT(mode == StreamMode::kRead, "");
  uint64 total = uint64(elementSize) * count;
  if (endian == Endian::kLittle) return Read(destination, total) == total;
  if (endian != Endian::kBig) Framework_FatalError(_("Unknown endian value"));
  // On a short read nothing is reversed, and the destination holds whatever Read delivered.
  if (Read(destination, total) != total) return false;
  uint8* bytes = static_cast<uint8*>(destination);
  if (elementSize > 1) {
    for (uint64 i = 0; i < count; ++i) ReverseBytes(bytes + i * elementSize, elementSize);
  }
  return true;
}

bool Stream::WriteText(const NarrowStringRef& text) {
  return WriteElements(text.Data(), 1, uint64(text.Length()));
}
