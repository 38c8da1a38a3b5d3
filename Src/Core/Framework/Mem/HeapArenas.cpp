// Heaps as jemalloc arenas. Blocks bypass the thread caches, so a block is
// always back in its own arena once freed and an arena can be destroyed with
// nothing of it left cached elsewhere. With VX_HEAPS_ON_LIBC the heaps sit on
// the C library's allocator instead, so memory checkers see every block.
#include "Core/Framework/Mem/HeapArena.h"

#include <atomic>
#include <cstdlib>

#ifndef VX_HEAPS_ON_LIBC
#include <jemalloc/jemalloc.h>
#elif defined(__has_include)
#if __has_include(<sanitizer/allocator_interface.h>) && \
    (defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer)))
#include <sanitizer/allocator_interface.h>
#define VX_HEAPS_ASK_SANITIZER 1
#endif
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

// The allocator's lookup of a block's arena trusts that the address lies in
// memory it has mapped: for any other (a stack or static address) it reads
// through a missing node of its page map and crashes. So the arenas' memory
// is tracked, and only an address in it is looked up. The heaps' arenas get
// the allocator's own extent hooks with one step added: every stretch mapped
// for them marks the granules it touches, never to be unmarked (the
// allocator's page map never shrinks either). A granule is no larger than a
// leaf of that map (1 GiB with 48-bit addresses, 128 MiB with 57-bit ones),
// so a marked granule lies within a leaf the allocator made when it took the
// mapping in.
constexpr unsigned kGranuleShift = 27;
constexpr uintptr_t kTrackedSpace = uintptr_t(1) << 47;
constexpr size_t kGranuleCount = size_t(kTrackedSpace >> kGranuleShift);
std::atomic<uint64> mappedGranules[kGranuleCount / 64];
// Set should a mapping ever lie above the tracked space (user space beyond
// 47 bits must be asked for): addresses there are then always looked up.
std::atomic<bool> mappedAboveTrackedSpace{false};

void MarkMapped(const void* start, size_t size) {
  uintptr_t first = uintptr_t(start);
  uintptr_t last = first + size - 1;
  if (last >= kTrackedSpace) {
    mappedAboveTrackedSpace.store(true, std::memory_order_release);
    if (first >= kTrackedSpace) return;
    last = kTrackedSpace - 1;
  }
  for (uintptr_t granule = first >> kGranuleShift; granule <= last >> kGranuleShift; ++granule)
    mappedGranules[granule / 64].fetch_or(uint64(1) << (granule % 64), std::memory_order_release);
}

bool WasMapped(const void* block) {
  uintptr_t address = uintptr_t(block);
  if (address >= kTrackedSpace) return mappedAboveTrackedSpace.load(std::memory_order_acquire);
  uintptr_t granule = address >> kGranuleShift;
  return (mappedGranules[granule / 64].load(std::memory_order_acquire) >> (granule % 64)) & 1;
}

extent_hooks_t* systemHooks = nullptr;
extent_hooks_t trackingHooks;

void* MapTracked(extent_hooks_t*, void* address, size_t size, size_t alignment, bool* zero,
                 bool* commit, unsigned arenaIndex) {
  void* mapped = systemHooks->alloc(systemHooks, address, size, alignment, zero, commit, arenaIndex);
  if (mapped) MarkMapped(mapped, size);
  return mapped;
}

// The allocator's own hooks with the tracking step, or null when they cannot
// be read (the arenas then get no hooks, and no block is looked up).
extent_hooks_t* TrackingHooks() {
  static extent_hooks_t* const hooks = []() -> extent_hooks_t* {
    extent_hooks_t* system = nullptr;
    size_t size = sizeof(system);
    if (mallctl("arena.0.extent_hooks", &system, &size, nullptr, 0) != 0 || !system || !system->alloc)
      return nullptr;
    systemHooks = system;
    trackingHooks = *system;
    trackingHooks.alloc = &MapTracked;
    return &trackingHooks;
  }();
  return hooks;
}

}  // namespace

Handle Create() {
  extent_hooks_t* hooks = TrackingHooks();
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctl("arenas.create", &index, &size, hooks ? &hooks : nullptr, hooks ? sizeof(hooks) : 0) != 0)
    return kNone;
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
  if (!KnowsOwners() || !block || !WasMapped(block)) return kNone;
  unsigned index = 0;
  size_t size = sizeof(index);
  if (mallctlbymib(lookup.mib, lookup.length, &index, &size, const_cast<void**>(&block),
                   sizeof(block)) != 0)
    return kNone;
  return Handle(index) + 1;
}

bool KnowsOwners() { return LookupControl().valid && TrackingHooks() != nullptr; }

bool MayOwn(const void*) { return true; }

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

#ifdef VX_HEAPS_ASK_SANITIZER
// The sanitizer's allocator knows its blocks; a stack or static address is
// none of them. (Blocks of plain malloc are, since the heaps are malloc here.)
bool MayOwn(const void* block) { return __sanitizer_get_ownership(block) != 0; }
#else
bool MayOwn(const void*) { return true; }
#endif

#endif  // VX_HEAPS_ON_LIBC

void* AllocateFallback(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  size_t rounded = (size + alignment - 1) & ~(alignment - 1);
  return rounded < size ? nullptr : std::aligned_alloc(alignment, rounded);
}

void* ReallocateFallback(void* block, size_t size) { return std::realloc(block, size ? size : 1); }

}  // namespace HeapArena
