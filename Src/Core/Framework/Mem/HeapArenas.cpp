// Heaps as jemalloc arenas. Blocks bypass the thread caches, so a block is
// always back in its own arena once freed and an arena can be destroyed with
// nothing of it left cached elsewhere. With VX_HEAPS_ON_LIBC the heaps sit on
// the C library's allocator instead, so memory checkers see every block.
#include "Core/Framework/Mem/HeapArena.h"

#include <cstdlib>

#ifndef VX_HEAPS_ON_LIBC
#include <jemalloc/jemalloc.h>
#endif

namespace HeapArena {

#ifndef VX_HEAPS_ON_LIBC

namespace {

constexpr int kNoCache = MALLOCX_TCACHE_NONE;

unsigned IndexOf(Handle arena) { return arena - 1; }

// Control names resolved once; the numeric form skips the name lookup on
// every call.
struct ControlId {
  size_t mib[4];
  size_t length = 4;
  bool valid = false;

  explicit ControlId(const char* name) { valid = mallctlnametomib(name, mib, &length) == 0; }
};

const ControlId& LookupControl() {
  static const ControlId id("arenas.lookup");
  return id;
}

}  // namespace

Handle Create() {
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctl("arenas.create", &index, &size, nullptr, 0) != 0) return kNone;
  return Handle(index) + 1;
}

void Destroy(Handle arena) {
  if (arena == kNone) return;
  static const ControlId destroy("arena.0.destroy");
  if (!destroy.valid) return;
  size_t mib[4];
  for (size_t i = 0; i < destroy.length; ++i) mib[i] = destroy.mib[i];
  mib[1] = IndexOf(arena);
  mallctlbymib(mib, destroy.length, nullptr, nullptr, nullptr, 0);
}

void* Allocate(Handle arena, size_t size, size_t alignment) {
  // A zero size is undefined for the allocator: hand out the smallest block.
  if (size == 0) size = 1;
  int flags = MALLOCX_ARENA(IndexOf(arena)) | kNoCache;
  if (alignment > 1) flags |= MALLOCX_ALIGN(alignment);
  return mallocx(size, flags);
}

void* Reallocate(Handle owner, void* block, size_t size) {
  if (size == 0) size = 1;
  // Without the arena named, a block that has to move would land in the
  // calling thread's default arena instead of its heap.
  return rallocx(block, size, MALLOCX_ARENA(IndexOf(owner)) | kNoCache);
}

void Release(void* block) { dallocx(block, kNoCache); }

Handle Owner(const void* block) {
  const ControlId& lookup = LookupControl();
  if (!lookup.valid || !block) return kNone;
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctlbymib(lookup.mib, lookup.length, &index, &size, const_cast<void**>(&block),
                   sizeof(block)) != 0)
    return kNone;
  return Handle(index) + 1;
}

bool KnowsOwners() { return LookupControl().valid; }

#else  // VX_HEAPS_ON_LIBC

// Every heap shares the C library's allocator; the handle only marks the slot
// as live.
Handle Create() { return 1; }

void Destroy(Handle) {}

void* Allocate(Handle, size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc wants the size to be a multiple of the alignment.
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  if (rounded < size) return nullptr;
  return std::aligned_alloc(alignment, rounded);
}

void* Reallocate(Handle, void* block, size_t size) { return std::realloc(block, size ? size : 1); }

void Release(void* block) { std::free(block); }

Handle Owner(const void*) { return kNone; }

bool KnowsOwners() { return false; }

#endif  // VX_HEAPS_ON_LIBC

void* AllocateFallback(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

void* ReallocateFallback(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

}  // namespace HeapArena
