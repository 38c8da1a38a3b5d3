#pragma once
// Growable array with linear growth in steps of its granularity. The storage
// is an array allocation of the memory system (header with the 0xFC magic);
// every slot of the block is constructed, so slots past Count() hold empty
// values.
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
      : count(other.count), capacity(other.capacity), granularity(other.granularity),
        elements(other.elements) {
    other.count = other.capacity = 0;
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
      count = other.count;
      capacity = other.capacity;
      elements = other.elements;
      other.count = other.capacity = 0;
      other.elements = nullptr;
    }
    return *this;
  }
  ~Array() { Clear(); }

  int32 Count() const { return count; }
  int32 Capacity() const { return capacity; }
  int32 Granularity() const { return granularity; }
  bool IsEmpty() const { return count == 0; }
  T* Data() { return elements; }
  const T* Data() const { return elements; }
  T* begin() { return elements; }
  T* end() { return elements + count; }
  const T* begin() const { return elements; }
  const T* end() const { return elements + count; }

  T& operator[](int32 index) {
    VX_ASSERT(index >= 0 && index < count, "Index out of range");
    return elements[index];
  }
  const T& operator[](int32 index) const {
    VX_ASSERT(index >= 0 && index < count, "Index out of range");
    return elements[index];
  }

  // Copies value into the next slot and returns its index.
  int32 Add(const T& value) {
    if (count == capacity) {
      // value may live inside this array: keep a copy across the move.
      if (&value >= elements && &value < elements + count) {
        T copy(value);
        Grow(count + 1);
        elements[count] = copy;
        return count++;
      }
      Grow(count + 1);
    }
    elements[count] = value;
    return count++;
  }
  int32 Add(T&& value) {
    if (count == capacity) {
      if (&value >= elements && &value < elements + count) return Add(static_cast<const T&>(value));
      Grow(count + 1);
    }
    elements[count] = static_cast<T&&>(value);
    return count++;
  }
  // Claims the next slot (already constructed and empty) and returns it.
  T* AddSlot() {
    Grow(count + 1);
    return &elements[count++];
  }

  void Preallocate(int32 newNum) {
    VX_ASSERT(newNum >= 0, "Cannot preallocate a negative amount");
    Grow(newNum);
  }

  void SetGranularity(int32 newGranularity) {
    VX_ASSERT(newGranularity > 0, "Invalid Array granularity");
    granularity = newGranularity;
  }

  // Later elements move down by one; the freed last slot is reset to empty.
  void RemoveAt(int32 index) {
    VX_ASSERT(index >= 0 && index < count, "Index out of range");
    for (int32 i = index; i + 1 < count; ++i) elements[i] = static_cast<T&&>(elements[i + 1]);
    --count;
    elements[count] = T();
  }

  // Removes [begin, end).
  void RemoveRange(int32 rangeBegin, int32 rangeEnd) {
    VX_ASSERT(rangeBegin >= 0 && rangeBegin < count && rangeEnd >= 0 && rangeEnd <= count,
              "Index out of range");
    VX_ASSERT(rangeBegin < rangeEnd, "Invalid range");
    int32 removed = rangeEnd - rangeBegin;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memmove(elements + rangeBegin, elements + rangeEnd, sizeof(T) * size_t(count - rangeEnd));
    } else {
      for (int32 i = rangeBegin; i + removed < count; ++i)
        elements[i] = static_cast<T&&>(elements[i + removed]);
      for (int32 i = count - removed; i < count; ++i) elements[i] = T();
    }
    count -= removed;
  }

  // Appends the elements [first, last).
  void AppendRange(const T* first, const T* last) {
    VX_ASSERT(last >= first, "Invalid iteration range");
    int32 n = int32(last - first);
    if (n == 0) return;
    Grow(count + n);
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(elements + count, first, sizeof(T) * size_t(n));
    } else {
      for (int32 i = 0; i < n; ++i) elements[count + i] = first[i];
    }
    count += n;
  }

  // Destroys every slot and frees the block.
  void Clear() {
    if (elements) Mem::DeleteArray(Heap, elements, __FILE__, __LINE__);
    elements = nullptr;
    count = capacity = 0;
  }

  // Drops the elements but keeps the block (slots reset to empty values).
  void Reset() {
    for (int32 i = 0; i < count; ++i) elements[i] = T();
    count = 0;
  }

 private:
  void Grow(int32 needed) {
    if (capacity >= needed) return;
    int64 rounded = (int64(needed) + granularity - 1) / granularity * granularity;
    VX_ASSERT(rounded <= 0x7fffffff, "Number out of range");
    T* block = Mem::NewArray<T>(Heap, uint32(rounded), __FILE__, __LINE__);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (count) std::memcpy(block, elements, sizeof(T) * size_t(count));
    } else {
      for (int32 i = 0; i < count; ++i) block[i] = static_cast<T&&>(elements[i]);
    }
    if (elements) Mem::DeleteArray(Heap, elements, __FILE__, __LINE__);
    elements = block;
    capacity = int32(rounded);
  }

  int32 count = 0;
  int32 capacity = 0;
  int32 granularity = 16;
  T* elements = nullptr;
};
