#pragma once
// Shared ownership for framework objects. The use count is a 32-bit integer
// allocated by itself, 32-byte aligned, on the memory heap, and changed only
// atomically, so handles may be copied and dropped on any thread.
#include <atomic>
#include <utility>

#include "Core/Framework/Assert.h"
#include "Core/Framework/Mem/Mem.h"

namespace Mem {

typedef std::atomic<int32> RefCount;
static_assert(sizeof(RefCount) == sizeof(int32));
constexpr size_t kRefCountAlignment = 32;

// A new counter holding one reference.
inline RefCount* NewRefCount(const char* file, int32 line) {
  void* block = Alloc(kHeapMem, sizeof(RefCount), kRefCountAlignment, file, line);
  return ::new (block) RefCount(1);
}

inline void AddRef(RefCount* count) { count->fetch_add(1, std::memory_order_relaxed); }

// Drops one reference. When it was the last, the counter is freed and the
// caller, who now owns the object alone, destroys it.
inline bool ReleaseRef(RefCount* count, const char* file, int32 line) {
  int32 before = count->fetch_sub(1, std::memory_order_acq_rel);
  VX_ASSERT(before > 0, "Reference count dropped below zero");
  if (before != 1) return false;
  count->~RefCount();
  Free(kHeapMem, count, file, line);
  return true;
}

}  // namespace Mem

// A handle to an object of heap Heap shared by reference count. The last
// handle to go destroys the object and frees it on its heap.
template <typename T, int32 Heap>
class Refcounted {
 public:
  Refcounted() = default;
  Refcounted(const Refcounted& other) : object(other.object), count(other.count) {
    if (count) Mem::AddRef(count);
  }
  Refcounted(Refcounted&& other) noexcept : object(other.object), count(other.count) {
    other.object = nullptr;
    other.count = nullptr;
  }
  Refcounted& operator=(const Refcounted& other) {
    Refcounted copy(other);
    Swap(copy);
    return *this;
  }
  Refcounted& operator=(Refcounted&& other) noexcept {
    Refcounted taken(static_cast<Refcounted&&>(other));
    Swap(taken);
    return *this;
  }
  ~Refcounted() { Reset(); }

  // Constructs a new object on Heap, owned by the returned handle alone.
  template <typename... Args>
  static Refcounted Make(const char* file, int32 line, Args&&... args) {
    return Adopt(Mem::New<T>(Heap, file, line, std::forward<Args>(args)...), file, line);
  }
  // Takes ownership of an object made with VX_NEW on Heap.
  static Refcounted Adopt(T* object, const char* file, int32 line) {
    Refcounted handle;
    if (object) {
      handle.object = object;
      handle.count = Mem::NewRefCount(file, line);
    }
    return handle;
  }

  // Drops this handle's reference; the handle is null afterwards.
  void Reset() {
    if (count && Mem::ReleaseRef(count, __FILE__, __LINE__)) Mem::Delete(Heap, object, __FILE__, __LINE__);
    object = nullptr;
    count = nullptr;
  }

  void Swap(Refcounted& other) {
    std::swap(object, other.object);
    std::swap(count, other.count);
  }

  T* Get() const { return object; }
  T* operator->() const { return object; }
  T& operator*() const { return *object; }
  explicit operator bool() const { return object != nullptr; }
  // The number of handles sharing the object (0 for a null handle).
  int32 UseCount() const { return count ? count->load(std::memory_order_relaxed) : 0; }

  bool operator==(const Refcounted& other) const { return object == other.object; }

 private:
  T* object = nullptr;
  Mem::RefCount* count = nullptr;
};

#define VX_MAKE_REFCOUNTED(heap, Type, ...) \
  ::Refcounted<Type, heap>::Make(__FILE__, __LINE__, ##__VA_ARGS__)
