#pragma once
// The memory system: twelve named heaps. Every allocation names its heap, its
// alignment and its call site; allocation never returns null (failure is fatal).
#include <new>
#include <utility>

#include "Core/Lib/Types.h"

namespace Mem {

enum HeapId : int32 {
  kHeapTool = 0,
  kHeapNet = 1,
  kHeapFS = 2,
  kHeapDB = 3,
  kHeapMath = 4,
  kHeapStr = 5,
  kHeapModel = 6,
  kHeapMem = 7,
  kHeapCont = 8,
  kHeapStream = 9,
  kHeapImage = 10,
  kHeapArchive = 11,
  kNumHeaps = 12
};

// Creates the heaps; reads "-logMemory" from the arguments.
void Init(int32 argc, const tchar* const* argv);
// Frees the event buffer and destroys every heap with what it still holds.
void Shutdown();
bool IsInitialized();

// alignment 0 means the allocator's natural alignment.
void* Alloc(int32 heap, size_t size, size_t alignment, const char* file, int32 line);
// A null pointer allocates.
void* Realloc(int32 heap, void* ptr, size_t size, const char* file, int32 line);
// The heap names the event and the initialisation check; the block's own
// arena is found from the pointer.
void Free(int32 heap, void* ptr, const char* file, int32 line);

// Sends buffered memory events; without force only when the buffer is nearly full.
void FlushEvents(bool force);

// The heap's name as written into memory events.
const char* HeapName(int32 heap);

// Array allocations carry this header right before their first element.
#pragma pack(push, 1)
struct ArrayHeader {
  uint8 magic;           // always kArrayMagic
  uint8 alignmentPower;  // log2 of the requested alignment; 0 for none
  uint32 count;          // number of elements
};
#pragma pack(pop)
static_assert(sizeof(ArrayHeader) == 6);
constexpr uint8 kArrayMagic = 0xFC;

// Raw array storage: room for `count` elements behind the header, with the
// first element on an `alignment` boundary. Elements are not constructed.
void* AllocArray(int32 heap, size_t elementSize, uint32 count, size_t alignment,
                 const char* file, int32 line);
// The header of an array allocation; a header without the magic byte is the
// fatal "Header corruption".
ArrayHeader* GetArrayHeader(void* first);
// Checks the header and frees the whole block, padding included. The caller
// destroys the elements first.
void FreeArray(int32 heap, void* first, const char* file, int32 line);

template <typename T, typename... Args>
T* New(int32 heap, const char* file, int32 line, Args&&... args) {
  void* p = Alloc(heap, sizeof(T), alignof(T) > alignof(std::max_align_t) ? alignof(T) : 0, file, line);
  return ::new (p) T(std::forward<Args>(args)...);
}

template <typename T>
void Delete(int32 heap, T* object, const char* file, int32 line) {
  if (!object) return;
  object->~T();
  Free(heap, object, file, line);
}

template <typename T>
T* NewArray(int32 heap, uint32 count, const char* file, int32 line) {
  size_t align = alignof(T) > 1 ? alignof(T) : 0;
  T* first = static_cast<T*>(AllocArray(heap, sizeof(T), count, align, file, line));
  for (uint32 i = 0; i < count; ++i) ::new (first + i) T();
  return first;
}

template <typename T>
void DeleteArray(int32 heap, T* first, const char* file, int32 line) {
  if (!first) return;
  uint32 count = GetArrayHeader(first)->count;
  for (uint32 i = 0; i < count; ++i) first[i].~T();
  FreeArray(heap, first, file, line);
}

}  // namespace Mem

// VX_NEW(heap, Type)(constructor arguments...) and VX_DELETE(heap, pointer).
#define VX_NEW(heap, Type, ...) ::Mem::New<Type>(heap, __FILE__, __LINE__, ##__VA_ARGS__)
#define VX_DELETE(heap, ptr) ::Mem::Delete(heap, ptr, __FILE__, __LINE__)
#define VX_NEW_ARRAY(heap, Type, count) ::Mem::NewArray<Type>(heap, count, __FILE__, __LINE__)
#define VX_DELETE_ARRAY(heap, ptr) ::Mem::DeleteArray(heap, ptr, __FILE__, __LINE__)
