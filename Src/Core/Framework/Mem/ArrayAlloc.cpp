// Array allocations: a 6-byte header in front of the first element tells how
// many elements the block holds and how it was aligned, so the block can be
// destroyed element by element and freed without knowing its owner.
#include <cstring>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"

namespace {

constexpr size_t kHeaderSize = sizeof(Mem::ArrayHeader);

// Bytes in front of the header that put the first element on an
// `alignment` boundary, given that the block itself starts on one.
size_t PaddingFor(size_t alignment) {
  return alignment ? alignment - (kHeaderSize % alignment) : 0;
}

Mem::ArrayHeader* HeaderOf(void* first) {
  return reinterpret_cast<Mem::ArrayHeader*>(static_cast<uint8*>(first) - kHeaderSize);
}

}  // namespace

namespace Mem {

void* AllocArray(int32 heap, size_t elementSize, uint32 count, size_t alignment, const char* file,
                 int32 line) {
  // An alignment of 1 is no alignment: the header's power 0 must mean "no
  // padding" when the block is freed.
  if (alignment <= 1) alignment = 0;
  VX_ASSERT((alignment & (alignment - 1)) == 0, "Alignment must be a power of two");
  uint32 alignmentPower = 0;
  while ((size_t(1) << alignmentPower) < alignment) ++alignmentPower;
  VX_ASSERT(alignmentPower <= 0xff, "Overflowed alignment marker");

  size_t padding = PaddingFor(alignment);
  size_t prefix = padding + kHeaderSize;
  void* ptr = nullptr;
  // A size that does not fit the address space is exhausted memory too.
  if (elementSize == 0 || count <= (SIZE_MAX - prefix) / elementSize)
    ptr = Alloc(heap, prefix + elementSize * count, alignment, file, line);
  VX_ASSERT(ptr != 0, "Out of memory");

  uint8* block = static_cast<uint8*>(ptr);
  std::memset(block, 0, padding);
  ArrayHeader header;
  header.magic = kArrayMagic;
  header.alignmentPower = uint8(alignmentPower);
  header.count = count;
  std::memcpy(block + padding, &header, kHeaderSize);
  return block + prefix;
}

ArrayHeader* GetArrayHeader(void* first) {
  ArrayHeader* header = HeaderOf(first);
  VX_ASSERT(header->magic == 0xFC, "Header corruption");
  return header;
}

void FreeArray(int32 heap, void* first, const char* file, int32 line) {
  if (!first) return;
  ArrayHeader* header = GetArrayHeader(first);
  VX_ASSERT(header->alignmentPower < 64, "Header corruption");
  size_t alignment = header->alignmentPower ? size_t(1) << header->alignmentPower : 0;
  uint8* block = static_cast<uint8*>(first) - kHeaderSize - PaddingFor(alignment);
  Free(heap, block, file, line);
}

}  // namespace Mem
