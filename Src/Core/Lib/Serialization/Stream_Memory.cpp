/*
 * Implements a stream over one contiguous memory block: either a caller's fixed window, read-only
 * or writable, or a buffer the stream allocates and grows itself. Begin, end and cursor describe
 * the block and the position in it; owns says the block must be freed, and readOnly forbids
 * writes. Reads and seeks outside the block are fatal. A write that does not fit calls Grow, which
 * moves the data into a larger block on the stream heap, even when the stream started over a
 * caller's window.
 */
#include "Core/Lib/Serialization/Stream_Memory.h"

#include <cstring>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/Format.h"

namespace {

// Smallest step a growing buffer takes; the capacity at least doubles.
constexpr uint64 kMinimumGrowthStep = 512;

uint32 CheckedUInt32(uint64 value) {
  VX_ASSERT(value <= 0xffffffffu, "Number out of range");
  return uint32(value);
}

// floor(log2(value)).
uint32 Log2Floor(uint64 value) {
  VX_ASSERT(value != 0, "Can't take logi of 0");
  uint32 result = 0;
  while (value >>= 1) ++result;
  return result;
}

}  // namespace

Stream_Memory::Stream_Memory(const StringRef& name, void* windowBegin, void* windowEnd,
                             StreamMode mode, Endian endian)
    : Stream(name, mode, endian),
      begin(static_cast<uint8*>(windowBegin)),
      end(static_cast<uint8*>(windowEnd)),
      cursor(static_cast<uint8*>(windowBegin)) {
  // The window's own bytes are never freed, because owns stays false.
  VX_ASSERT(begin <= end, "Invalid input range");
}

Stream_Memory::Stream_Memory(const StringRef& name, const void* windowBegin,
                             const void* windowEnd, Endian endian)
    : Stream_Memory(name, const_cast<void*>(windowBegin), const_cast<void*>(windowEnd),
                    StreamMode::kRead, endian) {
  // The const cast is only stored; writes into this window hit the readOnly assert in Write.
  readOnly = true;
}

Stream_Memory::Stream_Memory(Endian endian, const StringRef& name)
    : Stream(name, StreamMode::kWrite, endian) {
  // This starts with no block (begin, end and cursor null); the first write makes Grow allocate
  // one.
  owns = true;
}

Stream_Memory::~Stream_Memory() {
  if (owns && begin) Mem::Free(Mem::kHeapStream, begin, __FILE__, __LINE__);
}

bool Stream_Memory::Seek(int64 offset, SeekOrigin origin) {
  // Positions are computed as offsets from begin: begin may still be null.
  int64 size = int64(end - begin);
  int64 target = 0;
  switch (origin) {
    case SeekOrigin::kCurrent: target = int64(cursor - begin) + offset; break;
    // For kEnd, offset counts back from the end, so 0 lands at the end of the block.
    case SeekOrigin::kEnd: target = size - offset; break;
    case SeekOrigin::kBegin: target = offset; break;
    default: Framework_FatalError(_("Unhandled type"));
  }
  if (target < 0) {
    Framework_FatalError(Format(_("Seek of {0} bytes, past beginning by {1} bytes"))
                         << offset << int32(-target));
  }
  if (target > size) {
    Framework_FatalError(Format(_("Seek of {0} bytes, past end by {1} bytes"))
                         << offset << int32(target - size));
  }
  cursor = begin + target;
  return true;
}

int64 Stream_Memory::Tell() { return int64(cursor - begin); }

uint64 Stream_Memory::Read(void* destination, uint64 size) {
  VX_ASSERT(begin != 0, "NULL data");
  // Asking for more than remains is fatal rather than a short read, so a returned count always
  // equals size.
  if (size > uint64(end - cursor)) {
    Framework_FatalError(Format(_("{0}: READ of {1} bytes failed")) << GetName() << size);
  }
  CheckedUInt32(size);
  if (size == 0) return 0;
  std::memcpy(destination, cursor, size_t(size));
  cursor += size;
  return size;
}

uint64 Stream_Memory::Write(const void* source, uint64 size) {
  // Grow is given the full size, not just the missing part, and the new block always fits it.
  if (size > uint64(end - cursor)) Grow(size);
  if (size > uint64(end - cursor)) {
    Framework_FatalError(Format(_("{0}: WRITE of {1} bytes failed")) << GetName() << size);
  }
  CheckedUInt32(size);
  if (size == 0) return 0;
  VX_ASSERT(!readOnly, "Write into a read-only window");
  std::memcpy(cursor, source, size_t(size));
  cursor += size;
  return size;
}

// Largest power of two not above size (at least the minimum step), added to
// the current capacity and doubled: the capacity always at least doubles, so
// many small writes cost amortised constant time.
void Stream_Memory::Grow(uint64 size) {
  // Worked example: a first write of 100 bytes gives step 64, raised to 512, so the capacity is 2
  // * (0 + 512) = 1024. Later, 3000 bytes give step 2048, so a capacity of 1024 becomes 6144.
  // Because 2 * step exceeds size and the cursor offset is at most the old capacity, the space
  // left after growing is larger than size.
  uint64 step = uint64(1) << Log2Floor(size);
  if (step < kMinimumGrowthStep) step = kMinimumGrowthStep;
  uint64 capacity = 2 * (uint64(end - begin) + step);
  CheckedUInt32(capacity);

  // The offset is taken before begin changes, so the cursor keeps its position in the new block.
  int64 offset = Tell();
  uint8* block = static_cast<uint8*>(
      Mem::Alloc(Mem::kHeapStream, size_t(capacity), 0, __FILE__, __LINE__));
  // The whole old block is copied, not just the bytes up to the cursor.
  if (end > begin) std::memcpy(block, begin, size_t(end - begin));
  if (owns && begin) Mem::Free(Mem::kHeapStream, begin, __FILE__, __LINE__);
  // From here on the stream owns the block and may write to it, even if it began over a caller's
  // window.
  owns = true;
  readOnly = false;
  begin = block;
  end = block + capacity;
  cursor = block + offset;
}
