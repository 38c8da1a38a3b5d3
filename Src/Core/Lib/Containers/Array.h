#pragma once
// Growable array whose capacity is always a multiple of its granularity. The
// storage is an array allocation of the memory system (header with the 0xFC
// magic); every slot of the block is constructed, so slots past Count() hold
// empty values.
//
// Appending past the capacity at least doubles it (rounded up to the
// granularity), so filling an array of n elements copies fewer than 2n
// elements in all: a fixed step would copy the whole array again every step,
// which is quadratic in n. Preallocate takes exactly what it is asked for,
// rounded up to the granularity.
#include <cstring>
#include <type_traits>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"
#include "Core/Lib/Text/StringRef.h"

// Which heap an array's storage comes from: text-holding elements declare
// themselves (see String.h users), everything else uses the container heap.
template <typename T, typename = void>
struct ArrayDefaultHeap {
  static constexpr int32 value = Mem::kHeapCont;
};
template <typename T>
struct ArrayDefaultHeap<T, std::void_t<decltype(T::kArrayHeap)>> {
  static constexpr int32 value = T::kArrayHeap;
};

template <typename T, int32 Heap = ArrayDefaultHeap<T>::value>
class Array {
 public:
  Array() = default;
  explicit Array(int32 initialGranularity) { SetGranularity(initialGranularity); }
  Array(const Array& other) : granularity(other.granularity) { AppendRange(other.begin(), other.end()); }
  Array(Array&& other) noexcept
      : numElements(other.numElements), capacity(other.capacity), granularity(other.granularity),
        elements(other.elements) {
    other.numElements = other.capacity = 0;
    other.elements = nullptr;
  }
  Array& operator=(const Array& other) {
    if (this != &other) {
      Clear();
      AppendRange(other.begin(), other.end());
    }
    return *this;
  }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) {
      Clear();
      numElements = other.numElements;
      capacity = other.capacity;
      granularity = other.granularity;
      elements = other.elements;
      other.numElements = other.capacity = 0;
      other.elements = nullptr;
    }
    return *this;
  }
  ~Array() { Clear(); }

  int32 Count() const { return numElements; }
  int32 Capacity() const { return capacity; }
  int32 Granularity() const { return granularity; }
  bool IsEmpty() const { return numElements == 0; }
  T* Data() { return elements; }
  const T* Data() const { return elements; }
  T* begin() { return elements; }
  T* end() { return elements + numElements; }
  const T* begin() const { return elements; }
  const T* end() const { return elements + numElements; }

  T& operator[](int32 index) {
    VX_ASSERT(index >= 0 && index < numElements, "Index out of range");
    return elements[index];
  }
  const T& operator[](int32 index) const {
    VX_ASSERT(index >= 0 && index < numElements, "Index out of range");
    return elements[index];
  }

  // Copies value into the next slot and returns its index.
  int32 Add(const T& value) {
    if (numElements == capacity) {
      // value may live inside this array: keep a copy across the move.
      if (&value >= elements && &value < elements + numElements) {
        T copy(value);
        GrowFor(numElements + 1);
        elements[numElements] = copy;
        return numElements++;
      }
      GrowFor(numElements + 1);
    }
    elements[numElements] = value;
    return numElements++;
  }
  int32 Add(T&& value) {
    if (numElements == capacity) {
      if (&value >= elements && &value < elements + numElements) return Add(static_cast<const T&>(value));
      GrowFor(numElements + 1);
    }
    elements[numElements] = static_cast<T&&>(value);
    return numElements++;
  }
  // Claims the next slot (already constructed and empty) and returns it.
  T* AddSlot() {
    GrowFor(numElements + 1);
    return &elements[numElements++];
  }

  void Preallocate(int32 newNum) {
    VX_ASSERT(newNum >= 0, "Cannot preallocate a negative amount");
    Grow(newNum);
  }

  void SetGranularity(int32 granularity) {
    VX_ASSERT(granularity > 0, "Invalid Array granularity");
    this->granularity = granularity;
  }

  // Later elements move down by one; the freed last slot is reset to empty.
  void RemoveAt(int32 index) {
    VX_ASSERT(index >= 0 && index < numElements, "Index out of range");
    for (int32 i = index; i + 1 < numElements; ++i) elements[i] = static_cast<T&&>(elements[i + 1]);
    --numElements;
    elements[numElements] = T();
  }

  // Removes [begin, end).
  void RemoveRange(int32 rangeBegin, int32 rangeEnd) {
    VX_ASSERT(rangeBegin >= 0 && rangeBegin < numElements && rangeEnd >= 0 && rangeEnd <= numElements,
              "Index out of range");
    VX_ASSERT(rangeBegin < rangeEnd, "Invalid range");
    int32 removed = rangeEnd - rangeBegin;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memmove(elements + rangeBegin, elements + rangeEnd, sizeof(T) * size_t(numElements - rangeEnd));
    } else {
      for (int32 i = rangeBegin; i + removed < numElements; ++i)
        elements[i] = static_cast<T&&>(elements[i + removed]);
      for (int32 i = numElements - removed; i < numElements; ++i) elements[i] = T();
    }
    numElements -= removed;
  }

  // Appends the elements [begin, end).
  void AppendRange(const T* begin, const T* end) {
    VX_ASSERT(end >= begin, "Invalid iteration range");
    const T* first = begin;
    int32 n = int32(end - begin);
    if (n == 0) return;
    if (first >= elements && first < elements + numElements && capacity - numElements < n) {
      // The range is part of this array and growing would free it first.
      Array copy;
      copy.AppendRange(begin, end);
      AppendRange(copy.begin(), copy.end());
      return;
    }
    GrowFor(int64(numElements) + n);
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(elements + numElements, first, sizeof(T) * size_t(n));
    } else {
      for (int32 i = 0; i < n; ++i) elements[numElements + i] = first[i];
    }
    numElements += n;
  }

  // Destroys every slot and frees the block.
  void Clear() {
    if (elements) Mem::DeleteArray(Heap, elements, __FILE__, __LINE__);
    elements = nullptr;
    numElements = capacity = 0;
  }

  // Drops the elements but keeps the block (slots reset to empty values).
  void Reset() {
    for (int32 i = 0; i < numElements; ++i) elements[i] = T();
    numElements = 0;
  }

 private:
  static constexpr int64 kMaxCapacity = 0x7fffffff;

  // Room for `needed` elements when appending: at least twice the current
  // capacity, as far as the count's range allows.
  void GrowFor(int64 needed) {
    if (capacity >= needed) return;
    int64 doubled = 2 * int64(capacity);
    int64 wanted = doubled > needed ? doubled : needed;
    // Near the top of the range, the largest multiple of the granularity
    // that still counts in 32 bits (needed itself is checked by Grow).
    int64 top = kMaxCapacity / granularity * granularity;
    if (wanted > top) wanted = needed > top ? needed : top;
    Grow(wanted);
  }

  void Grow(int64 needed) {
    if (capacity >= needed) return;
    int64 rounded = (needed + granularity - 1) / granularity * granularity;
    VX_ASSERT(rounded <= kMaxCapacity, "Number out of range");
    T* block = Mem::NewArray<T>(Heap, uint32(rounded), __FILE__, __LINE__);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (numElements) std::memcpy(block, elements, sizeof(T) * size_t(numElements));
    } else {
      for (int32 i = 0; i < numElements; ++i) block[i] = static_cast<T&&>(elements[i]);
    }
    if (elements) Mem::DeleteArray(Heap, elements, __FILE__, __LINE__);
    elements = block;
    capacity = int32(rounded);
  }

  int32 numElements = 0;
  int32 capacity = 0;
  int32 granularity = 16;
  T* elements = nullptr;
};
