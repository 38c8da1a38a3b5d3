#pragma once
// Growable block of bytes for file and network data. The capacity is a
// multiple of the granularity and never shrinks until Free; growth
// reallocates, so the contents are kept. Resize and Reserve take the size
// asked for; Append at least doubles the capacity when it runs out, so a
// buffer filled piece by piece is copied a bounded number of times. The heap
// is chosen per buffer.
#include <cstring>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/StringRef.h"

class ByteBuffer {
 public:
  static constexpr uint32 kDefaultGranularity = 1024;

  explicit ByteBuffer(int32 heap = Mem::kHeapTool) : heap(heap) {}
  ByteBuffer(const ByteBuffer& other) : heap(other.heap), granularity(other.granularity) {
    Append(other.data, other.size);
  }
  ByteBuffer(ByteBuffer&& other) noexcept
      : heap(other.heap), data(other.data), size(other.size), capacity(other.capacity),
        granularity(other.granularity) {
    other.data = nullptr;
    other.size = other.capacity = 0;
  }
  ByteBuffer& operator=(const ByteBuffer& other) {
    if (this != &other) {
      Resize(0);
      Append(other.data, other.size);
    }
    return *this;
  }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      Free();
      heap = other.heap;
      data = other.data;
      size = other.size;
      capacity = other.capacity;
      granularity = other.granularity;
      other.data = nullptr;
      other.size = other.capacity = 0;
    }
    return *this;
  }
  ~ByteBuffer() { Free(); }

  uint8* Data() { return data; }
  const uint8* Data() const { return data; }
  uint32 Size() const { return size; }
  uint32 Capacity() const { return capacity; }
  uint32 Granularity() const { return granularity; }
  int32 Heap() const { return heap; }
  bool IsEmpty() const { return size == 0; }

  // Makes the size newSize; bytes past the old size are not initialised.
  void Resize(uint32 newSize) {
    if (newSize > capacity) Grow(newSize);
    size = newSize;
  }

  // Makes room for newCapacity bytes without changing the size.
  void Reserve(uint32 newCapacity) {
    if (newCapacity > capacity) Grow(newCapacity);
  }

  void SetGranularity(uint32 newGranularity) {
    VX_ASSERT(newGranularity > 0, "Granularity cannot be 0");
    granularity = newGranularity;
  }

  // Copies bytes to the end.
  void Append(const void* bytes, uint32 count) {
    if (count == 0) return;
    const uint8* source = static_cast<const uint8*>(bytes);
    uint32 oldSize = size;
    VX_ASSERT(count <= UINT32_MAX - oldSize, "Out of memory");
    if (source >= data && source < data + capacity && oldSize + count > capacity) {
      // The bytes are part of this buffer and may move when it grows.
      size_t offset = size_t(source - data);
      GrowFor(oldSize + count);
      std::memmove(data + oldSize, data + offset, count);
      size = oldSize + count;
      return;
    }
    GrowFor(oldSize + count);
    std::memmove(data + oldSize, source, count);
    size = oldSize + count;
  }

  // Returns the block to its heap; the buffer is empty afterwards.
  void Free() {
    if (data) Mem::Free(heap, data, __FILE__, __LINE__);
    data = nullptr;
    size = capacity = 0;
  }

 private:
  // Room for `needed` bytes when appending: at least twice the capacity, as
  // far as 32 bits allow.
  void GrowFor(uint32 needed) {
    if (needed <= capacity) return;
    uint64 doubled = 2 * uint64(capacity);
    Grow(doubled > needed && doubled <= UINT32_MAX ? uint32(doubled) : needed);
  }

  void Grow(uint32 needed) {
    uint64 rounded = (uint64(needed) + granularity - 1) / granularity * granularity;
    // Near the top of the range a whole step may not fit: take what fits.
    if (rounded > UINT32_MAX) rounded = needed;
    data = static_cast<uint8*>(Mem::Realloc(heap, data, size_t(rounded), __FILE__, __LINE__));
    VX_ASSERT(data != 0, "Out of memory");
    capacity = uint32(rounded);
  }

  int32 heap;
  uint8* data = nullptr;
  uint32 size = 0;
  uint32 capacity = 0;
  uint32 granularity = kDefaultGranularity;
};
